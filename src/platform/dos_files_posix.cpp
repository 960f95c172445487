// The DOS file services on a POSIX host.
//
// Every DOS path is first resolved to a host path (drive mapping, either
// separator, case-insensitive components); the operation then runs on the
// host path, and every errno it meets becomes a DOS code in
// DosCodeFromErrno. DOS rules that POSIX does not give by itself are checked
// here before the call: a file without owner write permission is read-only
// (also for root, which POSIX would let write it), a rename never replaces,
// a directory is never opened as a file.
#include "platform/dos_files_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/board_user.h"
#include "platform/host_sharing.h"
#include "platform/run_lock.h"
#include "platform/stamp_right.h"

namespace merix::platform {

std::uint16_t DosCodeFromErrno(int error, bool writing) {
  switch (error) {
    case 0:
      return dos::kOk;
    case ENOENT:
      return dos::kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return dos::kPathNotFound;
    case EMFILE:
    case ENFILE:
      return dos::kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ENOTEMPTY:
    case EBUSY:
    case ETXTBSY:
    case EAGAIN:
    case EINTR:
      return dos::kAccessDenied;
    case EBADF:
      return dos::kInvalidHandle;
    case ENOMEM:
      return dos::kInsufficientMemory;
    case ENODEV:
    case ENXIO:
      return dos::kInvalidDrive;
    case EXDEV:
      return dos::kNotSameDevice;
    case EEXIST:
      return dos::kFileExists;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return dos::kDiskFull;
    case EIO:
      return writing ? dos::kWriteFault : dos::kReadFault;
    default:
      return dos::kInvalidFunction;
  }
}

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string UpperText(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = Upper(c);
  return out;
}

std::string Join(const std::string& directory, std::string_view name) {
  if (directory.empty()) return std::string(name);
  if (directory.back() == '/') return directory + std::string(name);
  return directory + "/" + std::string(name);
}

// The directory to list for a resolved directory text ("" is the current one).
std::string ListingDir(const std::string& directory) { return directory.empty() ? "." : directory; }

bool HasWildcard(std::string_view name) { return name.find_first_of("*?") != std::string_view::npos; }

bool ReadOnlyMode(const struct stat& st) { return (st.st_mode & S_IWUSR) == 0; }

// Handles given out are never the standard streams (see FinishOpen), so a
// handle below 3 is a caller's fault and never reaches the console.
bool IsFileHandle(Handle handle) { return handle > 2; }

// ---- Case-insensitive component lookup ----------------------------------
//
// A component missing with its exact spelling is looked up among the host
// names of its directory that equal it when letters a-z are taken as A-Z.
// The first such name in byte order wins. Listing a large directory for
// every lookup would make scanning a download directory quadratic, so each
// directory's names are indexed once and kept for the run:
//  - this process's own creates, renames and deletes update the index in
//    place (OwnChange): the directory is stat'ed before and after, and the
//    index is kept only when nothing else changed it up to the first stat;
//  - a change by another process moves the directory's time stamps, and
//    the next lookup lists the directory again;
//  - a name no spelling of which is indexed is taken as missing only when
//    the index is settled: its time stamps differ from the coarse clock read
//    just before the stat that gave them. A file system with coarse stamps
//    gives a later change within the same tick the same stamps, so an index
//    whose stamps are the tick's own is listed again on a miss. Stamps later
//    than that clock are fine-grained ones, which a file system gives only
//    when every later change gets later stamps still. Stamps of whole
//    microseconds (a file system that keeps no nanoseconds) count as
//    settled two seconds on.
// A change another process makes in the same directory between the two stats
// of one of this process's own changes (microseconds apart) is seen with the
// directory's next change.
// Only the calling thread uses the index (the helpers of a search only
// stat); it is plain process state.

// A name's hash with a-z taken as A-Z (FNV-1a).
std::uint32_t FoldedHash(std::string_view name) {
  std::uint32_t h = 2166136261u;
  for (char c : name) {
    h ^= static_cast<unsigned char>(Upper(c));
    h *= 16777619u;
  }
  return h;
}

bool SameFolded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Upper(a[i]) != Upper(b[i])) return false;
  }
  return true;
}

bool SameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The clock a file system without fine-grained stamps dates changes by.
struct timespec CoarseNow() {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return now;
}

// Whether a later change of the directory is bound to give it other stamps
// than `stamp`, which a stat made after `before` (the coarse clock) saw.
bool SettledStamp(const struct timespec& stamp, const struct timespec& before) {
  if (stamp.tv_nsec % 1000 == 0) return stamp.tv_sec + 2 < before.tv_sec;
  return !SameTime(stamp, before);
}

// A directory's host names, and an open-addressing table over them by
// their folded hash. Building and dropping it costs a few allocations, not
// several per name (a DOS name fits a string without one). A name deleted
// in place leaves an empty string in names until the next Build.
struct DirIndex {
  bool valid = false;
  bool settled = false;
  dev_t device = 0;
  ino_t inode = 0;
  struct timespec modified {};
  struct timespec changed {};
  std::vector<std::string> names;     // in listing order
  std::vector<std::uint32_t> slots;   // 1 + an index into names, or 0 (empty)

  bool Matches(const struct stat& st) const {
    return valid && device == st.st_dev && inode == st.st_ino && SameTime(modified, st.st_mtim) &&
           SameTime(changed, st.st_ctim);
  }

  void Stamp(const struct stat& st, const struct timespec& before) {
    valid = true;
    device = st.st_dev;
    inode = st.st_ino;
    modified = st.st_mtim;
    changed = st.st_ctim;
    settled = SettledStamp(modified, before) && SettledStamp(changed, before);
  }

  void Build() {
    names.erase(std::remove(names.begin(), names.end(), std::string()), names.end());
    std::size_t capacity = 16;
    while (capacity < names.size() * 2) capacity *= 2;
    slots.assign(capacity, 0);
    for (std::size_t n = 0; n < names.size(); ++n) Place(n);
  }

  void Place(std::size_t n) {
    const std::size_t mask = slots.size() - 1;
    std::size_t i = FoldedHash(names[n]) & mask;
    while (slots[i] != 0) i = (i + 1) & mask;
    slots[i] = static_cast<std::uint32_t>(n + 1);
  }

  // The place in names of exactly this name, or names.size().
  std::size_t Exact(std::string_view name) const {
    if (slots.empty()) return names.size();
    const std::size_t mask = slots.size() - 1;
    for (std::size_t i = FoldedHash(name) & mask; slots[i] != 0; i = (i + 1) & mask) {
      if (names[slots[i] - 1] == name) return slots[i] - 1;
    }
    return names.size();
  }

  void Add(std::string_view name) {
    if (name.empty() || Exact(name) != names.size()) return;
    names.emplace_back(name);
    if (names.size() * 2 > slots.size()) {
      Build();
    } else {
      Place(names.size() - 1);
    }
  }

  void Drop(std::string_view name) {
    const std::size_t n = Exact(name);
    if (n != names.size()) names[n].clear();
  }

  // The names equal to name with a-z taken as A-Z, in byte order.
  std::vector<const std::string*> Spellings(std::string_view name) const {
    std::vector<const std::string*> found;
    if (slots.empty() || name.empty()) return found;
    const std::size_t mask = slots.size() - 1;
    for (std::size_t i = FoldedHash(name) & mask; slots[i] != 0; i = (i + 1) & mask) {
      const std::string& candidate = names[slots[i] - 1];
      if (SameFolded(candidate, name)) found.push_back(&candidate);
    }
    std::sort(found.begin(), found.end(),
              [](const std::string* a, const std::string* b) { return *a < *b; });
    return found;
  }
};

std::unordered_map<std::string, DirIndex>& LookupCache() {
  static std::unordered_map<std::string, DirIndex> cache;
  return cache;
}

// Builds the index of directory from a listing made after dirStat was
// taken (itself after before); returns 0 or a DOS code.
std::uint16_t BuildIndex(const std::string& directory, const struct stat& dirStat,
                         const struct timespec& before, DirIndex* index) {
  DIR* dir = ::opendir(ListingDir(directory).c_str());
  if (dir == nullptr) {
    int error = errno;
    return (error == ENOENT || error == ENOTDIR) ? dos::kPathNotFound : DosCodeFromErrno(error);
  }
  index->names.clear();
  while (struct dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    index->names.emplace_back(name);
  }
  ::closedir(dir);
  index->Build();
  index->Stamp(dirStat, before);
  return dos::kOk;
}

