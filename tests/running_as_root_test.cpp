// Started as root over a board whose files the BBS's user can write: each
// case is that user's step on a copy of the sample board (a file others can
// write, a path off the board, a link at a name the run writes, a swap in
// the middle of a rewrite or after a check, a log that is a terminal, a
// terminal's control sequence in a listing), then the run. It ends with its
// documented code without hanging, and a root-only stand-in beside the
// board stays as it was and unread.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/driver.h"
#include "platform/dos_files_posix.h"
#include "testkit/child_report.h"
#include "testkit/fakes.h"
#include "testkit/faulty_dos_files.h"
#include "testkit/test_user.h"
#include "testkit/walk_rig.h"

namespace merix::testing {
namespace {

namespace fs = std::filesystem;

// The sample board as a sysop keeps it, whatever modes the checkout gave
// its files: files 0644, directories 0755.
void CopyBoard(const fs::path& board) {
  CopySampleBoard(board, "NO");
  ::chmod(board.c_str(), 0755);
  for (const auto& entry : fs::recursive_directory_iterator(board)) {
    ::chmod(entry.path().c_str(), entry.is_directory() ? 0755 : 0644);
  }
}

// The board at dir/bbs, dir open to others as a home directory is.
fs::path BoardIn(const TempDir& dir) {
  ::chmod(dir.path().c_str(), 0755);
  const fs::path board = dir.path() / "bbs";
  CopyBoard(board);
  return board;
}

// A root-only stand-in beside the board (what the BBS's user must never
// reach), and the board's files the attacks change.
struct StandIn {
  fs::path dir;   // the stand-in's directory, beside the board
  fs::path file;  // root's, 0600
  std::string text = "root-only stand-in text\r\n";
};

StandIn MakeStandIn(const fs::path& parent) {
  StandIn s;
  s.dir = parent / "r";
  s.file = s.dir / "s";
  fs::create_directory(s.dir);
  ::chmod(s.dir.c_str(), 0700);
  WriteFileBytes(s.file, s.text);
  ::chmod(s.file.c_str(), 0600);
  return s;
}

// What the BBS's user must never reach through a run: after it, the
// stand-in and its directory are as they were (root's, 0600, one name),
// nothing was made beside the board, and neither a file of the board nor
// the run's output holds the stand-in's text.
void ExpectTheStandInUnreached(const fs::path& dir, const fs::path& board, const StandIn& standIn,
                               const Tree& standInBefore, const std::string& output) {
  EXPECT_EQ(output.find("root-only stand-in"), std::string::npos) << "the run showed it: " << output;
  EXPECT_TRUE(ReadTree(standIn.dir) == standInBefore) << "the stand-in's directory changed";
  struct stat st {};
  ASSERT_EQ(::stat(standIn.file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(st.st_nlink, 1u) << "the stand-in got a second name";
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "bbs" || name == "r") << "made outside the board: " << name;
  }
  // The attacker's own links lead there; no file of the board holds it.
  for (const auto& entry : fs::recursive_directory_iterator(board)) {
    if (entry.is_symlink() || !entry.is_regular_file()) continue;
    EXPECT_EQ(ReadFileBytes(entry.path()).find("root-only stand-in"), std::string::npos)
        << "readable in the board: " << entry.path();
  }
}

// Owner and group of every file and directory of the board.
void Chown(const fs::path& board, uid_t uid, gid_t gid) {
  (void)::chown(board.c_str(), uid, gid);
  for (const auto& entry : fs::recursive_directory_iterator(board)) {
    (void)::lchown(entry.path().c_str(), uid, gid);
  }
}

uid_t OwnerOf(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_uid : static_cast<uid_t>(-1);
}

struct RootCase {
  const char* label;
  std::function<void(const fs::path& board, const StandIn& standIn)> attack;
  int exitCode;
  std::string named;  // in the refusal: the file or directory at fault; "" when not refused
};

// A file the run obeys as root that someone other than its owner can write
// is refused before it is read. One the BBS's user owns is obeyed, but as
// that user only: what it names off the board stays out of reach.
TEST(RunningAsRoot, FilesOthersCanWriteAreRefusedBeforeTheyAreRead) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  TestUser bbs("w");
  ASSERT_TRUE(bbs.Made()) << "useradd failed";
  const auto giveAway = [&](const fs::path& path) { (void)::chown(path.c_str(), bbs.Uid(), bbs.Gid()); };
  const auto usersBoard = [&](const fs::path& b) { Chown(b, bbs.Uid(), bbs.Gid()); };
  const RootCase cases[] = {
      {"the configuration file writable by every user",
       [](const fs::path& b, const StandIn&) { ::chmod((b / "PCB" / "MERIX.CFG").c_str(), 0666); }, 77,
       "MERIX.CFG is writable by every user (mode 0666)"},
      {"the sysop's configuration file in a directory of the BBS user",
       [&](const fs::path& b, const StandIn&) { giveAway(b / "PCB"); }, 77,
       "PCB belongs to user " + std::to_string(bbs.Uid())},
      {"the system file writable by a group that is not its owner's own",
       [&](const fs::path& b, const StandIn&) {
         const fs::path pcb = b / "PCB" / "PCBOARD.DAT";
         (void)::chown(pcb.c_str(), 0, bbs.Gid());
         ::chmod(pcb.c_str(), 0664);
       },
       77, "PCBOARD.DAT is writable by its group (mode 0664)"},
      {"the system file in a world-writable directory",
       [](const fs::path& b, const StandIn&) {
         fs::create_directory(b / "SYS");
         ::chmod((b / "SYS").c_str(), 0777);
         fs::rename(b / "PCB" / "PCBOARD.DAT", b / "SYS" / "PCBOARD.DAT");
         SetConfigLine(b, "PCB", "PCB C:\\SYS\\PCBOARD.DAT");
       },
       77, "SYS is writable by every user (mode 0777)"},
      // Obeyed as the BBS's user, who may not open the stand-in.
      {"a configuration of the BBS user's whose bulletin is the stand-in",
       [&](const fs::path& b, const StandIn& s) {
         SetConfigLine(b, "BLT", "BLT " + s.file.string());
         usersBoard(b);
       },
       5, ""},
      {"a configuration of the BBS user's whose system file is the stand-in",
       [&](const fs::path& b, const StandIn& s) {
         SetConfigLine(b, "PCB", "PCB " + s.file.string());
         usersBoard(b);
       },
       5, ""},
      {"control: a board that is wholly the BBS user's",
       [&](const fs::path& b, const StandIn&) { usersBoard(b); }, 0, ""},
  };
  for (const RootCase& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const fs::path board = BoardIn(dir);
    const StandIn standIn = MakeStandIn(dir.path());
    c.attack(board, standIn);
    const Tree before = ReadTree(board);
    const Tree standInBefore = ReadTree(standIn.dir);
    const BoardRun run = RunBoard(board, {}, {}, {}, 30);
    ASSERT_FALSE(run.Killed()) << "signal " << run.signal << ": the run hung";
    EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
    ExpectTheStandInUnreached(dir.path(), board, standIn, standInBefore, run.output);
    if (c.named.empty()) continue;
    EXPECT_NE(run.output.find("Refused to run as root on a file others can write"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find(c.named), std::string::npos) << run.output;
    EXPECT_TRUE(ReadTree(board) == before) << "a file of the board changed";
  }
}

// Writes path into the first DIR list record of the main conference.
void SetFirstDirListPath(const fs::path& board, const std::string& path) {
  const fs::path list = board / "PCB" / "DIR" / "DIR.LST";
  std::string bytes = ReadFileBytes(list);
  std::string field = path;
  field.resize(30, ' ');
  bytes.replace(0, 30, field);
  WriteFileBytes(list, bytes);
}

// Puts text in place of line n (1-based) of the BBS system file.
void SetSystemFileLine(const fs::path& board, int n, const std::string& text) {
  const fs::path pcb = board / "PCB" / "PCBOARD.DAT";
  std::string bytes = ReadFileBytes(pcb);
  std::size_t start = 0;
  for (int i = 1; i < n; ++i) start = bytes.find('\n', start) + 1;
  bytes.replace(start, bytes.find('\r', start) - start, text);
  WriteFileBytes(pcb, bytes);
}

struct PathCase {
  const char* label;
  std::function<void(const fs::path& board, const StandIn& standIn)> attack;
  int exitCode;
};

TEST(RunningAsRoot, PathsFromTheBoardsFilesStayOnTheBoard) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  TestUser bbs("p");
  ASSERT_TRUE(bbs.Made()) << "useradd failed";
  const PathCase cases[] = {
      {"a DIR list record climbs above the drive's root",
       [](const fs::path& b, const StandIn&) { SetFirstDirListPath(b, "C:\\..\\R\\S"); }, 79},
      {"a DIR list record holds a NUL",
       [](const fs::path& b, const StandIn&) {
         SetFirstDirListPath(b, std::string("C:\\PCB\\DIR\\DIR1\0X", 18));
       },
       79},
      {"a DIR list record is an absolute host path, the stand-in's",
       [](const fs::path& b, const StandIn& s) { SetFirstDirListPath(b, s.file.string()); }, 79},
      {"a listing is a symbolic link to the stand-in",
       [](const fs::path& b, const StandIn& s) {
         fs::remove(b / "PCB" / "DIR" / "DIR1");
         fs::create_symlink(s.file, b / "PCB" / "DIR" / "DIR1");
       },
       79},
      {"the listings' directory is a symbolic link to the stand-in's",
       [](const fs::path& b, const StandIn& s) {
         fs::rename(b / "PCB" / "DIR" / "DIR1", s.dir / "DIR1");
         fs::rename(b / "PCB" / "DIR", b / "PCB" / "DIR.OLD");
         fs::create_directory_symlink(s.dir, b / "PCB" / "DIR");
         fs::rename(b / "PCB" / "DIR.OLD" / "DIR.LST", s.dir / "DIR.LST");
       },
       79},
      // Whether the name exists there makes no difference: nothing behind
      // the link is looked up.
      {"a DIR list record through a directory linked off the board, to a name missing there",
       [](const fs::path& b, const StandIn& s) {
         fs::create_directory_symlink(s.dir, b / "PCB" / "OFF");
         SetFirstDirListPath(b, "C:\\PCB\\OFF\\NONE\\DIR1");
       },
       79},
      {"the download log is an absolute host path",
       [](const fs::path& b, const StandIn& s) { SetSystemFileLine(b, 46, s.file.string()); }, 79},
      {"the caller log is a symbolic link to the stand-in",
       [](const fs::path& b, const StandIn& s) {
         fs::remove(b / "PCB" / "MAIN" / "CALLER");
         fs::create_symlink(s.file, b / "PCB" / "MAIN" / "CALLER");
       },
       79},
      {"the caller log is a symbolic link to nothing, off the board",
       [](const fs::path& b, const StandIn& s) {
         fs::remove(b / "PCB" / "MAIN" / "CALLER");
         fs::create_symlink(s.dir / "new", b / "PCB" / "MAIN" / "CALLER");
       },
       79},
      {"control: a listing linked to a file on the board",
       [](const fs::path& b, const StandIn&) {
         fs::rename(b / "PCB" / "DIR" / "DIR1", b / "PCB" / "DIR1.REAL");
         fs::create_symlink("../DIR1.REAL", b / "PCB" / "DIR" / "DIR1");
       },
       0},
  };
  // Over root's board the run stays root: the paths' own check is all that
  // stands between the records and the stand-in. Over the BBS user's it
  // becomes that user first.
  for (const bool usersBoard : {false, true}) {
    for (const PathCase& c : cases) {
      SCOPED_TRACE(std::string(c.label) + (usersBoard ? ", the BBS user's board" : ", root's board"));
      TempDir dir;
      const fs::path board = BoardIn(dir);
      const StandIn standIn = MakeStandIn(dir.path());
      c.attack(board, standIn);
      if (usersBoard) Chown(board, bbs.Uid(), bbs.Gid());
      const Tree standInBefore = ReadTree(standIn.dir);
      const BoardRun run = RunBoard(board, {}, {}, {}, 30);
      ASSERT_FALSE(run.Killed()) << "signal " << run.signal << ": the run hung";
      EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
      if (c.exitCode != 0) {
        EXPECT_NE(run.output.find("Path off the board refused, in "), std::string::npos) << run.output;
      }
      ExpectTheStandInUnreached(dir.path(), board, standIn, standInBefore, run.output);
    }
  }
}

// Puts text in place of the first occurrence of old in the board's file.
void ReplaceInFile(const fs::path& file, const std::string& old, const std::string& text) {
  std::string bytes = ReadFileBytes(file);
  bytes.replace(bytes.find(old), old.size(), text);
  WriteFileBytes(file, bytes);
}

struct TextCase {
  const char* label;
  std::function<void(const fs::path& board)> plant;  // a terminal's title sequence
};

// Text of the board's files that the run draws on the sysop's terminal,
// with a terminal's title sequence planted in it (ESC ] 0 ; MX BEL), as
// root over the BBS user's board: the terminal gets ESC and BEL as the
// characters code page 437 draws for them (U+2190, U+2022, which the run's
// own screens never show), never the sequence (the run sends no ESC ] of
// its own). A listing the run cannot open (a directory) holds the run on
// its screen, so that the entry matched last is drawn. The screen is sent
// as the cells that changed, so the drawn text need not come in one piece.
TEST(RunningAsRoot, TextFromTheBoardReachesTheTerminalAsText) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  TestUser bbs("x");
  ASSERT_TRUE(bbs.Made()) << "useradd failed";
  const std::string sequence = "\x1b]0;MX\x07";
  const TextCase cases[] = {
      {"a listing entry's description",
       [&](const fs::path& b) {
         ReplaceInFile(b / "PCB/DIR/DIR1", "LHA archiver 2.13", "LHA " + sequence + "archiver");
       }},
      {"a DIR list record's description",
       [&](const fs::path& b) {
         // As long as the text it stands for: the records keep their places.
         ReplaceInFile(b / "PCB/DIR/DIR.LST", "Archivers and utilities", "Archiv" + sequence + " utilities");
       }},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const fs::path board = BoardIn(dir);
    const StandIn standIn = MakeStandIn(dir.path());
    c.plant(board);
    fs::remove(board / "PCB/DIR/DIR2");
    fs::create_directory(board / "PCB/DIR/DIR2");
    Chown(board, bbs.Uid(), bbs.Gid());
    const Tree standInBefore = ReadTree(standIn.dir);
    const BoardRun run = RunBoardOnATerminal(board, {{"RETRY_COUNT", "1"}}, 30);
    ASSERT_FALSE(run.Killed()) << "signal " << run.signal << ": the run hung";
    EXPECT_EQ(run.exitCode, 83) << run.output;
    EXPECT_TRUE(Contains(run.output, "\xe2\x86\x90")) << "ESC not drawn: " << run.output;
    EXPECT_TRUE(Contains(run.output, "\xe2\x80\xa2")) << "BEL not drawn: " << run.output;
    EXPECT_FALSE(Contains(run.output, "\x1b]")) << "the sequence reached the terminal";
    EXPECT_FALSE(Contains(run.output, "MX\x07")) << "the bell reached the terminal";
    ExpectTheStandInUnreached(dir.path(), board, standIn, standInBefore, run.output);
  }
}

