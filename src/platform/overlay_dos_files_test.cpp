#include "platform/overlay_dos_files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dos_files_posix.h"
#include "testkit/faulty_dos_files.h"
#include "testkit/fakes.h"

namespace merix::platform {
namespace {

namespace fs = std::filesystem;
using merix::testing::FakeSystem;
using merix::testing::ReadFileBytes;
using merix::testing::TempDir;

// One call (or a short sequence of calls) on the file services; what it
// returns and shows is compared between a real run and a dry run.
struct Step {
  enum Op { kCreate, kCreateNew, kIdentify, kAppend, kOpenWrite, kRead, kStamp, kFind, kRename, kReplace, kLink, kRemove };
  Op op;
  std::string a;
  std::string b;  // second path, or the bytes to write
};

// Packed DOS form: years since 1980 times 512, month times 32, day; then hours times 2048, minutes
// times 32, seconds halved. This gives 10143 and 48970, that is 31 December 1999, 23:58:20.
constexpr DosStamp kNewStamp{(1999 - 1980) * 512 + 12 * 32 + 31, 23 * 2048 + 58 * 32 + 10};

// Runs a step; returns its code and what it showed (contents, listings).
std::string Apply(DosFiles& files, const Step& step) {
  // Stays kNoHandle unless an open or create succeeds, which is how the end of the function knows
  // whether there is anything to close.
  Handle h = kNoHandle;
  std::size_t n = 0;
  std::uint64_t position = 0;
  std::string shown;
  auto readAll = [&] {
    char buffer[7];  // small: reads that span the overlay copy's start
    while (files.Read(h, buffer, sizeof buffer, &n) == dos::kOk && n > 0) shown.append(buffer, n);
  };
  std::uint16_t code = 0;
  switch (step.op) {
    case Step::kCreate:
      code = files.Create(step.a, &h);
      // The count written is not shown here; a short write comes to light when a later step reads
      // the file or lists its size.
      if (code == dos::kOk) code = files.Write(h, step.b.data(), step.b.size(), &n);
      break;
    case Step::kCreateNew:
      code = files.CreateNew(step.a, &h);
      if (code == dos::kOk) code = files.Write(h, step.b.data(), step.b.size(), &n);
      break;
    case Step::kIdentify: {
      FileIdentity identity;
      code = files.IdentifyPath(step.a, &identity);
      // Only the size is shown. The two runs work on different files, so anything that tells one
      // file from another could not be compared.
      if (code == dos::kOk) shown = std::to_string(identity.size);
      break;
    }
    case Step::kAppend:
      code = files.Open(step.a, OpenMode::kReadWrite, &h);
      // The file is read back through the handle that wrote it, so the run must see its own writes
      // before any close. After the first append CALLER holds two lines of 8 bytes, and the 7-byte
      // buffer takes them as 7, 7 and 2, crossing from the old bytes into the new.
      if (code == dos::kOk) code = files.Seek(h, 0, SeekMethod::kFromEnd, &position);
      if (code == dos::kOk) code = files.Write(h, step.b.data(), step.b.size(), &n);
      if (code == dos::kOk) code = files.Seek(h, 0, SeekMethod::kFromStart, &position);
      if (code == dos::kOk) readAll();
      break;
    case Step::kOpenWrite:
      // Nothing is written: the step only asks whether the open is allowed, for a read-only file,
      // a directory or a missing name.
      code = files.Open(step.a, OpenMode::kWrite, &h);
      break;
    case Step::kRead:
      code = files.Open(step.a, OpenMode::kRead, &h);
      if (code == dos::kOk) readAll();
      break;
    case Step::kStamp: {
      // Dated through a read handle halfway through reading it.
      code = files.Open(step.a, OpenMode::kRead, &h);
      // Moves the position to 3 before the date is set. SetStamp may switch the handle to an
      // overlay copy, and the position must survive that: for MERIX.CFG the text shown afterwards
      // has to begin with the blank after "PCB".
      char first[3];
      if (code == dos::kOk) code = files.Read(h, first, sizeof first, &n);
      if (code == dos::kOk) code = files.SetStamp(h, kNewStamp);
      DosStamp stamp;
      if (code == dos::kOk) code = files.GetStamp(h, &stamp);
      if (code == dos::kOk) {
        // The stamp can be compared between the runs because it is a fixed value; dates taken from
        // the clock could differ.
        shown = std::to_string(stamp.date) + "/" + std::to_string(stamp.time) + ":";
        readAll();
      }
      break;
    }
    case Step::kFind: {
      std::vector<FoundFile> found;
      code = files.Find(step.a, 0x37, &found);
      // The entries are joined in the order Find returned them, so the overlay must also merge its
      // own files into the listing in the order a real search gives.
      for (const FoundFile& f : found) {
        shown += f.name + " " + std::to_string(f.size) + " " + std::to_string(f.attributes) + ";";
      }
      break;
    }
    case Step::kRename:
      code = files.Rename(step.a, step.b);
      break;
    case Step::kReplace:
      code = files.Replace(step.a, step.b);
      break;
    case Step::kLink:
      code = files.Link(step.a, step.b);
      break;
    case Step::kRemove:
      code = files.Remove(step.a);
      break;
  }
  if (h != kNoHandle) files.Close(h);
  // Code and text form one string, so a step that fails must fail with the same DOS code in both
  // runs, not merely fail.
  return std::to_string(code) + " " + shown;
}

// The tree below a directory: relative path -> contents, or "<dir>".
std::map<std::string, std::string> Tree(const fs::path& root) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    std::string name = fs::relative(entry.path(), root).string();
    // The link test must come first: is_directory and the read both follow a link, so PCB/LIST
    // would otherwise look like a copy of LIST.REA, and a link replaced by a plain file would go
    // unnoticed.
    tree[name] = entry.is_symlink()     ? "<link to " + fs::read_symlink(entry.path()).string() + ">"
                 : entry.is_directory() ? "<dir>"
                                        : ReadFileBytes(entry.path());
  }
  return tree;
}