// Keeps the index of a directory true across one change this process
// makes in it: made before the change, told its names after it succeeded.
// A change that failed, or one made while the index was not current, drops
// the directory's index.
class OwnChange {
 public:
  explicit OwnChange(const std::string& directory) : directory_(directory) {
    auto& cache = LookupCache();
    auto it = cache.find(directory_);
    if (it == cache.end()) return;
    struct stat st {};
    current_ = ::stat(ListingDir(directory_).c_str(), &st) == 0 && it->second.Matches(st) &&
               it->second.settled;
  }
  OwnChange(const OwnChange&) = delete;
  OwnChange& operator=(const OwnChange&) = delete;
  ~OwnChange() {
    if (!done_) LookupCache().erase(directory_);
  }

  // The change succeeded: removed is gone from the directory and added is
  // in it (either may be empty).
  void Made(std::string_view removed, std::string_view added) {
    done_ = true;
    auto& cache = LookupCache();
    auto it = cache.find(directory_);
    if (it == cache.end()) return;
    const struct timespec before = CoarseNow();
    struct stat st {};
    if (!current_ || ::stat(ListingDir(directory_).c_str(), &st) != 0) {
      cache.erase(it);
      return;
    }
    it->second.Drop(removed);
    it->second.Add(added);
    it->second.Stamp(st, before);
  }

 private:
  std::string directory_;
  bool current_ = false;
  bool done_ = false;
};

// A rename's change of the directory it leaves and the one it enters.
class RenameChange {
 public:
  RenameChange(const std::string& from, const std::string& to) : from_(from) {
    if (to != from) to_.emplace(to);
  }
  void Made(std::string_view removed, std::string_view added) {
    if (!to_) return from_.Made(removed, added);
    from_.Made(removed, "");
    to_->Made("", added);
  }

 private:
  OwnChange from_;
  std::optional<OwnChange> to_;
};

// The part of a host path after its last slash.
std::string_view LeafOf(const std::string& host) {
  const std::size_t slash = host.rfind('/');
  return slash == std::string::npos ? std::string_view(host) : std::string_view(host).substr(slash + 1);
}

// Finds the host spelling of name in directory, ignoring letter case.
// wantDirectory skips entries that are not directories. Returns 0 and sets
// match (empty when none), or a DOS code (3 when the directory is missing).
std::uint16_t FindSpelling(const std::string& directory, std::string_view name, bool wantDirectory,
                           std::string* match) {
  match->clear();
  const struct timespec before = CoarseNow();
  struct stat dirStat {};
  if (::stat(ListingDir(directory).c_str(), &dirStat) != 0) {
    int error = errno;
    return (error == ENOENT || error == ENOTDIR) ? dos::kPathNotFound : DosCodeFromErrno(error);
  }
  if (!S_ISDIR(dirStat.st_mode)) return dos::kPathNotFound;

  auto& cache = LookupCache();
  if (cache.size() > 64 && cache.find(directory) == cache.end()) cache.clear();
  DirIndex& index = cache[directory];
  bool fresh = false;
  if (!index.Matches(dirStat)) {
    if (std::uint16_t code = BuildIndex(directory, dirStat, before, &index)) {
      cache.erase(directory);
      return code;
    }
    fresh = true;
  }
  for (int pass = 0; pass < 2; ++pass) {
    bool vanished = false;
    for (const std::string* found : index.Spellings(name)) {
      const std::string& spelling = *found;
      struct stat st {};
      if (::lstat(Join(directory, spelling).c_str(), &st) != 0) {  // gone since
        vanished = true;
        continue;
      }
      if (wantDirectory && (::stat(Join(directory, spelling).c_str(), &st) != 0 ||
                            !S_ISDIR(st.st_mode))) {
        continue;
      }
      *match = spelling;
      return dos::kOk;
    }
    if (fresh || (index.settled && !vanished)) break;
    if (std::uint16_t code = BuildIndex(directory, dirStat, before, &index)) {
      cache.erase(directory);
      return code;
    }
    fresh = true;
  }
  return dos::kOk;
}

// The spellings a kept walk looks for, in the directory it holds: listed
// through that descriptor and looked at with fstatat, so no name is looked
// up through a path. Listed anew for each name (no index is kept for such
// a directory): the names missing with their exact spelling are few in a
// run (the temp files and backups), and a listing held from before could
// not tell a directory swapped since.
class HeldRespeller : public Respeller {
 public:
  int Respell(int directory, const std::string& name, bool wantDirectory,
              std::string* spelling) override {
    spelling->clear();
    const int fd = ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = fd < 0 ? nullptr : ::fdopendir(fd);
    if (dir == nullptr) {
      const int error = errno;
      if (fd >= 0) ::close(fd);
      return error;
    }
    std::vector<std::string> found;
    while (const struct dirent* entry = ::readdir(dir)) {
      if (SameFolded(entry->d_name, name)) found.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    std::sort(found.begin(), found.end());
    for (const std::string& candidate : found) {
      struct stat st {};
      if (::fstatat(directory, candidate.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      // A link is followed by the walk, which tells whether it is a directory.
      if (wantDirectory && !S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode)) continue;
      *spelling = candidate;
      return 0;
    }
    return 0;
  }
};

// ---- Path resolution -------------------------------------------------------

// A DOS path taken apart: the host directory it starts from ("" for the
// current directory) and its components.
struct ParsedPath {
  std::string base;
  std::vector<std::string_view> components;
  bool endsWithSeparator = false;
  bool onDrive = false;  // base is a drive's directory
};

std::uint16_t ParsePath(System& system, std::string_view path, ParsedPath* parsed) {
  if (path.empty()) return dos::kPathNotFound;
  std::string_view rest = path;
  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
    std::string variable = "MERIX_DRIVE_";
    variable += Upper(path[0]);
    auto root = system.GetEnv(variable);
    if (!root || root->empty()) return dos::kPathNotFound;
    parsed->base = *root;
    parsed->onDrive = true;
    rest = path.substr(2);
  } else if (IsSeparator(path[0])) {
    parsed->base = "/";
  }
  parsed->endsWithSeparator = !rest.empty() && IsSeparator(rest.back());
  std::size_t start = 0;
  while (start < rest.size()) {
    std::size_t end = start;
    while (end < rest.size() && !IsSeparator(rest[end])) ++end;
    if (end > start) parsed->components.push_back(rest.substr(start, end - start));
    start = end + 1;
  }
  return dos::kOk;
}

// Walks components[0..count) below base, each one a directory; sets
// directory to the host path reached.
std::uint16_t WalkDirectories(const ParsedPath& parsed, std::size_t count, std::string* directory) {
  if (count > 1) {
    // Every component spelled as on the host, the usual case: the walk
    // below would stat each prefix and find each a directory; one stat of
    // the whole path finds the same (the kernel walks the same prefixes).
    std::string whole = parsed.base;
    for (std::size_t i = 0; i < count; ++i) whole = Join(whole, parsed.components[i]);
    struct stat st {};
    if (::stat(whole.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      *directory = std::move(whole);
      return dos::kOk;
    }
  }
  std::string current = parsed.base;
  for (std::size_t i = 0; i < count; ++i) {
    std::string_view component = parsed.components[i];
    std::string candidate = Join(current, component);
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) {
        current = std::move(candidate);
        continue;
      }
      // A file of that exact spelling: a directory of another case may exist.
    } else if (errno != ENOENT) {
      return errno == ENOTDIR ? dos::kPathNotFound : DosCodeFromErrno(errno);
    }
    std::string spelling;
    if (std::uint16_t code = FindSpelling(current, component, true, &spelling)) return code;
    if (spelling.empty()) return dos::kPathNotFound;
    current = Join(current, spelling);
  }
  *directory = std::move(current);
  return dos::kOk;
}