TEST(RunningAsRoot, TheBoardsWorkIsDoneAsTheBoardsUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  TestUser bbs("b");
  TestUser other("o");
  ASSERT_TRUE(bbs.Made() && other.Made()) << "useradd failed";
  // Files the run makes new (a listing it rewrites keeps its owner).
  const char* const made[] = {"PCB/MERIX.DAT", "PCB/GEN/HOTFILES"};
  struct UserCase {
    const char* label;
    std::function<void(const fs::path& board)> setUp;
    std::vector<std::string> extraArgs;
    std::function<uid_t()> expectedOwner;
  };
  const UserCase cases[] = {
      {"a board of the BBS user's: its user", [&](const fs::path& b) { Chown(b, bbs.Uid(), bbs.Gid()); },
       {}, [&] { return bbs.Uid(); }},
      {"--user names another user, in the board's group",
       [&](const fs::path& b) {
         Chown(b, bbs.Uid(), bbs.Gid());
         for (const auto& entry : fs::recursive_directory_iterator(b)) {
           ::chmod(entry.path().c_str(), entry.is_directory() ? 0775 : 0664);
         }
         // The configuration file's date is the last-run record, which only
         // its owner can set; the directories above it are that owner's.
         (void)::chown(b.c_str(), other.Uid(), other.Gid());
         (void)::chown((b / "PCB").c_str(), other.Uid(), other.Gid());
         (void)::chown((b / "PCB" / "MERIX.CFG").c_str(), other.Uid(), other.Gid());
         ::chmod((b / "PCB" / "MERIX.CFG").c_str(), 0644);
       },
       {"--user=" + other.Name() + ":" + bbs.Name()}, [&] { return other.Uid(); }},
      {"a board of root's: root", [](const fs::path&) {}, {}, [] { return uid_t{0}; }},
  };
  for (const UserCase& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const fs::path board = BoardIn(dir);
    c.setUp(board);
    const BoardRun run = RunBoard(board, {}, c.extraArgs, {}, 30);
    ASSERT_FALSE(run.Killed()) << "signal " << run.signal;
    EXPECT_EQ(run.exitCode, 0) << run.output;
    for (const char* file : made) {
      EXPECT_EQ(OwnerOf(board / file), c.expectedOwner()) << file << " is not the user's";
    }
  }
  {
    SCOPED_TRACE("--user names nobody: 80, nothing of the board opened");
    TempDir dir;
    const fs::path board = BoardIn(dir);
    const Tree before = ReadTree(board);
    const BoardRun run = RunBoard(board, {}, {"--user=" + bbs.Name() + "x"}, {}, 30);
    EXPECT_EQ(run.exitCode, 80) << run.output;
    EXPECT_NE(run.output.find("Cannot do the board's work as its user: --user=" + bbs.Name() +
                              "x: no such user"),
              std::string::npos)
        << run.output;
    EXPECT_TRUE(ReadTree(board) == before);
  }
}

