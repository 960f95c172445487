// The dry run's file services: real files are read through the wrapped
// services, changes land in numbered files of the overlay directory ("0",
// "1", ...), which are themselves opened through the wrapped services by
// their host paths, so a full disk or a failing call there looks to the run
// exactly as it would on the real files.
#include "platform/overlay_dos_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/dos_files_posix.h"
#include "platform/signals.h"

namespace merix::platform {

namespace {

// The mask for asking about one overlay file by its path, where only its size and stamp are wanted
// and no attribute should filter it out.
constexpr std::uint8_t kAnyEntry = dos::kAttrReadOnly | dos::kAttrHidden | dos::kAttrSystem |
                                   dos::kAttrDirectory | dos::kAttrArchive;

// Empty for a name without a slash and also for one right under the root ("/A"), so a caller has
// to treat an empty result as nothing to check.
std::string DirOf(const std::string& host) {
  std::size_t slash = host.rfind('/');
  return slash == std::string::npos ? std::string() : host.substr(0, slash);
}

std::string LeafOf(const std::string& host) {
  std::size_t slash = host.rfind('/');
  return slash == std::string::npos ? host : host.substr(slash + 1);
}

// ASCII letters only, whatever the locale; other bytes stay as they are.
std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// The host's modification time of a file, to the nanosecond.
long long ModifiedNs(const std::string& host) {
  struct stat st {};
  if (::stat(host.c_str(), &st) != 0) return -1;
  // Nanoseconds since 1970 in one number, so that two times compare with a single test.
  return st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
}

// The key of a name in entries_: "/bbs/Main.txt" and "/bbs/MAIN.TXT" both give "/bbs/MAIN.TXT" and
// so share one entry. Only the last name is folded; the directory keeps its case.
std::string KeyOf(const std::string& host) { return DirOf(host) + "/" + Upper(LeafOf(host)); }

bool HasWildcard(std::string_view name) { return name.find_first_of("*?") != std::string_view::npos; }

}  // namespace

// What the run sees under one name, as Look fills it in. Without an entry the real file counts; an
// entry with present set replaces it, and an entry without present hides it as deleted. The entry
// pointer leads into entries_, so it must not be used once that element is erased.
struct OverlayDosFiles::View {
  std::string host;
  std::string key;
  Entry* entry = nullptr;  // the overlay's entry for the name, if any
  // These describe the host's own file even when an entry hides it: Forget needs to know whether a
  // real file is left behind.
  bool realExists = false;
  bool realIsDirectory = false;
  bool realReadOnly = false;

  bool Exists() const { return entry != nullptr ? entry->present : realExists; }
  bool InOverlay() const { return entry != nullptr && entry->present; }
  // The overlay holds files and deletions only, so a name with an entry is not a directory.
  bool Directory() const { return entry == nullptr && realExists && realIsDirectory; }
  // For a deleted name this still gives the real file's flag, so callers ask Exists first.
  bool ReadOnly() const { return InOverlay() ? entry->readOnly : realExists && realReadOnly; }
};

std::unique_ptr<OverlayDosFiles> OverlayDosFiles::Make(DosFiles& inner, const std::string& parent,
                                                       std::uint16_t* code) {
  std::string pattern = (parent.empty() ? std::string("/tmp") : parent) + "/merix-dry-run.XXXXXX";
  // mkdtemp writes the chosen name over the X's, so it needs a buffer it may change, with its own
  // terminating zero.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (::mkdtemp(name.data()) == nullptr) {
    *code = DosCodeFromErrno(errno, true);
    return nullptr;
  }
  *code = dos::kOk;
  return std::unique_ptr<OverlayDosFiles>(new OverlayDosFiles(inner, name.data()));
}

OverlayDosFiles::OverlayDosFiles(DosFiles& inner, std::string directory)
    : ForwardingDosFiles(inner), directory_(std::move(directory)) {
  cleanupSlot_ = AddEmergencyCleanup(&OverlayDosFiles::RemoveAllFor, this);
}