// A DOS path resolved to one host entry.
struct Resolved {
  std::string directory;  // host directory holding it ("" = current)
  std::string host;       // host path of the entry
  bool exists = false;
  int statError = 0;      // errno of the failed stat when it does not exist
  struct stat st {};
  std::string base;       // the drive's directory, for a drive path
  bool onDrive = false;
  bool itself = false;    // the path is a drive root or "/" itself
  // A drive path of a kept walk: where the walk found the entry (its link
  // not followed), until an operation takes it.
  bool walked = false;
  bool entryIsLink = false;
  HostPlace place;
};

// Looks up leaf in out->directory: its exact spelling first (unless that is
// known to be missing), then another. Sets out->host, and out->st and
// out->exists when an lstat has told all there is.
std::uint16_t ResolveLeaf(std::string_view leaf, bool exactMissing, Resolved* out) {
  out->host = Join(out->directory, leaf);
  struct stat st {};
  if (!exactMissing && ::lstat(out->host.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) return dos::kOk;
    out->st = st;  // no link: what stat would say, lstat has said
    out->exists = true;
    return dos::kOk;
  }
  if (!exactMissing && errno != ENOENT) {
    return errno == ENOTDIR ? dos::kPathNotFound : DosCodeFromErrno(errno);
  }
  std::string spelling;
  if (std::uint16_t code = FindSpelling(out->directory, leaf, false, &spelling)) return code;
  if (!spelling.empty()) out->host = Join(out->directory, spelling);
  return dos::kOk;
}

// The kept walk's root that a drive path starts from, or null.
const WalkRoot* RootNamed(const std::vector<WalkRoot>& roots, const std::string& text) {
  for (const WalkRoot& root : roots) {
    if (root.text == text) return root.directory >= 0 ? &root : nullptr;
  }
  return nullptr;
}