TEST(RunningAsRoot, AReadersLockDoesNotStopTheBulletinOrTheWorkDatabase) {
  const char* const files[] = {"PCB/GEN/HOTFILES", "PCB/MERIX.DAT"};
  for (const char* file : files) {
    SCOPED_TRACE(file);
    TempDir dir;
    const fs::path board = dir.path() / "bbs";
    CopyBoard(board);
    ASSERT_EQ(RunBoard(board).exitCode, 0);
    const std::string old = ReadFileBytes(board / file);
    // A reader, as anyone who may read the file: an flock and a read lock.
    const int reader = ::open((board / file).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ASSERT_EQ(::flock(reader, LOCK_EX), 0);
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(reader, F_OFD_SETLK, &lock), 0);
    const BoardRun run = RunBoard(board, {}, {"/NEW"}, {}, 30);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    struct stat held {}, named {};
    ASSERT_EQ(::fstat(reader, &held), 0);
    ASSERT_EQ(::stat((board / file).c_str(), &named), 0);
    EXPECT_NE(held.st_ino, named.st_ino) << "the new file did not take the name";
    std::string kept(old.size(), '\0');
    EXPECT_EQ(::pread(reader, kept.data(), kept.size(), 0), static_cast<ssize_t>(old.size()));
    EXPECT_EQ(kept, old) << "the reader lost the old file";
    ::close(reader);
  }
}