// Modification times in nanoseconds, by relative path.
std::map<std::string, long long> Times(const fs::path& root) {
  std::map<std::string, long long> times;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    // lstat takes the time of a link itself, not that of the file it points to.
    struct stat st {};
    ::lstat(entry.path().c_str(), &st);
    times[fs::relative(entry.path(), root).string()] =
        st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
  }
  return times;
}

// The same small BBS twice: one for the real run, one under the overlay.
class OverlayTest : public ::testing::Test {
 protected:
  OverlayTest() {
    for (const TempDir* dir : {&real, &dry}) {
      dir->Write("PCB/dir1", "OLD LISTING\r\n\x1A");
      dir->Write("PCB/CALLER", "line 1\r\n");
      dir->Write("PCB/MERIX.CFG", "PCB C:\\PCB\\PCBOARD.DAT\r\n");
      dir->Write("PCB/LOCKED", "read-only\r\n");
      // Set after the write, which needs the file writable. The read-only bit is what the steps on
      // LOCKED run into.
      fs::permissions(dir->path() / "PCB/LOCKED", fs::perms::owner_read);
      fs::create_directories(dir->path() / "PCB/SUB");
      dir->Write("PCB/LIST.REA", "listing\r\n");
      // The target is relative, so each tree's link leads to its own LIST.REA.
      fs::create_symlink("LIST.REA", dir->path() / "PCB/LIST");
      for (const auto& entry : fs::recursive_directory_iterator(dir->path())) {
        // Done in a second pass, once the tree is complete, since making a file also changes the
        // time of its directory. One old date for all entries makes any later touch visible in
        // Times.
        struct timespec times[2] = {{738000000, 0}, {738000000, 0}};  // May 1993
        ::utimensat(AT_FDCWD, entry.path().c_str(), times, AT_SYMLINK_NOFOLLOW);
      }
    }
    // The same DOS path reaches a different host directory in each run, so one list of steps
    // serves both.
    realSystem.env["MERIX_DRIVE_C"] = real.str();
    drySystem.env["MERIX_DRIVE_C"] = dry.str();
  }

  std::unique_ptr<OverlayDosFiles> MakeOverlay(DosFiles& inner) {
    std::uint16_t code = 0;
    auto overlay = OverlayDosFiles::Make(inner, overlayParent.str(), &code);
    EXPECT_EQ(code, dos::kOk);
    return overlay;
  }
  // The directory the overlay keeps its files in: the one entry of the
  // parent it was made in.
  std::string OverlayDirectory() const {
    const std::vector<fs::path> entries{fs::directory_iterator(overlayParent.path()),
                                        fs::directory_iterator()};
    EXPECT_EQ(entries.size(), 1u);
    return entries.empty() ? std::string() : entries.front().string();
  }

  // Members are built in this order: the directories and systems must exist before the services
  // that refer to them.
  TempDir real, dry, overlayParent;
  FakeSystem realSystem, drySystem;
  PosixDosFiles realFiles{realSystem}, dryInner{drySystem};
};