// Resolves a drive path of a kept walk: each name (its letter case too) is
// looked up in the directory the walk holds, none through the kernel's
// lookup of a path, which would follow a link off the board and tell what
// lies there. A walk that a link leads off the board (or round in circles)
// resolves to a missing entry whose statError says so: the operation's own
// walk refuses it.
std::uint16_t ResolveWalked(const ParsedPath& parsed, const std::vector<WalkRoot>& roots,
                            Resolved* out, HeldDirectories* held) {
  out->base = parsed.base;
  out->onDrive = true;
  out->walked = true;
  const WalkRoot* root = RootNamed(roots, parsed.base);
  if (root == nullptr) return dos::kPathNotFound;
  if (parsed.components.empty()) {
    out->itself = true;
    out->directory = parsed.base;
    out->host = ListingDir(parsed.base);
    if (::fstat(root->directory, &out->st) != 0) return dos::kPathNotFound;
    out->exists = true;
    return dos::kOk;
  }
  const std::vector<std::string> components(parsed.components.begin(), parsed.components.end());
  std::vector<std::string> spelled;
  HeldRespeller respeller;
  HostPlace place;
  const int error =
      WalkFrom(root->directory, components, false, &roots, &place, &respeller, &spelled, held);
  out->directory = parsed.base;
  for (std::size_t i = 0; i + 1 < spelled.size(); ++i) out->directory = Join(out->directory, spelled[i]);
  out->host = Join(out->directory, spelled.back());
  if (error == EXDEV || error == ELOOP) {
    out->statError = error;
    return dos::kOk;
  }
  if (error != 0) {
    return (error == ENOENT || error == ENOTDIR) ? dos::kPathNotFound : DosCodeFromErrno(error);
  }
  struct stat st {};
  const int missing = ::fstatat(place.Directory(), place.Name(), &st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
  if (missing == 0 && S_ISLNK(st.st_mode)) {
    out->entryIsLink = true;
    HostPlace followed;
    int followError =
        WalkFrom(root->directory, spelled, true, &roots, &followed, nullptr, nullptr, held);
    if (followError == 0 &&
        ::fstatat(followed.Directory(), followed.Name(), &out->st, AT_SYMLINK_NOFOLLOW) != 0) {
      followError = errno;
    }
    out->exists = followError == 0;
    out->statError = followError;
  } else if (missing == 0) {
    out->st = st;
    out->exists = true;
  } else {
    out->statError = missing;
  }
  out->place = std::move(place);
  return dos::kOk;
}

// Resolves path to one host entry. roots: a drive path is resolved by the
// walk kept beneath them (see ResolveWalked), through the directories held;
// null: through host paths.
std::uint16_t Resolve(System& system, std::string_view path, Resolved* out,
                      const std::vector<WalkRoot>* roots, HeldDirectories* held) {
  ParsedPath parsed;
  if (std::uint16_t code = ParsePath(system, path, &parsed)) return code;
  if (roots != nullptr && parsed.onDrive) return ResolveWalked(parsed, *roots, out, held);
  out->base = parsed.base;
  out->onDrive = parsed.onDrive;
  if (parsed.components.empty()) {
    // A drive root or "/": the directory itself.
    out->itself = true;
    out->directory = parsed.base;
    out->host = ListingDir(parsed.base);
  } else {
    std::size_t last = parsed.components.size() - 1;
    std::string_view leaf = parsed.components[last];
    // Every component spelled as on the host, the usual case: one lstat of
    // the whole path finds the entry and that its directories are there.
    std::string exact = parsed.base;
    for (std::size_t i = 0; i < last; ++i) exact = Join(exact, parsed.components[i]);
    std::string exactHost = Join(exact, leaf);
    struct stat st {};
    const int found = ::lstat(exactHost.c_str(), &st);
    const int error = found == 0 ? 0 : errno;
    if (found == 0) {
      out->directory = std::move(exact);
      out->host = std::move(exactHost);
      if (!S_ISLNK(st.st_mode)) {
        out->st = st;
        out->exists = true;
        return dos::kOk;
      }
    } else {
      if (std::uint16_t code = WalkDirectories(parsed, last, &out->directory)) return code;
      // The directories as spelled, and no entry of the leaf's spelling in
      // them a moment ago: only another spelling is looked for.
      const bool exactMissing = error == ENOENT && out->directory == exact;
      if (std::uint16_t code = ResolveLeaf(leaf, exactMissing, out)) return code;
      if (out->exists) return dos::kOk;
      if (exactMissing && out->host == exactHost) {
        out->statError = ENOENT;  // no spelling of it at all
        return dos::kOk;
      }
    }
  }
  if (::stat(out->host.c_str(), &out->st) == 0) {
    out->exists = true;
  } else {
    out->statError = errno;
    if (parsed.components.empty()) return dos::kPathNotFound;
  }
  return dos::kOk;
}

// The code for an entry a walk found missing (errno of its stat).
std::uint16_t MissingCodeOf(int error) {
  if (error == ENOENT) return dos::kFileNotFound;
  if (error == ENOTDIR) return dos::kPathNotFound;
  return DosCodeFromErrno(error);
}

// The code of a walk that failed: a link off the board is refused as an
// access the run may not make.
std::uint16_t WalkCode(int error) {
  if (error == EXDEV) return dos::kAccessDenied;
  return MissingCodeOf(error);
}

// Where the entry r names lies: its directory held open and its name.
// followLink: a symbolic link as the entry is followed to the entry it
// leads to. roots: a drive path's walk is kept beneath them (null: the
// kernel's own lookup of the directory, then the entry walked from it).
std::uint16_t PlaceOf(Resolved& r, bool followLink, const std::vector<WalkRoot>* roots,
                      HostPlace* place, HeldDirectories* held) {
  if (r.place.Valid() && (!followLink || !r.entryIsLink)) {
    *place = std::move(r.place);  // where the resolving walk found it a moment ago
    return dos::kOk;
  }
  if (roots != nullptr && r.onDrive) {
    for (const WalkRoot& root : *roots) {
      if (root.text != r.base) continue;
      if (root.directory < 0) return dos::kPathNotFound;
      const std::string rest = r.itself ? std::string() : r.host.substr(r.base.size());
      return WalkCode(WalkFrom(root.directory, SplitHostPath(rest), followLink, roots, place,
                               nullptr, nullptr, held));
    }
    return dos::kPathNotFound;
  }
  const std::string directory = ListingDir(r.itself ? r.host : r.directory);
  const int start = ::open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (start < 0) return errno == ENOENT ? dos::kPathNotFound : WalkCode(errno);
  std::vector<std::string> leaf;
  if (!r.itself) leaf.emplace_back(LeafOf(r.host));
  const int error = WalkFrom(start, leaf, followLink, nullptr, place);
  ::close(start);
  return WalkCode(error);
}

// What the place's entry is (its own stat, a link not followed); errno
// when there is none.
int StatPlace(const HostPlace& place, struct stat* st) {
  return ::fstatat(place.Directory(), place.Name(), st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

// Regular files and character devices can be opened as files; directories,
// pipes, sockets and block devices cannot.
bool OpensAsFile(const struct stat& st) { return S_ISREG(st.st_mode) || S_ISCHR(st.st_mode); }

// Makes the descriptor blocking again and moves it above the standard ones,
// so that a file never takes the place of standard input or output.
// nonBlocking: it was opened with O_NONBLOCK, its only status flag (the
// program opens nothing for appending), so clearing them all clears it.
std::uint16_t FinishOpen(int fd, Handle* handle, bool nonBlocking = true) {
  if (nonBlocking) ::fcntl(fd, F_SETFL, 0);
  if (fd <= 2) {
    int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    int error = errno;
    ::close(fd);
    if (moved < 0) return DosCodeFromErrno(error);
    fd = moved;
  }
  *handle = fd;
  return dos::kOk;
}

// The code of a failed open: EWOULDBLOCK of a non-blocking open means a
// lease holder must give the file up first (the kernel has told it), a
// sharing violation like any other; the rest as DosCodeFromErrno says.
std::uint16_t OpenErrorCode(int error, bool writing) {
  if (error == EWOULDBLOCK) return dos::kSharingViolation;
  return DosCodeFromErrno(error, writing);
}

// Gives the file at place (new, the file `made` a stat of it showed) the
// owner, group and permission bits of old, the file it is about to
// replace. Another file that took the name since is refused with 5. Where
// the owner cannot be given (a run that is not root's), the group is tried
// alone and the run goes on with the mode all the same.
std::uint16_t TakeOwnerAndMode(const HostPlace& place, const struct stat& made,
                               const struct stat& old) {
  int fd = ::openat(place.Directory(), place.Name(),
                    O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return DosCodeFromErrno(errno, true);
  struct stat st {};
  std::uint16_t code = dos::kOk;
  if (::fstat(fd, &st) != 0) {
    code = DosCodeFromErrno(errno, true);
  } else if (!S_ISREG(st.st_mode) || st.st_dev != made.st_dev || st.st_ino != made.st_ino) {
    code = dos::kAccessDenied;
  } else {
    if ((st.st_uid != old.st_uid || st.st_gid != old.st_gid) &&
        ::fchown(fd, old.st_uid, old.st_gid) != 0) {
      if (errno != EPERM) code = DosCodeFromErrno(errno, true);
      else if (st.st_gid != old.st_gid) (void)::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    }
    // After the owner: a change of owner clears the set-ID bits.
    if (code == dos::kOk && ::fchmod(fd, old.st_mode & 07777) != 0) {
      code = DosCodeFromErrno(errno, true);
    }
  }
  ::close(fd);
  return code;
}

// Makes the entries of a directory held open durable.
std::uint16_t SyncDirectory(int directory) {
  int fd = ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return DosCodeFromErrno(errno, true);
  std::uint16_t code = dos::kOk;
  if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) code = DosCodeFromErrno(errno, true);
  ::close(fd);
  return code;
}

// ---- DOS dates ----------------------------------------------------------------

DosStamp StampFromTime(std::time_t seconds) {
  struct tm local {};
  if (::localtime_r(&seconds, &local) == nullptr) return DosStamp{0x0021, 0};
  int year = local.tm_year + 1900;
  if (year < 1980) return EncodeStamp(1980, 1, 1, 0, 0, 0);
  if (year > 2107) return EncodeStamp(2107, 12, 31, 23, 59, 58);
  return EncodeStamp(year, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                     local.tm_sec);
}

// The host time of a DOS stamp; false for a date or time no clock shows.
bool TimeFromStamp(DosStamp stamp, std::time_t* seconds) {
  const StampFields f = DecodeStamp(stamp);
  const int day = f.day, month = f.month, year = f.year;
  const int hour = f.hour, minute = f.minute, second = f.second;
  if (day < 1 || month < 1 || month > 12 || second > 59 || minute > 59 || hour > 23) return false;
  struct tm local {};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  local.tm_isdst = -1;
  std::time_t t = std::mktime(&local);
  if (t == static_cast<std::time_t>(-1)) return false;
  if (local.tm_mday != day || local.tm_mon != month - 1) return false;  // 31 February
  *seconds = t;
  return true;
}

// ---- Directory search --------------------------------------------------------

// The 11 characters of a name as a DOS directory entry holds them: the name
// part padded to 8, the extension padded to 3. For a pattern, "*" fills the
// rest of its part with "?" and characters after it in that part are
// ignored; parts longer than their field are cut. False for a text with
// more than one dot.
bool FcbForm(std::string_view text, char (&out)[11]) {
  std::size_t dot = text.find('.');
  std::string_view name = text.substr(0, dot);
  std::string_view extension = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  if (extension.find('.') != std::string_view::npos) return false;
  auto fill = [&out](std::string_view part, int offset, int width) {
    int i = 0;
    for (; i < width && i < static_cast<int>(part.size()); ++i) {
      if (part[i] == '*') break;
      out[offset + i] = Upper(part[i]);
    }
    char rest = (i < static_cast<int>(part.size()) && part[i] == '*') ? '?' : ' ';
    for (; i < width; ++i) out[offset + i] = rest;
  };
  fill(name, 0, 8);
  fill(extension, 8, 3);
  return true;
}

bool FcbMatches(const char (&pattern)[11], const char (&name)[11]) {
  for (int i = 0; i < 11; ++i) {
    if (pattern[i] != '?' && pattern[i] != name[i]) return false;
  }
  return true;
}

// The attributes, size and modification time a search reports for a host
// entry; false when it is of a kind a DOS directory does not hold, or the
// mask does not let it through.
bool EntryFacts(std::string_view hostName, const struct stat& st, std::uint8_t mask,
                std::uint8_t* attributesOut, std::uint32_t* size, std::time_t* modified) {
  std::uint8_t attributes = 0;
  if (S_ISDIR(st.st_mode)) {
    attributes |= dos::kAttrDirectory;
  } else if (S_ISREG(st.st_mode)) {
    attributes |= dos::kAttrArchive;
  } else {
    return false;
  }
  if (ReadOnlyMode(st)) attributes |= dos::kAttrReadOnly;
  if (!hostName.empty() && hostName[0] == '.') attributes |= dos::kAttrHidden;
  std::uint8_t needed = attributes & (dos::kAttrHidden | dos::kAttrSystem | dos::kAttrDirectory);
  if ((needed & mask) != needed) return false;
  *attributesOut = attributes;
  *size = S_ISDIR(st.st_mode) ? 0
          : st.st_size > 0xFFFFFFFF ? 0xFFFFFFFFu
                                    : static_cast<std::uint32_t>(st.st_size);
  *modified = st.st_mtim.tv_sec;
  return true;
}

// Fills a search result from a host entry (see EntryFacts).
bool ToFoundFile(std::string_view hostName, const struct stat& st, std::uint8_t mask,
                 FoundFile* found) {
  std::time_t modified = 0;
  if (!EntryFacts(hostName, st, mask, &found->attributes, &found->size, &modified)) return false;
  found->name = UpperText(hostName);
  found->stamp = StampFromTime(modified);
  return true;
}

// Printable ASCII but the characters a DOS name may not hold.
bool IsDosNameChar(char c) {
  static constexpr auto kAllowed = [] {
    std::array<bool, 256> allowed{};
    for (int byte = 0x21; byte < 0x7F; ++byte) allowed[byte] = true;
    for (char bad : std::string_view("\"*+,/:;<=>?[\\]|")) allowed[static_cast<unsigned char>(bad)] = false;
    return allowed;
  }();
  return kAllowed[static_cast<unsigned char>(c)];
}

std::string_view LastComponent(std::string_view path) {
  std::size_t i = path.size();
  while (i > 0 && !IsSeparator(path[i - 1])) --i;
  return path.substr(i);
}

}  // namespace

bool IsDosName(std::string_view name) {
  if (name.empty() || name.size() > 12) return false;
  std::size_t dot = name.find('.');
  std::size_t nameLength = dot == std::string_view::npos ? name.size() : dot;
  if (nameLength == 0 || nameLength > 8) return false;
  if (dot != std::string_view::npos) {
    std::string_view extension = name.substr(dot + 1);
    if (extension.empty() || extension.size() > 3) return false;
    if (extension.find('.') != std::string_view::npos) return false;
  }
  for (char c : name) {
    if (!IsDosNameChar(c)) return false;
  }
  return true;
}

bool DosNameMatches(std::string_view pattern, std::string_view name) {
  char wanted[11];
  char fcb[11];
  return FcbForm(pattern, wanted) && FcbForm(name, fcb) && FcbMatches(wanted, fcb);
}

namespace {

// ---- Listing a directory for a wildcard search --------------------------------
//
// The names are listed first (one pass over the directory), then every
// listed entry is stat'ed, on a few threads when there are many, each
// result stored by the entry's place in the listing, and last the entries
// are put in the order the search reports them. Which thread stats which
// entry changes nothing but the time it takes.

// A host entry whose name is a DOS name the pattern matches, and what its
// stat gave.
struct ListedEntry {
  char host[13];  // NUL-terminated
  std::uint8_t length = 0;
  bool reported = false;  // it exists and the mask lets it through
  std::uint8_t attributes = 0;
  std::uint32_t size = 0;
  std::time_t modified = 0;

  std::string_view Host() const { return std::string_view(host, length); }
};

std::vector<ListedEntry> ListMatching(DIR* dir, const char (&wanted)[11]) {
  const bool everyName = std::all_of(std::begin(wanted), std::end(wanted),
                                     [](char c) { return c == '?'; });
  std::vector<ListedEntry> entries;
  while (struct dirent* entry = ::readdir(dir)) {
    std::string_view hostName = entry->d_name;
    if (!IsDosName(hostName)) continue;
    if (!everyName) {
      char name[11];
      FcbForm(hostName, name);
      if (!FcbMatches(wanted, name)) continue;
    }
    ListedEntry& listed = entries.emplace_back();
    std::memcpy(listed.host, hostName.data(), hostName.size());
    listed.host[hostName.size()] = '\0';
    listed.length = static_cast<std::uint8_t>(hostName.size());
  }
  return entries;
}

// What an entry of the directory dirFd is, a symbolic link followed (with
// roots, only while it stays beneath them); false when that cannot be told.
bool StatEntry(int dirFd, const char* name, const std::vector<WalkRoot>* roots, struct stat* st) {
  if (roots == nullptr) return ::fstatat(dirFd, name, st, 0) == 0;
  if (::fstatat(dirFd, name, st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (!S_ISLNK(st->st_mode)) return true;
  HostPlace place;
  return WalkFrom(dirFd, {name}, true, roots, &place) == 0 && StatPlace(place, st) == 0;
}

// Stats the entries, on the caller and up to `helpers` threads of pool
// (none when pool is null). An entry gone since the listing is not
// reported, nor one that is a link off the roots.
void StatEntries(int dirFd, std::uint8_t mask, const std::vector<WalkRoot>* roots, WorkerPool* pool,
                 int helpers, std::vector<ListedEntry>* entries) {
  auto statRange = [dirFd, mask, roots, entries](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      ListedEntry& e = (*entries)[i];
      struct stat st {};
      e.reported = StatEntry(dirFd, e.host, roots, &st) &&
                   EntryFacts(e.Host(), st, mask, &e.attributes, &e.size, &e.modified);
    }
  };
  if (pool == nullptr || helpers <= 0) {
    statRange(0, entries->size());
  } else {
    pool->ForEachRange(entries->size(), helpers, statRange);
  }
}

// The order of a search: by the name in capitals, and, of host names that
// differ only in letter case, by the host name's bytes. Both names padded
// with NULs to 12 and read as three big-endian words compare as the texts
// do (a DOS name holds no NUL).
struct SearchKey {
  std::uint64_t words[3];
  std::uint32_t index;

  bool operator<(const SearchKey& other) const {
    if (words[0] != other.words[0]) return words[0] < other.words[0];
    if (words[1] != other.words[1]) return words[1] < other.words[1];
    return words[2] < other.words[2];
  }
  // The first 12 bytes: the name in capitals.
  bool SameDosName(const SearchKey& other) const {
    return words[0] == other.words[0] && (words[1] >> 32) == (other.words[1] >> 32);
  }
};

SearchKey KeyOf(const ListedEntry& e, std::uint32_t index) {
  unsigned char bytes[24] = {};
  for (std::size_t i = 0; i < e.length; ++i) {
    bytes[i] = static_cast<unsigned char>(Upper(e.host[i]));
    bytes[12 + i] = static_cast<unsigned char>(e.host[i]);
  }
  SearchKey key{{0, 0, 0}, index};
  for (int w = 0; w < 3; ++w) {
    for (int b = 0; b < 8; ++b) key.words[w] = (key.words[w] << 8) | bytes[w * 8 + b];
  }
  return key;
}

// The reported entries in search order; of host names that differ only in
// letter case, the first in byte order is the one reported.
void ReportInDosOrder(const std::vector<ListedEntry>& entries, std::vector<FoundFile>* found) {
  std::vector<SearchKey> keys;
  keys.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].reported) keys.push_back(KeyOf(entries[i], static_cast<std::uint32_t>(i)));
  }
  std::sort(keys.begin(), keys.end());
  found->reserve(keys.size());
  for (std::size_t k = 0; k < keys.size(); ++k) {
    if (k > 0 && keys[k].SameDosName(keys[k - 1])) continue;
    const ListedEntry& e = entries[keys[k].index];
    FoundFile& file = found->emplace_back();
    file.name = UpperText(e.Host());
    file.attributes = e.attributes;
    file.size = e.size;
    // Here, not on the helpers: local time is worked out under a lock of
    // the C library.
    file.stamp = StampFromTime(e.modified);
  }
}

}  // namespace