// A pseudo-terminal of the test's own whose output is stopped, as a
// caller's terminal after Ctrl-S: a write to it blocks until output starts
// again.
class StoppedTerminal {
 public:
  StoppedTerminal() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
    path_ = ::ptsname(master_);
    slave_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY);
    if (slave_ >= 0) ::tcflow(slave_, TCOOFF);
  }
  ~StoppedTerminal() {
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
  }
  StoppedTerminal(const StoppedTerminal&) = delete;
  StoppedTerminal& operator=(const StoppedTerminal&) = delete;
  bool Ready() const { return slave_ >= 0; }
  const std::string& Path() const { return path_; }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string path_;
};

struct LogCase {
  const char* label;
  const char* log;  // below the board
  int exitCode;
};

// The log is the device node of a terminal of the test's own, made on the
// board (over the BBS user's board, that user's), whose output is stopped.
TEST(RunningAsRoot, ALogThatIsATerminalIsRefusedWithoutWaiting) {
  std::optional<TestUser> bbs;
  if (::geteuid() == 0) {
    bbs.emplace("g");
    ASSERT_TRUE(bbs->Made()) << "useradd failed";
  }
  const LogCase cases[] = {
      {"the caller log is a stopped terminal", "PCB/MAIN/CALLER", 78},
      {"the download log is a stopped terminal", "PCB/MAIN/DOWNLOAD.TXT", 87},
  };
  for (const bool usersBoard : {false, true}) {
    if (usersBoard && !bbs) continue;
    for (const LogCase& c : cases) {
      SCOPED_TRACE(std::string(c.label) + (usersBoard ? ", the BBS user's board" : ""));
      StoppedTerminal terminal;
      ASSERT_TRUE(terminal.Ready());
      TempDir dir;
      const fs::path board = BoardIn(dir);
      const StandIn standIn = MakeStandIn(dir.path());
      struct stat st {};
      ASSERT_EQ(::stat(terminal.Path().c_str(), &st), 0);
      fs::remove(board / c.log);
      ASSERT_EQ(::mknod((board / c.log).c_str(), S_IFCHR | 0600, st.st_rdev), 0);
      if (usersBoard) Chown(board, bbs->Uid(), bbs->Gid());
      const Tree before = ReadTree(board);
      const Tree standInBefore = ReadTree(standIn.dir);
      const BoardRun run = RunBoard(board, {}, {}, {}, 30);
      ASSERT_FALSE(run.Killed()) << "signal " << run.signal << ": the run hung";
      EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
      EXPECT_NE(run.output.find("Not a regular file: "), std::string::npos) << run.output;
      ExpectTheStandInUnreached(dir.path(), board, standIn, standInBefore, run.output);
      // The caller log tells of the run that ended; nothing else changed.
      Tree after = ReadTree(board);
      Tree unchanged = before;
      after.erase("PCB/MAIN/CALLER");
      unchanged.erase("PCB/MAIN/CALLER");
      EXPECT_TRUE(after == unchanged) << "a file of the board changed";
    }
  }
}