OverlayDosFiles::~OverlayDosFiles() {
  for (const auto& [handle, target] : redirected_) Target().Close(target);
  // The emergency removal stays in place until this one is done: a signal
  // that ends the process half-way through it finishes the removal.
  RemoveAll();
  RemoveEmergencyCleanup(cleanupSlot_);
}

void OverlayDosFiles::RemoveAllFor(void* overlay) noexcept {
  static_cast<OverlayDosFiles*>(overlay)->RemoveAll();
}

void OverlayDosFiles::RemoveAll() noexcept {
  // Only async-signal-safe calls: the path is built in a local buffer. It
  // may run twice, the second time inside the first (a signal): what the
  // first removed is simply not there any more.
  char path[4096];
  const std::size_t length = directory_.size();
  // Sixteen bytes leave room for the slash, the ten digits of the largest int and the terminating
  // zero. A path too long for the buffer is left alone rather than cut short.
  if (length + 16 >= sizeof path) return;
  std::memcpy(path, directory_.data(), length);
  path[length] = '/';
  // The count of numbers handed out, not of files present; for a number whose file was never made,
  // unlink just fails.
  const int count = files_.load();
  for (int i = 0; i < count; ++i) {
    char digits[12];
    int n = 0;
    int value = i;
    // Digits come out lowest first (12 gives '2', '1') and are turned round below. The loop runs
    // at least once so that 0 gives "0"; std::to_string could allocate, which a signal handler
    // must not do.
    do {
      digits[n++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value > 0);
    for (int j = 0; j < n; ++j) path[length + 1 + j] = digits[n - 1 - j];
    path[length + 1 + n] = '\0';
    ::unlink(path);
  }
  // Cutting the path at the slash names the directory again. It goes last, as rmdir takes only an
  // empty one.
  path[length] = '\0';
  ::rmdir(path);
}

// RemoveAll spells the same path by hand; the two must stay in step or files are left behind.
std::string OverlayDosFiles::FilePath(int file) const {
  return directory_ + "/" + std::to_string(file);
}

std::uint16_t OverlayDosFiles::Look(std::string_view path, View* view, bool follow) {
  if (std::uint16_t code = Target().HostPath(path, &view->host)) return code;
  struct stat link {};
  if (follow && ::lstat(view->host.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    if (char* place = ::realpath(view->host.c_str(), nullptr)) {
      view->host = place;
      std::free(place);
    }
  }
  view->key = KeyOf(view->host);
  touched_.try_emplace(view->key, Touch{touched_.size(), std::string(path)});
  auto it = entries_.find(view->key);
  view->entry = it == entries_.end() ? nullptr : &it->second;
  struct stat st {};
  if (::stat(view->host.c_str(), &st) == 0) {
    view->realExists = true;
    view->realIsDirectory = S_ISDIR(st.st_mode);
    view->realReadOnly = (st.st_mode & S_IWUSR) == 0;
  }
  return dos::kOk;
}

// The code for a name missing in the run's view: what the real services
// say about it, found with a read open (which changes nothing); a name the
// run deleted is simply not found.
std::uint16_t OverlayDosFiles::MissingCode(std::string_view path) {
  View view;
  if (std::uint16_t code = Look(path, &view)) return code;
  if (view.entry != nullptr) return dos::kFileNotFound;
  Handle handle = kNoHandle;
  std::uint16_t code = Target().Open(path, OpenMode::kRead, &handle);
  if (code != dos::kOk) return code;
  Target().Close(handle);
  return dos::kFileNotFound;
}

std::uint16_t OverlayDosFiles::NewFile(int* file) {
  *file = files_.fetch_add(1);  // counted before it exists: a signal removes it too
  Handle handle = kNoHandle;
  std::uint16_t code = Target().CreateNew(FilePath(*file), &handle);
  if (code == dos::kOk) code = Target().Close(handle);
  return code;
}

// Copies the file at `source` (a host or DOS path) into a new overlay
// file, date and time included.
std::uint16_t OverlayDosFiles::CopyIn(const std::string& source, int* file) {
  Handle from = kNoHandle;
  if (std::uint16_t code = Target().Open(source, OpenMode::kRead, &from)) return code;
  *file = files_.fetch_add(1);
  Handle to = kNoHandle;
  std::uint16_t code = Target().CreateNew(FilePath(*file), &to);
  std::vector<char> buffer(65536);
  while (code == dos::kOk) {
    std::size_t got = 0;
    code = Target().Read(from, buffer.data(), buffer.size(), &got);
    if (code != dos::kOk || got == 0) break;
    std::size_t put = 0;
    code = Target().Write(to, buffer.data(), got, &put);
    if (code == dos::kOk && put != got) code = dos::kDiskFull;
  }
  Target().Close(from);
  if (to != kNoHandle) {
    std::uint16_t closed = Target().Close(to);
    if (code == dos::kOk) code = closed;
  }
  // The copy keeps the time to the nanosecond: an unchanged file is
  // told from one a run wrote within the same 2 seconds.
  struct stat st {};
  if (code == dos::kOk && ::stat(source.c_str(), &st) == 0) {
    const struct timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
    if (::utimensat(AT_FDCWD, FilePath(*file).c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
      code = DosCodeFromErrno(errno, true);
    }
  }
  return code;
}

// Gives `to` the contents that `from` names in the run's view: its overlay
// file (moved, not copied) or a copy of the real file.
std::uint16_t OverlayDosFiles::TakeContents(const View& from, Entry* to) {
  if (from.InOverlay()) {
    to->file = from.entry->file;
    to->readOnly = from.entry->readOnly;
    to->originKey = from.entry->originKey;
    to->originHost = from.entry->originHost;
    to->copied = from.entry->copied;
    from.entry->file = -1;
    return dos::kOk;
  }
  int file = -1;
  if (std::uint16_t code = CopyIn(from.host, &file)) return code;
  to->file = file;
  to->readOnly = from.realReadOnly;
  to->originKey = from.key;
  to->originHost = from.host;
  (void)Target().IdentifyPath(FilePath(file), &to->copied);
  return dos::kOk;
}

// The name is gone in the run's view.
void OverlayDosFiles::Forget(const View& view) {
  // The real file is still on disk, so an entry without present must stay to hide it. A name that
  // only the run made can simply lose its entry. Its numbered file, if it still has one, waits for
  // RemoveAll.
  if (view.realExists) {
    Entry& entry = entries_[view.key];
    entry.host = view.host;
    entry.present = false;
    entry.file = -1;
    entry.originKey.clear();
    entry.originHost.clear();
  } else {
    entries_.erase(view.key);
  }
}

Handle OverlayDosFiles::InnerHandle(Handle handle) const {
  auto it = redirected_.find(handle);
  return it == redirected_.end() ? handle : it->second;
}

std::uint16_t OverlayDosFiles::Open(std::string_view path, OpenMode mode, Handle* handle) {
  *handle = kNoHandle;
  View view;
  if (std::uint16_t code = Look(path, &view)) return code;
  if (view.entry != nullptr && !view.entry->present) return dos::kFileNotFound;
  if (view.InOverlay()) {
    if (mode != OpenMode::kRead && view.entry->readOnly) return dos::kAccessDenied;
    return Target().Open(FilePath(view.entry->file), mode, handle);
  }
  if (mode == OpenMode::kRead) {
    std::uint16_t code = Target().Open(path, mode, handle);
    if (code == dos::kOk) realHandles_[*handle] = view.host;
    return code;
  }
  // Opening for writing: the real file's own checks first (a read open
  // refuses what a write open refuses, except a read-only file).
  Handle probe = kNoHandle;
  if (std::uint16_t code = Target().Open(path, OpenMode::kRead, &probe)) return code;
  Target().Close(probe);
  if (view.realReadOnly) return dos::kAccessDenied;
  Entry entry;
  entry.host = view.host;
  entry.present = true;
  if (std::uint16_t code = TakeContents(view, &entry)) return code;
  int file = entry.file;
  entries_[view.key] = std::move(entry);
  return Target().Open(FilePath(file), mode, handle);
}

std::uint16_t OverlayDosFiles::Create(std::string_view path, Handle* handle) {
  *handle = kNoHandle;
  View view;
  if (std::uint16_t code = Look(path, &view)) return code;
  // Exists comes first because a deleted name may be made anew, whatever the real file's read-only
  // flag says.
  if (view.Exists() && (view.Directory() || view.ReadOnly())) return dos::kAccessDenied;
  return CreateIn(view, handle);
}

std::uint16_t OverlayDosFiles::CreateNew(std::string_view path, Handle* handle) {
  *handle = kNoHandle;
  View view;
  if (std::uint16_t code = Look(path, &view, false)) return code;
  struct stat st {};
  // The lstat catches a link that leads nowhere, whose name is taken all the same. With an entry
  // it is skipped: the run deleted that name, so it is free.
  if (view.Exists() || (view.entry == nullptr && ::lstat(view.host.c_str(), &st) == 0)) {
    return dos::kFileExists;
  }
  return CreateIn(view, handle);
}

// A name made empty in the overlay and opened for reading and writing.
std::uint16_t OverlayDosFiles::CreateIn(const View& view, Handle* handle) {
  if (view.InOverlay()) {
    view.entry->originKey.clear();
    view.entry->originHost.clear();
    return Target().Create(FilePath(view.entry->file), handle);
  }
  if (!view.realExists) {
    // The name's directory must exist; HostPath only checked the ones above.
    std::string directory = DirOf(view.host);
    struct stat st {};
    if (!directory.empty() && (::stat(directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) {
      return dos::kPathNotFound;
    }
  }
  Entry entry;
  entry.host = view.host;
  entry.present = true;
  if (std::uint16_t code = NewFile(&entry.file)) return code;
  int file = entry.file;
  entries_[view.key] = std::move(entry);
  return Target().Open(FilePath(file), OpenMode::kReadWrite, handle);
}

std::uint16_t OverlayDosFiles::Close(Handle handle) {
  auto it = redirected_.find(handle);
  if (it != redirected_.end()) {
    Target().Close(it->second);
    redirected_.erase(it);
  }
  realHandles_.erase(handle);
  return Target().Close(handle);
}

// A date set through a read handle on a real file: the file is copied into
// the overlay and the handle goes on reading the copy, from where it was.
std::uint16_t OverlayDosFiles::SetStamp(Handle handle, DosStamp stamp) {
  auto real = realHandles_.find(handle);
  if (real == realHandles_.end() || redirected_.count(handle) != 0) {
    return Target().SetStamp(InnerHandle(handle), stamp);
  }
  View view;
  if (std::uint16_t code = Look(real->second, &view)) return code;
  // Deleted meanwhile: as on DOS, there is no name to date.
  if (!view.Exists()) return Target().SetStamp(handle, stamp);
  if (!view.InOverlay()) {
    Entry entry;
    entry.host = view.host;
    entry.present = true;
    if (std::uint16_t code = TakeContents(view, &entry)) return code;
    entries_[view.key] = std::move(entry);
    view.entry = &entries_[view.key];
  }
  std::uint64_t position = 0;
  if (std::uint16_t code = Target().Seek(handle, 0, SeekMethod::kFromCurrent, &position)) {
    return code;
  }
  Handle copy = kNoHandle;
  if (std::uint16_t code = Target().Open(FilePath(view.entry->file), OpenMode::kRead, &copy)) {
    return code;
  }
  std::uint64_t ignored = 0;
  Target().Seek(copy, static_cast<std::int64_t>(position), SeekMethod::kFromStart, &ignored);
  redirected_[handle] = copy;
  return Target().SetStamp(copy, stamp);
}

std::uint16_t OverlayDosFiles::Find(std::string_view pattern, std::uint8_t attributeMask,
                                    std::vector<FoundFile>* found) {
  std::uint16_t code = Target().Find(pattern, attributeMask, found);
  if (code != dos::kOk && code != dos::kNoMoreFiles) return code;
  std::string host;
  if (Target().HostPath(pattern, &host) != dos::kOk) return code;
  const std::string directory = DirOf(host);
  const std::string leaf = LeafOf(host);
  const bool wildcard = HasWildcard(leaf);

  // Names the run deleted or changed.
  std::vector<FoundFile> merged;
  for (FoundFile& file : *found) {
    std::string key = wildcard ? directory + "/" + file.name : KeyOf(host);
    auto it = entries_.find(key);
    if (it == entries_.end() && !entries_.empty()) {
      // A link found by its own name shows the file it points to.
      View view;
      if (Look(wildcard ? directory + "/" + file.name : host, &view) == dos::kOk) {
        it = entries_.find(view.key);
      }
    }
    if (it == entries_.end()) {
      merged.push_back(std::move(file));
    } else if (it->second.present) {
      std::vector<FoundFile> copy;
      if (Target().Find(FilePath(it->second.file), kAnyEntry, &copy) == dos::kOk && !copy.empty()) {
        file.size = copy.front().size;
        file.stamp = copy.front().stamp;
      }
      file.attributes = static_cast<std::uint8_t>(
          (file.attributes & ~dos::kAttrReadOnly) | (it->second.readOnly ? dos::kAttrReadOnly : 0));
      merged.push_back(std::move(file));
    }
  }
  // Names only the run made.
  for (const auto& [key, entry] : entries_) {
    if (!entry.present || DirOf(key) != directory) continue;
    const std::string name = LeafOf(key);
    if (std::any_of(merged.begin(), merged.end(), [&](const FoundFile& f) { return f.name == name; })) {
      continue;
    }
    if (wildcard ? !(IsDosName(name) && DosNameMatches(leaf, name)) : name != Upper(leaf)) continue;
    FoundFile file;
    file.name = name;
    file.attributes = dos::kAttrArchive;
    if (entry.readOnly) file.attributes |= dos::kAttrReadOnly;
    if (!name.empty() && name[0] == '.') {
      file.attributes |= dos::kAttrHidden;
      if ((attributeMask & dos::kAttrHidden) == 0) continue;
    }
    std::vector<FoundFile> copy;
    if (Target().Find(FilePath(entry.file), kAnyEntry, &copy) == dos::kOk && !copy.empty()) {
      file.size = copy.front().size;
      file.stamp = copy.front().stamp;
    }
    merged.push_back(std::move(file));
  }
  std::sort(merged.begin(), merged.end(),
            [](const FoundFile& a, const FoundFile& b) { return a.name < b.name; });
  *found = std::move(merged);
  return found->empty() ? dos::kNoMoreFiles : dos::kOk;
}

// Links are not followed on either side: the name itself moves, not the file behind it.
std::uint16_t OverlayDosFiles::Rename(std::string_view from, std::string_view to) {
  View source;
  if (std::uint16_t code = Look(from, &source, false)) return code;
  if (!source.Exists()) return MissingCode(from);
  View target;
  if (std::uint16_t code = Look(to, &target, false)) return code;
  if (target.Exists() || target.key == source.key) return dos::kAccessDenied;
  Entry entry;
  entry.host = target.host;
  entry.present = true;
  if (std::uint16_t code = TakeContents(source, &entry)) return code;
  entries_[target.key] = std::move(entry);
  // Last, because it may erase the entry that source points at, which TakeContents still reads.
  Forget(source);
  return dos::kOk;
}

std::uint16_t OverlayDosFiles::Replace(std::string_view from, std::string_view to) {
  View source;
  if (std::uint16_t code = Look(from, &source, false)) return code;
  if (!source.Exists()) return MissingCode(from);
  if (source.Directory()) return dos::kAccessDenied;
  View target;
  // A link as the target is followed, so the file behind it gets the new contents and the link
  // stays.
  if (std::uint16_t code = Look(to, &target)) return code;
  if (target.Exists() && (target.Directory() || target.ReadOnly())) return dos::kAccessDenied;
  // Without this, Forget below would drop the very name that had just been given the contents.
  if (target.key == source.key) return dos::kOk;
  Entry entry;
  // An earlier entry keeps its host path, by which Changes finds the real file to compare with.
  entry.host = target.entry != nullptr ? target.entry->host : target.host;
  entry.present = true;
  if (std::uint16_t code = TakeContents(source, &entry)) return code;
  entries_[target.key] = std::move(entry);
  Forget(source);
  return dos::kOk;
}

// The second name gets its own copy of the contents as they are now, so a later write under one
// name does not show under the other.
std::uint16_t OverlayDosFiles::Link(std::string_view existing, std::string_view link) {
  View source;
  if (std::uint16_t code = Look(existing, &source)) return code;
  if (!source.Exists()) return MissingCode(existing);
  if (source.Directory()) return dos::kAccessDenied;
  View target;
  if (std::uint16_t code = Look(link, &target, false)) return code;
  if (target.Exists()) return dos::kAccessDenied;
  Entry entry;
  entry.host = target.host;
  entry.present = true;
  int file = -1;
  // Copied and not moved as in Rename, since the existing name keeps its contents.
  std::uint16_t code = CopyIn(source.InOverlay() ? FilePath(source.entry->file) : source.host, &file);
  if (code != dos::kOk) return code;
  entry.file = file;
  entry.readOnly = source.ReadOnly();
  // An overlay file passes on its own origin, a real file is the origin itself; Changes uses it to
  // report the new name as a copy.
  entry.originKey = source.InOverlay() ? source.entry->originKey : source.key;
  entry.originHost = source.InOverlay() ? source.entry->originHost : source.host;
  entries_[target.key] = std::move(entry);
  return dos::kOk;
}

std::uint16_t OverlayDosFiles::Remove(std::string_view path) {
  View view;
  if (std::uint16_t code = Look(path, &view, false)) return code;
  if (!view.Exists()) return MissingCode(path);
  if (view.Directory() || view.ReadOnly()) return dos::kAccessDenied;
  // Only the run's view changes; the real file is not touched.
  Forget(view);
  return dos::kOk;
}

std::uint16_t OverlayDosFiles::IdentifyPath(std::string_view path, FileIdentity* identity) {
  *identity = FileIdentity{};
  View view;
  if (std::uint16_t code = Look(path, &view)) return code;
  if (!view.Exists()) return MissingCode(path);
  if (!view.InOverlay()) return Target().IdentifyPath(path, identity);
  const std::uint16_t code = Target().IdentifyPath(FilePath(view.entry->file), identity);
  // A copy that only an open for writing made (a read-only probe, say) and
  // nothing wrote to since: the real file under the same name is the one a
  // node changes meanwhile, so it answers, as in a real run.
  if (code == dos::kOk && view.entry->originKey == view.key &&
      identity->SameFileUnchanged(view.entry->copied)) {
    return Target().IdentifyPath(path, identity);
  }
  return code;
}

// The real board's lock: a dry run and a real run on one board exclude
// each other as two real runs do.
std::uint16_t OverlayDosFiles::LockRunMarker(std::string_view path, RunLockReport* report) {
  return Target().LockRunMarker(path, report);
}

bool OverlayDosFiles::StampOf(const std::string& path, DosStamp* stamp) {
  std::vector<FoundFile> found;
  if (Target().Find(path, kAnyEntry, &found) != dos::kOk || found.empty()) return false;
  *stamp = found.front().stamp;
  return true;
}

std::string OverlayDosFiles::ContentsOf(const std::string& path) {
  std::string text;
  Handle handle = kNoHandle;
  if (Target().Open(path, OpenMode::kRead, &handle) != dos::kOk) return text;
  char buffer[65536];
  std::size_t got = 0;
  while (Target().Read(handle, buffer, sizeof buffer, &got) == dos::kOk && got > 0) {
    text.append(buffer, got);
  }
  Target().Close(handle);
  return text;
}

std::string OverlayDosFiles::DosName(const std::string& key) const {
  auto it = touched_.find(key);
  return it == touched_.end() ? std::string() : it->second.dosPath;
}

std::vector<FileChange> OverlayDosFiles::Changes(const std::vector<std::string>& keptAsTheyAre) {
  // A real file whose name went, and a name that now holds its unchanged
  // contents and did not exist before: a rename.
  std::map<std::string, std::string> renamedTo;  // key -> key
  std::map<std::string, std::string> renamedFrom;
  for (const auto& [key, entry] : entries_) {
    if (!entry.present || entry.originKey.empty()) continue;
    auto source = entries_.find(entry.originKey);
    struct stat st {};
    if (source == entries_.end() || source->second.present || renamedTo.count(entry.originKey) ||
        ::stat(entry.host.c_str(), &st) == 0) {
      continue;
    }
    if (ContentsOf(FilePath(entry.file)) == ContentsOf(entry.originHost)) {
      renamedTo[entry.originKey] = key;
      renamedFrom[key] = entry.originKey;
    }
  }
  std::vector<FileChange> changes;
  for (const auto& [key, entry] : entries_) {
    if (renamedFrom.count(key)) continue;  // shown under the name it comes from
    FileChange change;
    change.path = entry.host;
    change.dosPath = DosName(key);
    struct stat st {};
    const bool realExists = ::stat(entry.host.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
    if (realExists) {
      change.before = ContentsOf(entry.host);
      StampOf(entry.host, &change.stampBefore);
    }
    if (entry.present) {
      change.after = ContentsOf(FilePath(entry.file));
      StampOf(FilePath(entry.file), &change.stampAfter);
    }
    if (!entry.present) {
      if (!realExists) continue;
      auto it = renamedTo.find(key);
      if (it != renamedTo.end()) {
        change.kind = FileChange::Kind::kRenamed;
        change.renamedTo = entries_.at(it->second).host;
        change.renamedToDos = DosName(it->second);
        change.after = change.before;
        change.stampAfter = change.stampBefore;
      } else {
        change.kind = FileChange::Kind::kDeleted;
      }
    } else if (!realExists) {
      change.kind = FileChange::Kind::kCreated;
      if (!entry.originHost.empty() && change.after == ContentsOf(entry.originHost)) {
        change.copyOf = entry.originHost;
        change.copyOfDos = DosName(entry.originKey);
      }
    } else if (change.before != change.after) {
      change.kind = FileChange::Kind::kRewritten;
    } else if (change.stampBefore.date != change.stampAfter.date ||
               change.stampBefore.time != change.stampAfter.time ||
               ModifiedNs(entry.host) != ModifiedNs(FilePath(entry.file))) {
      change.kind = FileChange::Kind::kRestamped;
    } else {
      continue;
    }
    changes.push_back(std::move(change));
  }
  for (const std::string& path : keptAsTheyAre) {
    View view;
    if (Look(path, &view) != dos::kOk || !view.realExists || view.realIsDirectory) continue;
    const bool listed = std::any_of(changes.begin(), changes.end(), [&](const FileChange& c) {
      return KeyOf(c.path) == view.key;
    });
    if (listed) continue;
    FileChange kept;
    kept.kind = FileChange::Kind::kUnchanged;
    kept.path = view.host;
    kept.dosPath = DosName(view.key);
    changes.push_back(std::move(kept));
  }
  // In the order the run first named them; names it never used (none, as
  // every change comes from a call that names its file) last, by path.
  auto order = [this](const FileChange& c) {
    auto it = touched_.find(KeyOf(c.path));
    return it == touched_.end() ? touched_.size() : it->second.order;
  };
  std::stable_sort(changes.begin(), changes.end(), [&](const FileChange& a, const FileChange& b) {
    const std::size_t oa = order(a), ob = order(b);
    return oa != ob ? oa < ob : a.path < b.path;
  });
  return changes;
}

}  // namespace merix::platform