const std::vector<WalkRoot>* PosixDosFiles::KeptRoots() {
  if (!keepToTheBoard_) return nullptr;
  std::vector<std::string> texts;
  std::string key;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const auto root = system_.GetEnv(std::string("MERIX_DRIVE_") + letter);
    texts.push_back(root ? *root : std::string());
    key += texts.back();
    key += '\0';
  }
  if (key == rootsKey_) return &roots_;
  for (const WalkRoot& root : roots_) {
    if (root.directory >= 0) ::close(root.directory);
  }
  roots_.clear();
  for (const std::string& text : texts) {
    if (text.empty()) continue;
    WalkRoot root;
    root.text = text;
    root.directory = ::open(text.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (char* real = ::realpath(text.c_str(), nullptr)) {
      root.real = real;
      std::free(real);
    }
    roots_.push_back(std::move(root));
  }
  rootsKey_ = key;
  return &roots_;
}

const PosixDosFiles::Opened* PosixDosFiles::HeldFor(std::string_view path, Handle* handle) const {
  for (const HeldLock& lock : held_) {
    auto it = opened_.find(lock.handle);
    if (it != opened_.end() && it->second.dosPath == path) {
      *handle = lock.handle;
      return &it->second;
    }
  }
  return nullptr;
}

void PosixDosFiles::RememberCreated(std::string_view path, int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return;
  ForgetCreated(path);
  constexpr std::size_t kKept = 32;  // far more than a run has at once
  if (created_.size() >= kKept) created_.erase(created_.begin());
  created_.push_back(Created{std::string(path), st.st_dev, st.st_ino});
}

bool PosixDosFiles::StillCreated(std::string_view path, const struct stat& st) const {
  for (const Created& c : created_) {
    if (c.dosPath == path) return c.device == st.st_dev && c.inode == st.st_ino;
  }
  return true;
}

void PosixDosFiles::ForgetCreated(std::string_view path) {
  created_.erase(std::remove_if(created_.begin(), created_.end(),
                                [path](const Created& c) { return c.dosPath == path; }),
                 created_.end());
}

int PosixDosFiles::DefaultSearchThreads() {
  const unsigned cores = std::thread::hardware_concurrency();
  return std::clamp(static_cast<int>(cores), 1, kMaxSearchThreads);
}