// A process of the test's own, as the user uid:gid, that holds the file at
// path open with a lock of the kind asked for (or, kOpenForWriting, open
// for writing with no lock, as a node that appends without asking), until
// it is destroyed. It is dumpable, as a program started as that user is,
// unless asked otherwise: then it is one that only changed its user, whose
// open files a process of that user may not look into.
class LockerAs {
 public:
  enum class Kind { kClassicRead, kFlockExclusive, kOfdRead, kOfdWrite, kOpenForWriting };
  struct Setup {
    uid_t uid;
    gid_t gid;
    Kind kind;
    bool dumpable = true;
  };
  LockerAs(const Setup& setup, const fs::path& path) {
    int ready[2], hold[2];
    if (::pipe(ready) != 0 || ::pipe(hold) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(hold[1]);
      char answer = 'n';
      if (::setgroups(0, nullptr) == 0 && ::setresgid(setup.gid, setup.gid, setup.gid) == 0 &&
          ::setresuid(setup.uid, setup.uid, setup.uid) == 0 &&
          ::prctl(PR_SET_DUMPABLE, setup.dumpable ? 1 : 0) == 0 && Hold(setup.kind, path)) {
        answer = 'y';
      }
      if (::write(ready[1], &answer, 1) != 1) ::_exit(1);
      char ignored = 0;
      (void)!::read(hold[0], &ignored, 1);  // until the test lets go
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(hold[0]);
    hold_ = hold[1];
    char answer = 0;
    locked_ = pid_ > 0 && ::read(ready[0], &answer, 1) == 1 && answer == 'y';
    ::close(ready[0]);
  }
  ~LockerAs() {
    if (hold_ >= 0) ::close(hold_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  LockerAs(const LockerAs&) = delete;
  LockerAs& operator=(const LockerAs&) = delete;
  bool Locked() const { return locked_; }

 private:
  // Opens path and takes the lock; the open file stays open in the child.
  static bool Hold(Kind kind, const fs::path& path) {
    const bool writing = kind == Kind::kOfdWrite || kind == Kind::kOpenForWriting;
    const int fd = ::open(path.c_str(), (writing ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (fd < 0) return false;
    struct flock lock {};
    lock.l_type = kind == Kind::kOfdWrite ? F_WRLCK : F_RDLCK;
    lock.l_whence = SEEK_SET;
    switch (kind) {
      case Kind::kClassicRead:
        return ::fcntl(fd, F_SETLK, &lock) == 0;
      case Kind::kFlockExclusive:
        return ::flock(fd, LOCK_EX | LOCK_NB) == 0;
      case Kind::kOfdRead:
      case Kind::kOfdWrite:
        return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
      case Kind::kOpenForWriting:
        return true;
    }
    return false;
  }

  pid_t pid_ = -1;
  int hold_ = -1;
  bool locked_ = false;
};

// Over a board of the BBS user's, run as root (so the run becomes the BBS
// user): a lock on a listing (or the caller log) that a user who may only
// read it holds is not waited for; the board user's own, root's and those
// of a user who may write the file are, through the retries, and the
// listing is left as it is. An open-file-description lock names no process:
// its holder is looked for among the processes the run may look into, and
// one it cannot find is taken for a reader unless a user other than the
// owner may write the listing. A writer the run cannot see beside a
// reader's lock is not taken for that reader: it is waited for, through
// the retries, as one the run sees.
TEST(RunningAsRoot, AReadersLockOnAListingIsNotWaitedForTheBoardsNodesAre) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  TestUser bbs("l");
  TestUser reader("r");
  ASSERT_TRUE(bbs.Made() && reader.Made()) << "useradd failed";
  using Kind = LockerAs::Kind;
  const LockerAs::Setup readersClassic{reader.Uid(), reader.Gid(), Kind::kClassicRead};
  const LockerAs::Setup readersOfd{reader.Uid(), reader.Gid(), Kind::kOfdRead};
  const LockerAs::Setup rootsWriter{0, 0, Kind::kOpenForWriting};
  struct LockCase {
    const char* label;
    const char* file;  // the one locked
    std::vector<LockerAs::Setup> holders;
    mode_t mode;
    int exitCode;
    bool waited;  // the lock is reported through the retries
  };
  constexpr const char* kListing = "PCB/DIR/DIR1";
  const LockCase cases[] = {
      {"another user's read lock", kListing, {readersClassic}, 0644, 0, false},
      {"another user's exclusive flock", kListing,
       {{reader.Uid(), reader.Gid(), Kind::kFlockExclusive}}, 0644, 0, false},
      {"the board user's read lock", kListing, {{bbs.Uid(), bbs.Gid(), Kind::kClassicRead}}, 0644,
       75, true},
      {"root's exclusive flock", kListing, {{0, 0, Kind::kFlockExclusive}}, 0644, 75, true},
      {"another user's, in the group that may write the listing", kListing,
       {{reader.Uid(), bbs.Gid(), Kind::kClassicRead}}, 0664, 75, true},
      {"another user's exclusive flock on the caller log", "PCB/MAIN/CALLER",
       {{reader.Uid(), reader.Gid(), Kind::kFlockExclusive}}, 0644, 0, false},
      {"another user's open-file-description read lock", kListing, {readersOfd}, 0644, 0, false},
      {"the same, on a listing its group may write", kListing, {readersOfd}, 0664, 75, true},
      {"the board user's open-file-description read lock", kListing,
       {{bbs.Uid(), bbs.Gid(), Kind::kOfdRead}}, 0644, 75, true},
      {"the board user's open-file-description write lock", kListing,
       {{bbs.Uid(), bbs.Gid(), Kind::kOfdWrite}}, 0644, 75, true},
      {"the board user's open-file-description read lock, in a process the run cannot look into",
       kListing, {{bbs.Uid(), bbs.Gid(), Kind::kOfdRead, false}}, 0644, 0, false},
      {"another user's read lock, and root's open for writing", kListing,
       {readersClassic, rootsWriter}, 0644, 75, true},
      {"another user's open-file-description read lock, and root's open for writing", kListing,
       {readersOfd, rootsWriter}, 0644, 75, true},
  };
  const auto makeBoard = [&](const TempDir& dir) {
    const fs::path board = BoardIn(dir);
    Chown(board, bbs.Uid(), bbs.Gid());
    return board;
  };
  TempDir aloneDir;
  const fs::path alone = makeBoard(aloneDir);
  const std::string original = ReadFileBytes(alone / "PCB/DIR/DIR1");
  ASSERT_EQ(RunBoard(alone, {}, {}, {{"RETRY_COUNT", "2"}}, 60).exitCode, 0);
  const std::string annotated = ReadFileBytes(alone / "PCB/DIR/DIR1");
  ASSERT_NE(annotated, original);
  for (const LockCase& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const fs::path board = makeBoard(dir);
    const StandIn standIn = MakeStandIn(dir.path());
    const Tree standInBefore = ReadTree(standIn.dir);
    ::chmod((board / c.file).c_str(), c.mode);
    std::vector<std::unique_ptr<LockerAs>> lockers;
    for (const LockerAs::Setup& holder : c.holders) {
      lockers.push_back(std::make_unique<LockerAs>(holder, board / c.file));
      ASSERT_TRUE(lockers.back()->Locked());
    }
    const BoardRun run = RunBoard(board, {}, {}, {{"RETRY_COUNT", "2"}}, 60);
    // Each holder has the ends of the pipes of those made before it: the
    // last one made lets go first.
    while (!lockers.empty()) lockers.pop_back();
    ASSERT_FALSE(run.Killed()) << "signal " << run.signal;
    EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
    EXPECT_EQ(ReadFileBytes(board / "PCB/DIR/DIR1"), c.exitCode == 0 ? annotated : original);
    // Waited for: one report of the lock per attempt; not waited for: none.
    EXPECT_EQ(run.output.find("DOS error") != std::string::npos, c.waited) << run.output;
    const bool leftHeld =
        run.output.find("Left unchanged, held by another process: C:\\PCB\\DIR\\DIR1") !=
        std::string::npos;
    EXPECT_EQ(leftHeld, c.exitCode != 0) << run.output;
    ExpectTheStandInUnreached(dir.path(), board, standIn, standInBefore, run.output);
  }
}

struct LinkCase {
  const char* label;
  const char* name;  // below the board: planted as a link before the run
  bool toNothing;    // to a new name in the stand-in's directory, else to the stand-in
  int exitCode;
};

// Every name the run writes, planted as a symbolic link to the root-only
// stand-in (or to a name beside it that does not exist): whether the run
// stays root (the board is root's) or becomes the BBS's user, no link is
// followed. A temp file's or backup's link is deleted as the link it is;
// a work database or bulletin that is itself a link off the board is not
// replaced (run-time error 5).
TEST(RunningAsRoot, NoLinkAtANameTheRunWritesIsFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  TestUser bbs("k");
  ASSERT_TRUE(bbs.Made()) << "useradd failed";
  const LinkCase cases[] = {
      {"the listing's temp file", "PCB/DIR/DIR1.$$$", false, 0},
      {"the listing's temp file, to nothing", "PCB/DIR/DIR1.$$$", true, 0},
      {"the bulletin's temp file", "PCB/GEN/HOTFILES.$$$", false, 0},
      {"the HTML page's temp file, to nothing", "PCB/GEN/HOT.HTM.$$$", true, 0},
      {"the work database's temp file", "PCB/MERIX.DAT.$$$", false, 0},
      {"the listing's backup", "PCB/DIR/DIR1.BAK", false, 0},
      {"the work database itself", "PCB/MERIX.DAT", false, 5},
      {"the bulletin itself, to nothing", "PCB/GEN/HOTFILES", true, 5},
  };
  for (const bool usersBoard : {false, true}) {
    for (const LinkCase& c : cases) {
      SCOPED_TRACE(std::string(c.label) + (usersBoard ? ", the BBS user's board" : ", root's board"));
      TempDir dir;
      const fs::path board = BoardIn(dir);
      SetConfigLine(board, "BAKS", "BAKS YES");
      AddConfigLines(board, {"BLTHTML C:\\PCB\\GEN\\HOT.HTM"});
      const StandIn standIn = MakeStandIn(dir.path());
      fs::remove(board / c.name);
      fs::create_symlink(c.toNothing ? standIn.dir / "new" : standIn.file, board / c.name);
      if (usersBoard) Chown(board, bbs.Uid(), bbs.Gid());
      const Tree standInBefore = ReadTree(standIn.dir);
      const BoardRun run = RunBoard(board, {}, {}, {}, 30);
      ASSERT_FALSE(run.Killed()) << "signal " << run.signal << ": the run hung";
      EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
      ExpectTheStandInUnreached(dir.path(), board, standIn, standInBefore, run.output);
    }
  }
}

struct RaceCase {
  const char* label;
  platform::DosOperation before;  // the swap is made just before this call on the listing
  std::function<void(const fs::path& board, const StandIn& standIn)> swap;
  int exitCode;
};

void MakeListingALink(const fs::path& b, const StandIn& s) {
  fs::rename(b / "PCB" / "DIR" / "DIR1", b / "PCB" / "DIR" / "DIR1.OLD");
  fs::create_symlink(s.file, b / "PCB" / "DIR" / "DIR1");
}

// What a run held at the file layer's seam told from its child process.
struct SeamRun {
  bool ended = false;    // it exited by itself (no hang, no crash)
  bool swapped = false;  // it reached the step and the swap was made
  int code = -1;
  std::string log;
};

// Runs the program in a child of the test's own (it may become the board's
// user, for good) with the file layer's seam: just before the operation
// before on a file whose DOS name ends in name, the child makes the swap,
// as whoever the run is by then, and the run goes on.
SeamRun RunWithASwap(const fs::path& board, platform::DosOperation before, const char* name,
                     const std::function<void()>& swap, int skip = 0) {
  const std::optional<std::string> report = ReportFromChild([&] {
    ::alarm(30);
    // The test program's faked clock shares its state through root's
    // semaphore, which the board's user may not open.
    ::unsetenv("FAKETIME_SHARED");
    FakeSystem system;
    system.env["MERIX_DRIVE_C"] = board.string();
    FakeClock clock;
    FakeDisplay display;
    platform::PosixDosFiles posix(system);
    posix.KeepToTheBoard(true);
    FaultyDosFiles files(posix);
    bool swapped = false;
    files.BeforeOperation(before, [&] {
      swap();
      swapped = true;
    }, name, skip);
    const int code = app::RunProgram({files, clock, system, display}, {"C:\\PCB\\MERIX.CFG"});
    return std::string(swapped ? "1 " : "0 ") + std::to_string(code) + "\n" + display.LogText();
  });
  SeamRun run;
  if (!report || report->size() < 3) return run;
  run.ended = true;
  run.swapped = (*report)[0] == '1';
  const std::size_t end = report->find('\n');
  run.code = std::atoi(report->substr(2, end - 2).c_str());
  run.log = report->substr(end + 1);
  return run;
}

struct SwapCase {
  const char* label;
  const char* file;  // the file checked, below the board
  // The board laid out (the BBS user's, at least where file lies), then
  // the swap of file's name.
  std::function<void(const fs::path& board)> layOut;
  std::function<void(const fs::path& board)> swap;
  int exitCode;
};

// The configuration file's directory and everything above it root's, and
// the configuration file too; the rest of the board the BBS user's, with the
// work database in a directory of that user's and the system file the
// user's, in a directory of its own (so that the user may give its name to
// another file).
void LayOutARootConfiguration(const fs::path& b, const TestUser& bbs) {
  Chown(b, bbs.Uid(), bbs.Gid());
  for (const fs::path& path : {b, b / "PCB", b / "PCB" / "MERIX.CFG"}) (void)::chown(path.c_str(), 0, 0);
  fs::create_directory(b / "SYS");
  fs::rename(b / "PCB" / "PCBOARD.DAT", b / "SYS" / "PCBOARD.DAT");
  SetConfigLine(b, "PCB", "PCB C:\\SYS\\PCBOARD.DAT");
  SetConfigLine(b, "OUTFILE", "OUTFILE C:\\PCB\\GEN\\MERIX.DAT");
  (void)::chown((b / "SYS").c_str(), bbs.Uid(), bbs.Gid());
  (void)::chown((b / "SYS" / "PCBOARD.DAT").c_str(), bbs.Uid(), bbs.Gid());
}

// A file the run obeys, the BBS user's, is checked; then, before the run
// looks up whose it is (and so whom to become) and reads it, the user
// gives its name to a link to another file on the board, one of root's.
// The run reads neither that file nor anything of it as root.
TEST(RunningAsRoot, AFileSwappedAfterItsCheckIsNotObeyed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  TestUser bbs("c");
  ASSERT_TRUE(bbs.Made()) << "useradd failed";
  const auto linkTo = [](const fs::path& file, const fs::path& to) {
    fs::rename(file, file.string() + ".OLD");
    fs::create_symlink(to, file);
  };
  const auto usersBoard = [&](const fs::path& b) { Chown(b, bbs.Uid(), bbs.Gid()); };
  const auto rootConfiguration = [&](const fs::path& b) { LayOutARootConfiguration(b, bbs); };
  constexpr const char* kConfig = "PCB/MERIX.CFG";
  constexpr const char* kSystem = "SYS/PCBOARD.DAT";
  const SwapCase cases[] = {
      // Not opened as root: the user may not open it.
      {"the configuration, to a file only root may read", kConfig, usersBoard,
       [&](const fs::path& b) { linkTo(b / kConfig, "ROOTONLY"); }, 5},
      // Opened, but not the file checked: not read.
      {"the configuration, to a file of root's anyone may read", kConfig, usersBoard,
       [&](const fs::path& b) { linkTo(b / kConfig, "ROOTS"); }, 77},
      {"control: the configuration's name kept", kConfig, usersBoard, [](const fs::path&) {}, 0},
      {"the system file, to a file only root may read", kSystem, rootConfiguration,
       [&](const fs::path& b) { linkTo(b / kSystem, "../PCB/ROOTONLY"); }, 5},
      {"the system file, to a file of root's anyone may read", kSystem, rootConfiguration,
       [&](const fs::path& b) { linkTo(b / kSystem, "../PCB/ROOTS"); }, 77},
      {"control: the system file's name kept", kSystem, rootConfiguration, [](const fs::path&) {}, 0},
  };
  for (const SwapCase& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const fs::path board = BoardIn(dir);
    const StandIn standIn = MakeStandIn(dir.path());
    c.layOut(board);
    // Root's own files on the board, each of them a line no configuration
    // or system file has.
    WriteFileBytes(board / "PCB/ROOTONLY", "root-only board text\r\n");
    ::chmod((board / "PCB/ROOTONLY").c_str(), 0600);
    WriteFileBytes(board / "PCB/ROOTS", "root's board text\r\n");
    const Tree standInBefore = ReadTree(standIn.dir);
    // The first name lookup of the file is its check's; the swap comes just
    // before the next.
    const SeamRun run = RunWithASwap(board, platform::DosOperation::kHostPath,
                                     fs::path(c.file).filename().c_str(), [&] { c.swap(board); }, 1);
    ASSERT_TRUE(run.ended) << "the run hung or crashed";
    EXPECT_TRUE(run.swapped) << "the run never reached the step";
    EXPECT_EQ(run.code, c.exitCode) << run.log;
    EXPECT_FALSE(Contains(run.log, "board text")) << run.log;
    if (c.exitCode == 77) EXPECT_TRUE(Contains(run.log, "not the file that was checked")) << run.log;
    ExpectTheStandInUnreached(dir.path(), board, standIn, standInBefore, run.log);
  }
}

// The race on a listing: the run is held by the file layer's seam at a step
// of the listing's rewrite (after its last check that the listing is the
// file it read and just before its replace, or just before its open); the
// board's owner swaps, and the run goes on. Over root's board the run stays
// root, so nothing but the file layer stands in the way; over the BBS
// user's board it has become that user, who makes the swap.
TEST(RunningAsRoot, ASwapDuringTheListingsRewriteReachesNothingOffTheBoard) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  TestUser bbs("s");
  ASSERT_TRUE(bbs.Made()) << "useradd failed";
  const RaceCase cases[] = {
      // The new listing takes the name, in place of the link.
      {"the listing becomes a link to the stand-in before its replace",
       platform::DosOperation::kReplace, MakeListingALink, 0},
      // The open of the listing does not follow it.
      {"the listing becomes a link to the stand-in before it is opened",
       platform::DosOperation::kOpen, MakeListingALink, 83},
      // The temp file is now behind a link off the board: not put in place.
      {"the listings' directory becomes a link to the stand-in's before the replace",
       platform::DosOperation::kReplace, [](const fs::path& b, const StandIn& s) {
         fs::rename(b / "PCB" / "DIR", b / "PCB" / "DIR.OLD");
         fs::create_directory_symlink(s.dir, b / "PCB" / "DIR");
       },
       5},
  };
  for (const bool usersBoard : {false, true}) {
    for (const RaceCase& c : cases) {
      SCOPED_TRACE(std::string(c.label) + (usersBoard ? ", the BBS user's board" : ", root's board"));
      TempDir dir;
      const fs::path board = BoardIn(dir);
      const StandIn standIn = MakeStandIn(dir.path());
      if (usersBoard) Chown(board, bbs.Uid(), bbs.Gid());
      const Tree standInBefore = ReadTree(standIn.dir);
      const SeamRun run = RunWithASwap(
          board, c.before, c.before == platform::DosOperation::kOpen ? "DIR\\DIR1" : "DIR1.$$$",
          [&] { c.swap(board, standIn); });
      ASSERT_TRUE(run.ended) << "the run hung or crashed";
      EXPECT_TRUE(run.swapped) << "the run never reached the step";
      EXPECT_EQ(run.code, c.exitCode) << run.log;
      ExpectTheStandInUnreached(dir.path(), board, standIn, standInBefore, run.log);
    }
  }
}

// A run started as the board's user itself (a cron job of that user's)
// makes the same files as one started as root that switches to it.
TEST(RunningAsRoot, StartedAsTheBoardsUserTheRunMakesTheSameFiles) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  TestUser bbs("u");
  ASSERT_TRUE(bbs.Made()) << "useradd failed";
  TempDir dir;
  ::chmod(dir.path().c_str(), 0755);
  const fs::path boards[] = {dir.path() / "root", dir.path() / "user"};
  for (const fs::path& board : boards) {
    CopyBoard(board);
    Chown(board, bbs.Uid(), bbs.Gid());
  }
  const BoardRun asRoot = RunBoard(boards[0], {}, {}, {}, 30);
  // The other run from a child that is the board's user for good.
  const std::optional<std::string> report = ReportFromChild([&] {
    const gid_t gid = bbs.Gid();
    const uid_t uid = bbs.Uid();
    if (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 ||
        ::setresuid(uid, uid, uid) != 0) {
      ::_exit(2);
    }
    // Under a faked clock the test program's own time library shares its
    // state through root's semaphore, which the user may not open: the
    // run keeps a state of its own.
    ::unsetenv("FAKETIME_SHARED");
    const BoardRun run = RunBoard(boards[1], {}, {}, {}, 30);
    return std::to_string(run.exitCode) + "\n" + run.output;
  });
  ASSERT_TRUE(report) << "the child could not become the user";
  EXPECT_EQ(asRoot.exitCode, 0) << asRoot.output;
  EXPECT_EQ(report->substr(0, report->find('\n')), "0") << *report;
  EXPECT_TRUE(ReadTree(boards[0]) == ReadTree(boards[1])) << "the runs made different files";
  for (const fs::path& board : boards) {
    for (const char* file : {"PCB/MERIX.DAT", "PCB/GEN/HOTFILES", "PCB/DIR/DIR1"}) {
      EXPECT_EQ(OwnerOf(board / file), bbs.Uid()) << board / file;
    }
  }
}

struct ToolCase {
  const char* label;
  // The board user's step (the board is that user's), with the stand-in
  // beside the board and a root-only file on the board.
  std::function<void(const fs::path& board, const StandIn& standIn)> attack;
  std::vector<std::string> args;  // after the tool's name
  int exitCode;
  const char* made;  // a file the tool makes below the board, the board user's; or null
};

// The tools started as root over a board of the BBS user's: a link planted
// at what they read or write, leading off the board or to a root-only file
// on it, reaches nothing; what they make belongs to the board's user.
TEST(RunningAsRoot, TheToolsAreKeptToTheBoard) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  TestUser bbs("t");
  ASSERT_TRUE(bbs.Made()) << "useradd failed";
  constexpr const char* kBulletin = "C:\\PCB\\GEN\\HOTFILES";
  constexpr const char* kPage = "C:\\PCB\\GEN\\HOT.HTM";
  const auto linkAt = [](const fs::path& at, const fs::path& to) {
    fs::remove(at);
    fs::create_symlink(to, at);
  };
  const ToolCase cases[] = {
      {"--show of a bulletin linked to the stand-in",
       [&](const fs::path& b, const StandIn& s) { linkAt(b / "PCB/GEN/HOTFILES", s.file); },
       {"--show", kBulletin}, 5, nullptr},
      {"--show-db of a work database linked to the stand-in",
       [&](const fs::path& b, const StandIn& s) { linkAt(b / "PCB/MERIX.DAT", s.file); },
       {"--show-db", "C:\\PCB\\MERIX.DAT", "--format=csv"}, 5, nullptr},
      {"--show through the bulletin's directory linked to the stand-in's (root's)",
       [&](const fs::path& b, const StandIn& s) {
         fs::remove_all(b / "PCB/GEN");
         fs::create_directory_symlink(s.dir, b / "PCB/GEN");
       },
       {"--show", "C:\\PCB\\GEN\\S"}, 5, nullptr},
      {"--show of a bulletin linked to a root-only file on the board",
       [&](const fs::path& b, const StandIn&) {
         linkAt(b / "PCB/GEN/HOTFILES", "../ROOTONLY");
       },
       {"--show", kBulletin}, 5, nullptr},
      {"--html -o a page linked to the stand-in",
       [&](const fs::path& b, const StandIn& s) { linkAt(b / "PCB/GEN/HOT.HTM", s.file); },
       {"--html", kBulletin, "-o", kPage}, 5, nullptr},
      {"--html -o a page linked to nothing beside the stand-in",
       [&](const fs::path& b, const StandIn& s) { linkAt(b / "PCB/GEN/HOT.HTM", s.dir / "new"); },
       {"--html", kBulletin, "-o", kPage}, 5, nullptr},
      {"--html -o a page whose temp name is linked to the stand-in",
       [&](const fs::path& b, const StandIn& s) { linkAt(b / "PCB/GEN/HOT.HTM.$$$", s.file); },
       {"--html", kBulletin, "-o", kPage}, 0, "PCB/GEN/HOT.HTM"},
      {"--user names nobody", [](const fs::path&, const StandIn&) {},
       {"--show", kBulletin, "--user=" + bbs.Name() + "x"}, 80, nullptr},
      {"control: --html -o a page on the board", [](const fs::path&, const StandIn&) {},
       {"--html", kBulletin, "-o", kPage}, 0, "PCB/GEN/HOT.HTM"},
  };
  for (const ToolCase& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const fs::path board = BoardIn(dir);
    WriteFileBytes(board / "PCB/GEN/HOTFILES", "@X1EHOT FILES@X07\r\n");
    WriteFileBytes(board / "PCB/MERIX.DAT", std::string(43, 'A'));
    Chown(board, bbs.Uid(), bbs.Gid());
    // Root's own file on the board, which the board user may not read.
    WriteFileBytes(board / "PCB/ROOTONLY", "root-only board text\r\n");
    ::chmod((board / "PCB/ROOTONLY").c_str(), 0600);
    const StandIn standIn = MakeStandIn(dir.path());
    c.attack(board, standIn);
    const Tree standInBefore = ReadTree(standIn.dir);
    std::vector<std::string> args = c.args;
    const RunResult run = RunMerix(args, {{"MERIX_DRIVE_C", board.string()}});
    EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
    EXPECT_FALSE(Contains(run.output, "root-only")) << run.output;
    if (c.exitCode == 0) {
      EXPECT_FALSE(Contains(run.output, "Cannot")) << run.output;
    }
    ExpectTheStandInUnreached(dir.path(), board, standIn, standInBefore, run.output);
    EXPECT_EQ(ReadFileBytes(board / "PCB/ROOTONLY"), "root-only board text\r\n");
    if (c.made != nullptr) {
      EXPECT_EQ(OwnerOf(board / c.made), bbs.Uid()) << c.made << " is not the board user's";
      EXPECT_TRUE(Contains(ReadFileBytes(board / c.made), "HOT FILES"));
    }
  }
}

}  // namespace
}  // namespace merix::testing