TEST_F(OverlayTest, DryRunSeesWhatARealRunWouldAndChangesNothing) {
  // The order matters. TEMP.DAT, for example, is refused the name CALLER, becomes MERIX.DAT, and
  // must then be missing under its old name; its failed rename to OTHER leaves that name free for
  // the later kCreateNew.
  const std::vector<Step> steps = {
      // A DIR file rewritten the way the run does it: temp file, backup
      // as a second name, the copy put in its place.
      {Step::kCreate, "C:\\PCB\\DIR1.$$$", "NEW LISTING\r\n"},
      {Step::kLink, "C:\\PCB\\DIR1", "C:\\PCB\\DIR1.BAK"},
      {Step::kLink, "C:\\PCB\\DIR1", "C:\\PCB\\dir1.bak"},  // exists, in another case
      {Step::kReplace, "C:\\PCB\\DIR1.$$$", "C:\\PCB\\DIR1"},
      {Step::kRead, "C:\\PCB\\DIR1", ""},
      {Step::kRead, "C:\\PCB\\DIR1.BAK", ""},
      {Step::kRead, "C:\\PCB\\DIR1.$$$", ""},
      // Appending, dating through a read handle.
      {Step::kAppend, "C:\\PCB\\CALLER", "line 2\r\n"},
      {Step::kAppend, "C:\\PCB\\CALLER", "line 3\r\n"},
      {Step::kStamp, "C:\\PCB\\MERIX.CFG", ""},
      {Step::kStamp, "C:\\PCB\\DIR1", ""},
      // Renames never replace; a renamed or removed name is gone.
      {Step::kCreate, "C:\\PCB\\TEMP.DAT", "records"},
      {Step::kRename, "C:\\PCB\\TEMP.DAT", "C:\\PCB\\CALLER"},
      {Step::kRename, "C:\\PCB\\TEMP.DAT", "C:\\PCB\\MERIX.DAT"},
      {Step::kRead, "C:\\PCB\\TEMP.DAT", ""},
      {Step::kRename, "C:\\PCB\\TEMP.DAT", "C:\\PCB\\OTHER"},
      {Step::kRemove, "C:\\PCB\\MERIX.DAT", ""},
      {Step::kRemove, "C:\\PCB\\MERIX.DAT", ""},
      {Step::kCreate, "C:\\PCB\\MERIX.DAT", "again"},
      {Step::kCreate, "C:\\PCB\\MERIX.DAT", "truncated"},
      // What read-only files, directories and missing paths refuse.
      {Step::kOpenWrite, "C:\\PCB\\LOCKED", ""},
      {Step::kCreate, "C:\\PCB\\LOCKED", "x"},
      {Step::kRemove, "C:\\PCB\\LOCKED", ""},
      {Step::kRemove, "C:\\PCB\\SUB", ""},
      {Step::kCreate, "C:\\PCB\\SUB", "x"},
      {Step::kOpenWrite, "C:\\PCB\\SUB", ""},
      {Step::kCreate, "C:\\PCB\\NODIR\\X", "x"},
      {Step::kOpenWrite, "C:\\PCB\\NONE", ""},
      {Step::kRemove, "C:\\PCB\\NONE", ""},
      {Step::kRename, "C:\\PCB\\NONE", "C:\\PCB\\X"},
      {Step::kLink, "C:\\PCB\\NODIR\\NONE", "C:\\PCB\\X"},
      // A real file renamed, then its old name taken by a new file.
      {Step::kRename, "C:\\PCB\\LOCKED", "C:\\PCB\\LOCKED.OLD"},
      {Step::kRead, "C:\\PCB\\LOCKED.OLD", ""},
      {Step::kRemove, "C:\\PCB\\LOCKED.OLD", ""},
      {Step::kCreate, "C:\\PCB\\LOCKED", "new"},
      // Made only when new; a listing that is a link stays one.
      {Step::kCreateNew, "C:\\PCB\\CALLER", "x"},
      {Step::kCreateNew, "C:\\PCB\\OTHER", "x"},
      {Step::kCreateNew, "C:\\PCB\\FRESH", "fresh"},
      {Step::kIdentify, "C:\\PCB\\FRESH", ""},
      {Step::kIdentify, "C:\\PCB\\TEMP.DAT", ""},
      {Step::kIdentify, "C:\\PCB\\CALLER", ""},
      {Step::kCreate, "C:\\PCB\\LIST.$$$", "new listing\r\n"},
      {Step::kReplace, "C:\\PCB\\LIST.$$$", "C:\\PCB\\LIST"},
      {Step::kRead, "C:\\PCB\\LIST", ""},
      {Step::kRead, "C:\\PCB\\LIST.REA", ""},
      // The directory as a search shows it.
      {Step::kFind, "C:\\PCB\\*.*", ""},
      {Step::kFind, "C:\\PCB\\DIR1.*", ""},
      {Step::kFind, "C:\\PCB\\merix.dat", ""},
      {Step::kFind, "C:\\PCB\\TEMP.DAT", ""},
      {Step::kFind, "C:\\PCB\\NODIR\\*.*", ""},
  };
  // All snapshots are taken before the first step, because the real tree changes as the steps run.
  const auto dryTreeBefore = Tree(dry.path());
  const auto dryTimesBefore = Times(dry.path());
  const auto original = Tree(real.path());
  auto overlay = MakeOverlay(dryInner);
  for (const Step& step : steps) {
    SCOPED_TRACE("step " + std::to_string(&step - steps.data()) + ": " + step.a + " " + step.b);
    EXPECT_EQ(Apply(*overlay, step), Apply(realFiles, step));
  }
  EXPECT_EQ(Tree(dry.path()), dryTreeBefore);
  // Times catch what contents cannot: a file rewritten with the same bytes, or a temp file made
  // and removed again, which would change the time of PCB.
  EXPECT_EQ(Times(dry.path()), dryTimesBefore);

  // Changes() names what the real run changed, each as it changed.
  std::map<std::string, std::string> expected;  // relative path -> kind
  const auto after = Tree(real.path());
  for (const auto& [name, bytes] : after) {
    auto it = original.find(name);
    if (it == original.end()) {
      // Names are judged by the state at the end, not by the steps between. LOCKED is renamed,
      // removed and created anew, so it counts as rewritten.
      expected[name] = "created";
    } else if (it->second != bytes) {
      expected[name] = "rewritten";
    }
  }
  for (const auto& [name, bytes] : original) {
    if (!after.count(name)) expected[name] = "deleted";
  }
  // Tree does not hold dates, so this one is entered by hand. DIR1 was dated too, but its contents
  // also differ and it stays "rewritten".
  expected["PCB/MERIX.CFG"] = "re-stamped";
  std::map<std::string, std::string> reported;
  const std::string root = dry.str() + "/";
  // Indexed by the value of FileChange::Kind, so the order must follow that enum.
  const char* kinds[] = {"created", "rewritten", "renamed", "deleted", "re-stamped"};
  for (const FileChange& change : overlay->Changes()) {
    // Checks that the path begins with the root; the substr below cuts off that many characters
    // and would give a wrong name otherwise.
    ASSERT_EQ(change.path.rfind(root, 0), 0u) << change.path;
    reported[change.path.substr(root.size())] = kinds[static_cast<int>(change.kind)];
    if (change.kind == FileChange::Kind::kRewritten) {
      EXPECT_EQ(change.after, ReadFileBytes(real.path() / change.path.substr(root.size())));
    }
  }
  EXPECT_EQ(reported, expected);
}