void PosixDosFiles::SetSearchThreads(int threads) {
  searchThreads_ = std::clamp(threads, 1, kMaxSearchThreads);
}

std::uint16_t PosixDosFiles::Open(std::string_view path, OpenMode mode, Handle* handle) {
  *handle = kNoHandle;
  Resolved r;
  if (std::uint16_t code = Resolve(system_, path, &r, KeptRoots(), &walkedDirectories_)) return code;
  HostPlace place;
  if (std::uint16_t code = PlaceOf(r, true, KeptRoots(), &place, &walkedDirectories_)) return code;
  struct stat st {};
  if (int error = StatPlace(place, &st)) return MissingCodeOf(error);
  if (!OpensAsFile(st)) return dos::kAccessDenied;
  if (mode != OpenMode::kRead && ReadOnlyMode(st)) return dos::kAccessDenied;
  int flags = mode == OpenMode::kRead ? O_RDONLY : mode == OpenMode::kWrite ? O_WRONLY : O_RDWR;
  int fd = ::openat(place.Directory(), place.Name(),
                    flags | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return OpenErrorCode(errno, false);
  if (::fstat(fd, &st) != 0 || !OpensAsFile(st)) {
    ::close(fd);
    return dos::kAccessDenied;
  }
  if (S_ISREG(st.st_mode)) {
    if (std::uint16_t code = SharingConflict(fd, st.st_dev, st.st_ino, mode != OpenMode::kRead)) {
      ::close(fd);
      return code;
    }
  }
  if (std::uint16_t code = FinishOpen(fd, handle)) return code;
  if (S_ISREG(st.st_mode)) {
    std::optional<std::string> directory;
    if (!place.ViaLink()) directory = r.directory;
    opened_[*handle] = Opened{std::string(path), std::move(place), std::move(directory)};
  }
  return dos::kOk;
}

std::uint16_t PosixDosFiles::Create(std::string_view path, Handle* handle) {
  *handle = kNoHandle;
  Resolved r;
  if (std::uint16_t code = Resolve(system_, path, &r, KeptRoots(), &walkedDirectories_)) return code;
  HostPlace place;
  if (std::uint16_t code = PlaceOf(r, true, KeptRoots(), &place, &walkedDirectories_)) return code;
  struct stat st {};
  const int missing = StatPlace(place, &st);
  if (missing == 0) {
    if (!OpensAsFile(st) || ReadOnlyMode(st)) return dos::kAccessDenied;
  } else if (missing != ENOENT) {
    return MissingCodeOf(missing);
  }
  // Truncation waits until the descriptor is known to be a file.
  std::optional<OwnChange> change;
  if (missing != 0 && !place.ViaLink()) change.emplace(r.directory);
  int fd = ::openat(place.Directory(), place.Name(),
                    O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  if (fd < 0) return OpenErrorCode(errno, true);
  if (change) change->Made("", LeafOf(r.host));
  if (::fstat(fd, &st) != 0 || !OpensAsFile(st)) {
    ::close(fd);
    return dos::kAccessDenied;
  }
  // A file another process holds is not emptied under it.
  if (S_ISREG(st.st_mode) && st.st_size != 0) {
    if (std::uint16_t code = SharingConflict(fd, st.st_dev, st.st_ino, true)) {
      ::close(fd);
      return code;
    }
  }
  if (S_ISREG(st.st_mode) && st.st_size != 0 && ::ftruncate(fd, 0) != 0) {
    int error = errno;
    ::close(fd);
    return DosCodeFromErrno(error, true);
  }
  return FinishOpen(fd, handle);
}

// Creates the file at place (the entry r names, not followed), which was
// missing a moment ago.
std::uint16_t PosixDosFiles::CreateNewAt(std::string_view path, const std::string& directory,
                                         const HostPlace& place, Handle* handle) {
  OwnChange change(directory);
  int fd = ::openat(place.Directory(), place.Name(),
                    O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) return DosCodeFromErrno(errno, true);
  change.Made("", place.Name());
  RememberCreated(path, fd);
  return FinishOpen(fd, handle, false);
}

std::uint16_t PosixDosFiles::CreateNew(std::string_view path, Handle* handle) {
  *handle = kNoHandle;
  Resolved r;
  if (std::uint16_t code = Resolve(system_, path, &r, KeptRoots(), &walkedDirectories_)) return code;
  HostPlace place;
  if (std::uint16_t code = PlaceOf(r, false, KeptRoots(), &place, &walkedDirectories_)) return code;
  struct stat st {};
  const int missing = StatPlace(place, &st);
  if (missing == 0) return dos::kFileExists;  // a link too, even one to nothing
  if (missing != ENOENT) return MissingCodeOf(missing);
  return CreateNewAt(path, r.directory, place, handle);
}

// Where path names nothing, Remove changes nothing and CreateNew's own
// lookup would find what this one found: the file is created from it.
// Resolving a name that is missing lists its directory (for another
// spelling of it), so the pair costs one listing instead of two.
std::uint16_t PosixDosFiles::RemoveThenCreateNew(std::string_view path, Handle* handle) {
  *handle = kNoHandle;
  Resolved r;
  HostPlace place;
  struct stat st {};
  if (Resolve(system_, path, &r, KeptRoots(), &walkedDirectories_) == dos::kOk && PlaceOf(r, false, KeptRoots(), &place, &walkedDirectories_) == dos::kOk &&
      StatPlace(place, &st) == ENOENT) {
    return CreateNewAt(path, r.directory, place, handle);
  }
  (void)Remove(path);
  return CreateNew(path, handle);
}

std::uint16_t PosixDosFiles::IdentifyPath(std::string_view path, FileIdentity* identity) {
  *identity = FileIdentity{};
  struct stat st {};
  Handle held = kNoHandle;
  if (const Opened* opened = HeldFor(path, &held)) {
    // What the name the rewrite holds names now, a link not followed.
    if (int error = StatPlace(opened->place, &st)) return MissingCodeOf(error);
    *identity = IdentityOf(st);
    return dos::kOk;
  }
  Resolved r;
  if (std::uint16_t code = Resolve(system_, path, &r, KeptRoots(), &walkedDirectories_)) return code;
  HostPlace place;
  if (std::uint16_t code = PlaceOf(r, true, KeptRoots(), &place, &walkedDirectories_)) return code;
  if (int error = StatPlace(place, &st)) return MissingCodeOf(error);
  *identity = IdentityOf(st);
  return dos::kOk;
}

std::uint16_t PosixDosFiles::LockRunMarker(std::string_view path, RunLockReport* report) {
  *report = RunLockReport{};
  if (runLock_ >= 0) return dos::kOk;  // a run holds one board's lock
  Resolved r;
  if (std::uint16_t code = Resolve(system_, path, &r, KeptRoots(), &walkedDirectories_)) return code;
  struct stat st {};
  if (r.walked) {
    // The directory the walk holds the name in.
    HostPlace held;
    if (std::uint16_t code = PlaceOf(r, false, KeptRoots(), &held, &walkedDirectories_)) return code;
    if (::fstat(held.Directory(), &st) != 0) return DosCodeFromErrno(errno);
  } else if (::stat(HoldingDirectory(r.host).c_str(), &st) != 0) {
    return errno == EACCES ? DosCodeFromErrno(errno) : dos::kPathNotFound;
  }
  if (!S_ISDIR(st.st_mode)) return dos::kPathNotFound;
  std::string place = system_.GetEnv("MERIX_LOCK_DIR").value_or("");
  if (place.empty()) place = kDefaultLockDirectory;
  RunLockOutcome outcome = TakeRunLock(place, st.st_dev, st.st_ino);
  report->place = outcome.place;
  report->holderPid = outcome.holderPid;
  report->fault = outcome.fault;
  if (outcome.error == EAGAIN) return dos::kLockViolation;
  if (outcome.error != 0) return DosCodeFromErrno(outcome.error);
  // Kept open until the end of the process: closing it would drop the lock.
  runLock_ = outcome.fd;
  return dos::kOk;
}

std::uint16_t PosixDosFiles::Read(Handle handle, void* buffer, std::size_t count,
                                  std::size_t* bytesRead) {
  *bytesRead = 0;
  if (!IsFileHandle(handle)) return dos::kInvalidHandle;
  for (;;) {
    ssize_t n = ::read(handle, buffer, count);
    if (n >= 0) {
      *bytesRead = static_cast<std::size_t>(n);
      return dos::kOk;
    }
    if (errno != EINTR) return DosCodeFromErrno(errno);
  }
}

// A write that stops on a full disk (ENOSPC, a quota or the file size
// limit) returns kOk with the bytes that were written: the caller sees a
// short count. Any other failure returns its code, with the bytes written
// before it in bytesWritten.
std::uint16_t PosixDosFiles::Write(Handle handle, const void* buffer, std::size_t count,
                                   std::size_t* bytesWritten) {
  *bytesWritten = 0;
  if (!IsFileHandle(handle)) return dos::kInvalidHandle;
  const char* bytes = static_cast<const char*>(buffer);
  std::size_t total = 0;
  while (total < count) {
    ssize_t n = ::write(handle, bytes + total, count - total);
    if (n > 0) {
      total += static_cast<std::size_t>(n);
      continue;
    }
    if (n == 0) break;
    int error = errno;
    if (error == EINTR) continue;
    if (error == ENOSPC || error == EDQUOT || error == EFBIG) break;
    *bytesWritten = total;
    return DosCodeFromErrno(error, true);
  }
  *bytesWritten = total;
  return dos::kOk;
}

std::uint16_t PosixDosFiles::Seek(Handle handle, std::int64_t offset, SeekMethod method,
                                  std::uint64_t* position) {
  if (!IsFileHandle(handle)) return dos::kInvalidHandle;
  int whence = method == SeekMethod::kFromStart ? SEEK_SET
               : method == SeekMethod::kFromCurrent ? SEEK_CUR
                                                    : SEEK_END;
  off_t result = ::lseek(handle, static_cast<off_t>(offset), whence);
  if (result < 0) return DosCodeFromErrno(errno);
  *position = static_cast<std::uint64_t>(result);
  return dos::kOk;
}

std::uint16_t PosixDosFiles::Sync(Handle handle) {
  if (!IsFileHandle(handle)) return dos::kInvalidHandle;
  if (::fsync(handle) == 0) return dos::kOk;
  // A device that keeps nothing has nothing to make durable.
  if (errno == EINVAL || errno == EROFS) return dos::kOk;
  return DosCodeFromErrno(errno, true);
}

std::uint16_t PosixDosFiles::Close(Handle handle) {
  if (!IsFileHandle(handle)) return dos::kInvalidHandle;
  ForgetLocks(handle);  // the kernel lets them go with the descriptor
  opened_.erase(handle);
  if (::close(handle) == 0 || errno == EINTR) return dos::kOk;  // EINTR: closed anyway
  return DosCodeFromErrno(errno, true);
}

std::uint16_t PosixDosFiles::GetStamp(Handle handle, DosStamp* stamp) {
  if (!IsFileHandle(handle)) return dos::kInvalidHandle;
  struct stat st {};
  if (::fstat(handle, &st) != 0) return DosCodeFromErrno(errno);
  *stamp = StampFromTime(st.st_mtim.tv_sec);
  return dos::kOk;
}

std::uint16_t PosixDosFiles::SetStamp(Handle handle, DosStamp stamp) {
  if (!IsFileHandle(handle)) return dos::kInvalidHandle;
  std::time_t seconds = 0;
  if (!TimeFromStamp(stamp, &seconds)) return dos::kInvalidFunction;
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;  // the access time stays
  times[1].tv_sec = seconds;
  times[1].tv_nsec = 0;
  if (const int error = SetTimesOf(handle, times); error != 0) return DosCodeFromErrno(error, true);
  return dos::kOk;
}

std::uint16_t PosixDosFiles::HoldStampRight(Handle handle) {
  if (!IsFileHandle(handle)) return dos::kInvalidHandle;
  HoldStampRightFor(handle);
  return StampRightHeld() ? dos::kOk : dos::kInvalidFunction;
}

std::uint16_t PosixDosFiles::Find(std::string_view pattern, std::uint8_t attributeMask,
                                  std::vector<FoundFile>* found) {
  found->clear();
  ParsedPath parsed;
  if (std::uint16_t code = ParsePath(system_, pattern, &parsed)) return code;
  if (parsed.components.empty() || parsed.endsWithSeparator) return dos::kPathNotFound;
  std::size_t last = parsed.components.size() - 1;
  std::string_view leaf = parsed.components[last];
  const std::vector<WalkRoot>* roots = parsed.onDrive ? KeptRoots() : nullptr;
  std::string directory;
  if (roots == nullptr) {
    if (std::uint16_t code = WalkDirectories(parsed, last, &directory)) return code;
  }

  if (!HasWildcard(leaf)) {
    // One name: the entry Open would open, whatever its host name.
    Resolved r;
    if (std::uint16_t code = Resolve(system_, pattern, &r, KeptRoots(), &walkedDirectories_)) return code;
    if (const std::vector<WalkRoot>* kept = KeptRoots(); kept != nullptr && r.exists) {
      HostPlace place;
      r.exists = PlaceOf(r, true, kept, &place, &walkedDirectories_) == dos::kOk && StatPlace(place, &r.st) == 0;
    }
    FoundFile file;
    if (r.exists && ToFoundFile(LastComponent(r.host), r.st, attributeMask, &file)) {
      found->push_back(std::move(file));
      return dos::kOk;
    }
    return dos::kNoMoreFiles;
  }

  char wanted[11];
  if (!FcbForm(leaf, wanted)) return dos::kNoMoreFiles;
  DIR* dir = nullptr;
  if (roots != nullptr) {
    // The directory the kept walk reaches, a link off the board not followed.
    ParsedPath up = parsed;
    up.components.resize(last);
    Resolved r;
    if (std::uint16_t code = ResolveWalked(up, *roots, &r, &walkedDirectories_)) return code;
    if (!r.exists) return r.statError == EXDEV ? dos::kAccessDenied : dos::kPathNotFound;
    if (!S_ISDIR(r.st.st_mode)) return dos::kPathNotFound;
    HostPlace place;
    if (std::uint16_t code = PlaceOf(r, true, roots, &place, &walkedDirectories_)) {
      return code == dos::kFileNotFound ? dos::kPathNotFound : code;
    }
    const int fd = ::openat(place.Directory(), place.Name(),
                            O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0 && (dir = ::fdopendir(fd)) == nullptr) ::close(fd);
  } else {
    dir = ::opendir(ListingDir(directory).c_str());
  }
  if (dir == nullptr) {
    int error = errno;
    return (error == ENOENT || error == ENOTDIR) ? dos::kPathNotFound : DosCodeFromErrno(error);
  }
  std::vector<ListedEntry> entries = ListMatching(dir, wanted);
  const int threads = std::min<int>(searchThreads_, static_cast<int>(entries.size() / kEntriesPerThread));
  if (threads > 1 && pool_ == nullptr) pool_ = std::make_unique<WorkerPool>(kMaxSearchThreads - 1);
  StatEntries(::dirfd(dir), attributeMask, roots, threads > 1 ? pool_.get() : nullptr, threads - 1,
              &entries);
  ::closedir(dir);
  ReportInDosOrder(entries, found);
  return found->empty() ? dos::kNoMoreFiles : dos::kOk;
}

std::uint16_t PosixDosFiles::Rename(std::string_view from, std::string_view to) {
  const std::vector<WalkRoot>* roots = KeptRoots();
  Resolved source;
  if (std::uint16_t code = Resolve(system_, from, &source, KeptRoots(), &walkedDirectories_)) return code;
  HostPlace sourcePlace;
  if (std::uint16_t code = PlaceOf(source, false, roots, &sourcePlace, &walkedDirectories_)) return code;
  struct stat st {};
  if (int error = StatPlace(sourcePlace, &st)) return MissingCodeOf(error);
  Resolved target;
  if (std::uint16_t code = Resolve(system_, to, &target, KeptRoots(), &walkedDirectories_)) return code;
  HostPlace targetPlace;
  if (std::uint16_t code = PlaceOf(target, false, roots, &targetPlace, &walkedDirectories_)) return code;
  if (StatPlace(targetPlace, &st) == 0) return dos::kAccessDenied;

  const int fromDir = sourcePlace.Directory(), toDir = targetPlace.Directory();
  const char* fromName = sourcePlace.Name();
  const char* toName = targetPlace.Name();
  std::uint16_t code = dos::kOk;
  RenameChange change(source.directory, target.directory);
  if (::renameat2(fromDir, fromName, toDir, toName, RENAME_NOREPLACE) != 0) {
    int error = errno;
    if (error == EINVAL || error == ENOSYS || error == ENOTSUP) {
      // A file system without the no-replace rename: a second name, then the
      // first one goes; a target that appeared meanwhile makes link fail.
      if (::linkat(fromDir, fromName, toDir, toName, 0) == 0) {
        if (::unlinkat(fromDir, fromName, 0) != 0) {
          error = errno;
          ::unlinkat(toDir, toName, 0);
          code = DosCodeFromErrno(error, true);
        }
      } else if (errno == EEXIST) {
        code = dos::kAccessDenied;
      } else if (StatPlace(targetPlace, &st) == 0) {
        code = dos::kAccessDenied;
      } else if (::renameat(fromDir, fromName, toDir, toName) != 0) {
        code = DosCodeFromErrno(errno, true);
      }
    } else {
      code = (error == EEXIST || error == ENOTEMPTY) ? dos::kAccessDenied
                                                     : DosCodeFromErrno(error, true);
    }
  }
  if (code == dos::kOk) {
    change.Made(LeafOf(source.host), LeafOf(target.host));
    ForgetCreated(from);
  }
  return code;
}

std::uint16_t PosixDosFiles::Replace(std::string_view from, std::string_view to) {
  const std::vector<WalkRoot>* roots = KeptRoots();
  Resolved source;
  if (std::uint16_t code = Resolve(system_, from, &source, KeptRoots(), &walkedDirectories_)) return code;
  HostPlace sourcePlace;
  if (std::uint16_t code = PlaceOf(source, false, roots, &sourcePlace, &walkedDirectories_)) return code;
  struct stat made {};
  if (int error = StatPlace(sourcePlace, &made)) return MissingCodeOf(error);
  if (!S_ISREG(made.st_mode) || !StillCreated(from, made)) return dos::kAccessDenied;

  // The place that takes the new file: the one a rewrite holds (whatever
  // the name holds now is replaced, never followed), or where the walk of
  // `to` ends, a symbolic link followed (the link stays a link).
  Handle heldHandle = kNoHandle;
  const Opened* held = HeldFor(to, &heldHandle);
  HostPlace walked;
  std::optional<std::string> placeDirectory;  // its host text, for the name index
  struct stat old {};
  bool exists = true;
  if (held != nullptr) {
    if (::fstat(heldHandle, &old) != 0) return DosCodeFromErrno(errno);
    placeDirectory = held->directory;
  } else {
    Resolved target;
    if (std::uint16_t code = Resolve(system_, to, &target, KeptRoots(), &walkedDirectories_)) return code;
    if (std::uint16_t code = PlaceOf(target, true, roots, &walked, &walkedDirectories_)) return code;
    const int missing = StatPlace(walked, &old);
    if (missing != 0 && missing != ENOENT) return MissingCodeOf(missing);
    exists = missing == 0;
    if (!walked.ViaLink()) placeDirectory = target.directory;
  }
  const HostPlace& place = held != nullptr ? held->place : walked;
  // Putting a file in place of a read-only one deletes that one: refused as
  // its deletion would be. A device, pipe, socket or directory is never
  // replaced by a file.
  if (exists && (!S_ISREG(old.st_mode) || ReadOnlyMode(old))) return dos::kAccessDenied;
  // A file that another process holds with a write lock is not replaced
  // under it. A read lock or an flock, which anyone who can read the file
  // can take, does not stop it: the reader keeps the old file, the new one
  // takes the name. (A listing is replaced while the run holds it.)
  if (exists && held == nullptr) {
    int fd = ::openat(place.Directory(), place.Name(),
                      O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd >= 0) {
      struct stat st {};
      std::uint16_t conflict =
          ::fstat(fd, &st) == 0 ? SharingConflict(fd, st.st_dev, st.st_ino, false) : dos::kOk;
      ::close(fd);
      if (conflict != dos::kOk) return conflict;
    }
  }
  // The new file is the old one's as far as the BBS's users go before it
  // takes the name.
  if (exists) {
    if (std::uint16_t code = TakeOwnerAndMode(sourcePlace, made, old)) return code;
  }
  std::optional<RenameChange> change;
  std::optional<OwnChange> leaving;
  if (placeDirectory) {
    change.emplace(source.directory, *placeDirectory);
  } else {
    leaving.emplace(source.directory);
  }
  if (::renameat(sourcePlace.Directory(), sourcePlace.Name(), place.Directory(), place.Name()) != 0) {
    return DosCodeFromErrno(errno, true);
  }
  if (change) change->Made(LeafOf(source.host), place.Name());
  if (leaving) leaving->Made(LeafOf(source.host), "");
  ForgetCreated(from);
  std::uint16_t code = SyncDirectory(place.Directory());
  if (code == dos::kOk && !sourcePlace.SameDirectory(place)) {
    code = SyncDirectory(sourcePlace.Directory());
  }
  return code;
}

std::uint16_t PosixDosFiles::Link(std::string_view existing, std::string_view link) {
  const std::vector<WalkRoot>* roots = KeptRoots();
  // The file that gets a second name: the one a rewrite holds, or where the
  // walk of `existing` ends, a symbolic link followed. The second name is
  // made of that entry itself, never through a link.
  Handle heldHandle = kNoHandle;
  const Opened* held = HeldFor(existing, &heldHandle);
  HostPlace walked;
  if (held == nullptr) {
    Resolved source;
    if (std::uint16_t code = Resolve(system_, existing, &source, KeptRoots(), &walkedDirectories_)) return code;
    if (std::uint16_t code = PlaceOf(source, true, roots, &walked, &walkedDirectories_)) return code;
  }
  const HostPlace& sourcePlace = held != nullptr ? held->place : walked;
  struct stat st {};
  if (int error = StatPlace(sourcePlace, &st)) return MissingCodeOf(error);
  if (!S_ISREG(st.st_mode)) return dos::kAccessDenied;
  Resolved target;
  if (std::uint16_t code = Resolve(system_, link, &target, KeptRoots(), &walkedDirectories_)) return code;
  HostPlace targetPlace;
  if (std::uint16_t code = PlaceOf(target, false, roots, &targetPlace, &walkedDirectories_)) return code;
  if (StatPlace(targetPlace, &st) == 0) return dos::kAccessDenied;
  OwnChange change(target.directory);
  if (::linkat(sourcePlace.Directory(), sourcePlace.Name(), targetPlace.Directory(),
               targetPlace.Name(), 0) != 0) {
    return errno == EEXIST ? dos::kAccessDenied : DosCodeFromErrno(errno, true);
  }
  change.Made("", LeafOf(target.host));
  return SyncDirectory(targetPlace.Directory());
}

// A symbolic link is removed as the link it is (its target stays); a
// directory or a read-only file is refused.
std::uint16_t PosixDosFiles::Remove(std::string_view path) {
  Resolved r;
  if (std::uint16_t code = Resolve(system_, path, &r, KeptRoots(), &walkedDirectories_)) return code;
  HostPlace place;
  if (std::uint16_t code = PlaceOf(r, false, KeptRoots(), &place, &walkedDirectories_)) return code;
  struct stat st {};
  if (int error = StatPlace(place, &st)) return MissingCodeOf(error);
  if (S_ISDIR(st.st_mode) || (!S_ISLNK(st.st_mode) && ReadOnlyMode(st))) return dos::kAccessDenied;
  OwnChange change(r.directory);
  if (::unlinkat(place.Directory(), place.Name(), 0) != 0) return DosCodeFromErrno(errno, true);
  change.Made(LeafOf(r.host), "");
  ForgetCreated(path);
  return dos::kOk;
}

std::uint16_t PosixDosFiles::HostPath(std::string_view path, std::string* hostPath) {
  Resolved r;
  if (std::uint16_t code = Resolve(system_, path, &r, KeptRoots(), &walkedDirectories_)) return code;
  *hostPath = r.host;
  return dos::kOk;
}

}  // namespace merix::platform