TEST_F(OverlayTest, ChangesTellRenamesCopiesAndDates) {
  auto overlay = MakeOverlay(dryInner);
  Apply(*overlay, {Step::kRename, "C:\\PCB\\CALLER", "C:\\PCB\\CALLER.OLD"});
  Apply(*overlay, {Step::kLink, "C:\\PCB\\MERIX.CFG", "C:\\PCB\\MERIX.BAK"});
  Apply(*overlay, {Step::kStamp, "C:\\PCB\\DIR1", ""});
  Apply(*overlay, {Step::kCreate, "C:\\PCB\\DIR1.$$$", "gone again"});
  Apply(*overlay, {Step::kRemove, "C:\\PCB\\DIR1.$$$", ""});
  std::vector<FileChange> changes = overlay->Changes();
  // Five steps leave three changes: the rename is one entry under the old name, not a deletion and
  // a creation, and the temp file made and removed is left out. Byte order puts "dir1" last, as
  // small letters follow capitals.
  ASSERT_EQ(changes.size(), 3u);
  const std::string pcb = dry.str() + "/PCB/";
  EXPECT_EQ(changes[0].path, pcb + "CALLER");
  EXPECT_EQ(changes[0].kind, FileChange::Kind::kRenamed);
  EXPECT_EQ(changes[0].renamedTo, pcb + "CALLER.OLD");
  EXPECT_EQ(changes[1].path, pcb + "MERIX.BAK");
  EXPECT_EQ(changes[1].kind, FileChange::Kind::kCreated);
  EXPECT_EQ(changes[1].copyOf, pcb + "MERIX.CFG");
  EXPECT_EQ(changes[2].path, pcb + "dir1");  // the host spelling
  EXPECT_EQ(changes[2].kind, FileChange::Kind::kRestamped);
  EXPECT_EQ(changes[2].stampAfter.date, kNewStamp.date);
  EXPECT_EQ(changes[2].stampAfter.time, kNewStamp.time);
  EXPECT_NE(changes[2].stampBefore.date, kNewStamp.date);
}

// Files the run says it kept as they are: listed as unchanged in the order
// the run first named them, once each, by their host spelling and through a
// link at the file it leads to; one the run changed after all keeps its
// change, and one that is not there is no entry.
TEST_F(OverlayTest, FilesKeptAsTheyAreAreUnchangedUnlessTheRunChangedThem) {
  auto overlay = MakeOverlay(dryInner);
  Apply(*overlay, {Step::kRead, "C:\\PCB\\LIST", ""});
  Apply(*overlay, {Step::kRead, "C:\\PCB\\DIR1", ""});
  Apply(*overlay, {Step::kCreate, "C:\\PCB\\DIR1.$$$", "OLD LISTING\r\n\x1A"});
  Apply(*overlay, {Step::kRemove, "C:\\PCB\\DIR1.$$$", ""});
  Apply(*overlay, {Step::kAppend, "C:\\PCB\\CALLER", "line 2\r\n"});
  std::vector<FileChange> changes = overlay->Changes(
      {"C:\\PCB\\DIR1", "C:\\PCB\\CALLER", "C:\\PCB\\dir1", "C:\\PCB\\LIST", "C:\\PCB\\NONE"});
  const std::string pcb = dry.str() + "/PCB/";
  std::vector<std::string> listed;
  for (const FileChange& c : changes) {
    listed.push_back(c.path.substr(pcb.size()) + " " +
                     (c.kind == FileChange::Kind::kUnchanged ? "unchanged" : "changed") + " " +
                     c.dosPath);
  }
  EXPECT_EQ(listed, (std::vector<std::string>{"LIST.REA unchanged C:\\PCB\\LIST",
                                              "dir1 unchanged C:\\PCB\\DIR1",
                                              "CALLER changed C:\\PCB\\CALLER"}));
  EXPECT_EQ(Tree(real.path()), Tree(dry.path())) << "nothing changed on disk";
}

TEST_F(OverlayTest, OverlayDirectoryGoesWithTheObject) {
  std::string directory;
  {
    auto overlay = MakeOverlay(dryInner);
    directory = OverlayDirectory();
    EXPECT_EQ(fs::path(directory).filename().string().rfind("merix-dry-run.", 0), 0u) << directory;
    Apply(*overlay, {Step::kCreate, "C:\\PCB\\A", "a"});
    Apply(*overlay, {Step::kAppend, "C:\\PCB\\CALLER", "b"});
    Handle open = kNoHandle;  // a handle the run never closed
    ASSERT_EQ(overlay->Create("C:\\PCB\\B", &open), dos::kOk);
    EXPECT_EQ(std::distance(fs::directory_iterator(directory), fs::directory_iterator()), 3);
  }
  EXPECT_FALSE(fs::exists(directory));
  EXPECT_TRUE(fs::is_empty(overlayParent.path()));

  std::uint16_t code = 0;
  EXPECT_EQ(OverlayDosFiles::Make(dryInner, overlayParent.str() + "/none", &code), nullptr);
  EXPECT_NE(code, dos::kOk);
}

TEST_F(OverlayTest, FailuresInTheOverlayReachTheRunAsOnRealFiles) {
  testing::FaultyDosFiles faulty(dryInner);
  auto overlay = MakeOverlay(faulty);
  // A full disk where the overlay keeps its files: a short count.
  faulty.FailOperation(DosOperation::kWrite, 0, 0, -1, OverlayDirectory());
  Handle h = kNoHandle;
  ASSERT_EQ(overlay->Create("C:\\PCB\\NEW", &h), dos::kOk);
  std::size_t n = 0;
  EXPECT_EQ(overlay->Write(h, "0123456789", 10, &n), dos::kOk);
  EXPECT_LT(n, 10u);
  overlay->Close(h);
  // A file that cannot be copied in cannot be opened for writing.
  faulty.FailOperation(DosOperation::kCreate, dos::kAccessDenied, 0, -1, OverlayDirectory());
  EXPECT_EQ(overlay->Open("C:\\PCB\\CALLER", OpenMode::kWrite, &h), dos::kAccessDenied);
  EXPECT_EQ(ReadFileBytes(dry.path() / "PCB/CALLER"), "line 1\r\n");
}

}  // namespace
}  // namespace merix::platform
