// The files a run replaces, end to end on the sample board: they keep the
// owner, group and mode the BBS gave them; a device or a pipe named as an
// output is never replaced; a listing whose bytes do not change keeps its
// file and its backup; a download directory that is not there stops the
// run before anything is written; a read-only listing is left and named;
// an HTML page that cannot be written does not stop the annotation.
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testkit/fakes.h"
#include "testkit/test_user.h"
#include "testkit/walk_rig.h"

namespace merix::testing {
namespace {

namespace fs = std::filesystem;

// Handed to each board run as its last argument. Opening a FIFO for writing blocks until a reader
// comes, so a run that tried it on the nodes below would not end by itself.
constexpr int kHangSeconds = 30;
// Relative to the board's directory, in the form that serves both as a key into a Tree and as a
// path under the board. Adding ".BAK" gives the key of a listing's backup.
const char* const kListings[] = {"PCB/DIR/DIR1", "PCB/DIR/DIR2", "PCB/DIR/GAMES1"};

// lstat describes a symbolic link itself, not its target. A failure is recorded without stopping
// the test, and the caller then goes on with an all-zero struct.
struct stat StatOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

// Gives each output an owner and mode of its own, lets the program replace it, and compares. The
// changed inode number shows that a new file took the name; a file rewritten in place would keep
// its owner and mode without any effort by the program.
TEST(ReplacedFiles, KeepTheirOwnerGroupAndModeAcrossARun) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the files another owner";
  TestUser user("r");
  ASSERT_TRUE(user.Made()) << "useradd failed";
  TempDir dir;
  const fs::path board = dir.path() / "bbs";
  CopySampleBoard(board, "YES");
  SetConfigLine(board, "BLTHTML", "BLTHTML C:\\PCB\\GEN\\hot.html");
  // The outputs have to exist before the run, or there would be no owner and mode to carry over.
  WriteFileBytes(board / "PCB/GEN/HOTFILES", "old bulletin\r\n");
  WriteFileBytes(board / "PCB/GEN/hot.html", "old page");
  WriteFileBytes(board / "PCB/MERIX.DAT", "");
  // Neither mode is what a plain create gives under the usual umask: 0666 with 022 masked off is
  // 0644, so 0664 or 0640 after the run must have been set on purpose.
  std::map<std::string, mode_t> files = {
      {"PCB/DIR/DIR1", 0664},     {"PCB/DIR/DIR2", 0640},     {"PCB/DIR/GAMES1", 0664},
      {"PCB/GEN/HOTFILES", 0640}, {"PCB/GEN/hot.html", 0664}, {"PCB/MERIX.DAT", 0640}};
  std::map<std::string, ino_t> inodes;
  for (const auto& [name, mode] : files) {
    const fs::path path = board / name;
    ASSERT_EQ(::chown(path.c_str(), user.Uid(), user.Gid()), 0) << name;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << name;
    inodes[name] = StatOf(path).st_ino;
  }

  // This page is replaced by the separate --html call, not by the board run. It joins both maps so
  // that the closing loop checks it like the others.
  WriteFileBytes(board / "PCB/GEN/tool.html", "old tool page");
  const fs::path tool = board / "PCB/GEN/tool.html";
  ASSERT_EQ(::chown(tool.c_str(), user.Uid(), user.Gid()), 0);
  ASSERT_EQ(::chmod(tool.c_str(), 0640), 0);
  files["PCB/GEN/tool.html"] = 0640;
  inodes["PCB/GEN/tool.html"] = StatOf(tool).st_ino;

  BoardRun run = RunBoard(board, {}, {}, {}, kHangSeconds);
  ASSERT_EQ(run.exitCode, 0) << run.output;
  // Comes after the board run because its input is the bulletin which that run has just replaced.
  RunResult page = RunMerix({"--html", (board / "PCB/GEN/HOTFILES").string(), "-o", tool.string()});
  ASSERT_EQ(page.exitCode, 0) << page.output;
  for (const auto& [name, mode] : files) {
    SCOPED_TRACE(name);
    const struct stat st = StatOf(board / name);
    EXPECT_NE(st.st_ino, inodes[name]) << "the run was to replace it";
    EXPECT_EQ(st.st_uid, user.Uid());
    EXPECT_EQ(st.st_gid, user.Gid());
    // The mask drops the file type bits and leaves the permission, set-ID and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, mode);
  }
}

// The cast to unsigned char matters: toupper is undefined for a negative value other than EOF,
// which a plain char above 0x7F can be.
std::string UpperCase(std::string text) {
  for (char& ch : text) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return text;
}

// A node of the test's own in place of an output: a FIFO, or a character
// device with the null device's numbers (root only).
bool MakeNode(const fs::path& path, bool device) {
  if (device) return ::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
  return ::mkfifo(path.c_str(), 0666) == 0;
}

// Tries four ways of naming an output against two kinds of node. Each run must end with code 90,
// name the node in its message and leave it the same node, with no scratch file beside it.
TEST(ReplacedFiles, AnOutputThatIsADeviceOrAPipeIsNeverReplaced) {
  struct Case {
    const char* label;
    const char* key;  // the configuration keyword naming it; "" for --html -o
  } cases[] = {{"bulletin", "BLT"},
               {"work database", "OUTFILE"},
               {"HTML page", "BLTHTML"},
               {"--html -o", ""}};
  for (const Case& c : cases) {
    for (bool device : {true, false}) {
      SCOPED_TRACE(std::string(c.label) + (device ? " on a character device" : " on a FIFO"));
      TempDir dir;
      const fs::path board = dir.path() / "bbs";
      CopySampleBoard(board, "YES");
      const fs::path node = dir.path() / "NODE";
      // A failed mknod only skips the case, since it needs privilege; a failed mkfifo ends the
      // test, since a FIFO needs none.
      if (!MakeNode(node, device)) {
        ASSERT_TRUE(device) << "mkfifo failed";
        continue;  // not root: no device of our own
      }
      // Taken from the node rather than assumed, because the umask may have lowered the 0666 it
      // was made with.
      const struct stat before = StatOf(node);
      int code = -1;
      std::string output;
      // Read before the configuration line is changed, which is why that file is taken out of both
      // trees before they are compared. The node lies beside the board, not in it.
      const Tree tree = ReadTree(board);
      if (*c.key == '\0') {
        WriteFileBytes(dir.path() / "HOTFILES", "@X0FHOT\r\n");
        RunResult r = RunMerix({"--html", (dir.path() / "HOTFILES").string(), "-o", node.string()});
        code = r.exitCode;
        output = r.output;
      } else {
        SetConfigLine(board, c.key, std::string(c.key) + " " + node.string());
        BoardRun run = RunBoard(board, {}, {}, {}, kHangSeconds);
        // Checked before the exit code so that a run ended by a signal is reported as that, with
        // its output.
        ASSERT_FALSE(run.Killed()) << "signal " << run.signal << "\n" << run.output;
        code = run.exitCode;
        output = run.output;
        // The configuration is the one file the test itself changed.
        Tree now = ReadTree(board);
        Tree was = tree;
        now.erase("PCB/MERIX.CFG");
        was.erase("PCB/MERIX.CFG");
        EXPECT_EQ(now, was) << "a file was written";
      }
      EXPECT_EQ(code, 90) << output;
      // The bulletin's path is kept in capitals.
      const std::string named = std::string(c.key) == "BLT" ? UpperCase(node.string()) : node.string();
      EXPECT_TRUE(Contains(output, "Not a regular file: " + named)) << output;
      const struct stat after = StatOf(node);
      EXPECT_EQ(after.st_mode, before.st_mode);
      EXPECT_EQ(after.st_ino, before.st_ino);
      EXPECT_EQ(after.st_rdev, before.st_rdev);
      EXPECT_FALSE(fs::exists(node.string() + ".$$$"));
    }
  }
}

// Three runs on one board: the first annotates and backs up, the second finds nothing to change,
// and the third, after one more download, replaces DIR1 but not GAMES1.
TEST(ReplacedFiles, ASecondRunOfTheDayLeavesListingsAndBackupsAsTheyWere) {
  TempDir dir;
  const fs::path board = dir.path() / "bbs";
  CopySampleBoard(board, "YES");
  const Tree original = ReadTree(board);
  BoardRun first = RunBoard(board, {}, {}, {}, kHangSeconds);
  ASSERT_EQ(first.exitCode, 0) << first.output;
  const Tree annotated = ReadTree(board);
  std::map<std::string, struct stat> stats;
  for (const char* listing : kListings) {
    ASSERT_EQ(annotated.at(std::string(listing) + ".BAK"), original.at(listing)) << listing;
    // Taken after the first run. Inode and modification time, down to the nanosecond, would give
    // away a replacement even if the bytes came out equal.
    stats[listing] = StatOf(board / listing);
  }

  BoardRun second = RunBoard(board, {}, {}, {}, kHangSeconds);
  ASSERT_EQ(second.exitCode, 0) << second.output;
  // The scratch listing's closing message shows that the second run did work through DIR1; the two
  // missing messages show that it then left the file alone.
  EXPECT_TRUE(Contains(second.output, "Closing : C:\\PCB\\DIR\\DIR1.$$$")) << second.output;
  EXPECT_FALSE(Contains(second.output, "Rewriting: ")) << second.output;
  EXPECT_FALSE(Contains(second.output, "Backing up: ")) << second.output;
  const Tree again = ReadTree(board);
  for (const char* listing : kListings) {
    SCOPED_TRACE(listing);
    const struct stat st = StatOf(board / listing);
    EXPECT_EQ(st.st_ino, stats[listing].st_ino);
    EXPECT_EQ(st.st_mtim.tv_sec, stats[listing].st_mtim.tv_sec);
    EXPECT_EQ(st.st_mtim.tv_nsec, stats[listing].st_mtim.tv_nsec);
    EXPECT_EQ(again.at(listing), annotated.at(listing));
    // A second backup would have put the annotated bytes here and lost the original listing.
    EXPECT_EQ(again.at(std::string(listing) + ".BAK"), original.at(listing));
  }

  // A new download, counted with /NEW: the listing that shows it is
  // replaced, its backup the annotated generation.
  const fs::path log = board / "PCB/MAIN/DOWNLOAD.TXT";
  std::string lines = ReadFileBytes(log);
  // Cuts the log at its end-of-file mark, so that the new line follows the last entry instead of
  // standing behind the mark. The mark must be there: without it find returns npos and resize
  // throws.
  lines.resize(lines.find('\x1A'));
  WriteFileBytes(log, lines + "(D),NEW CALLER,05-17-1993,14:00,PKZ204G.EXE,Z,0,2400\r\n");
  BoardRun third = RunBoard(board, {}, {"/NEW"}, {}, kHangSeconds);
  ASSERT_EQ(third.exitCode, 0) << third.output;
  EXPECT_NE(StatOf(board / "PCB/DIR/DIR1").st_ino, stats["PCB/DIR/DIR1"].st_ino);
  EXPECT_NE(ReadFileBytes(board / "PCB/DIR/DIR1"), annotated.at("PCB/DIR/DIR1"));
  EXPECT_EQ(ReadFileBytes(board / "PCB/DIR/DIR1.BAK"), annotated.at("PCB/DIR/DIR1"));
  // GAMES1 is not touched by the new download, so its backup is still the original from before the
  // first run, one generation older than DIR1's.
  EXPECT_EQ(StatOf(board / "PCB/DIR/GAMES1").st_ino, stats["PCB/DIR/GAMES1"].st_ino);
  EXPECT_EQ(ReadFileBytes(board / "PCB/DIR/GAMES1.BAK"), original.at("PCB/DIR/GAMES1"));
}

// Swaps one DLFILE line per case. A directory that is missing must give code 91 with the board's
// files and the configuration's time unchanged; the other cases must run through with code 0.
TEST(ReplacedFiles, ADownloadDirectoryThatIsNotThereStopsTheRunBeforeAnyWrite) {
  struct Case {
    const char* label;
    std::string line;
    std::string shown;  // the end of the message, "" for a run that goes on
  } cases[] = {
      {"a mistyped directory", "DLFILE C:\\FILES\\GAMEZ",
       "DLFILE directory \"C:\\FILES\\GAMEZ\" (host path \"@/FILES/GAMEZ\")"},
      // A tab counts as a blank in the configuration file.
      {"a trailing tab: trimmed as a blank", "DLFILE C:\\FILES\\GAMES\t", ""},
      {"an unmounted drive", "DLFILE C:\\CDROM\\GAMES",
       "DLFILE directory \"C:\\CDROM\\GAMES\" (host path \"@/CDROM/GAMES\")"},
      {"an empty directory: no files, no stop", "DLFILE C:\\FILES\\EMPTY", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const fs::path board = dir.path() / "bbs";
    CopySampleBoard(board, "YES");
    fs::create_directory(board / "FILES/EMPTY");
    std::string cfg = ReadFileBytes(board / "PCB/MERIX.CFG");
    // The search takes in the line end so that a longer path with the same beginning cannot match.
    // The replacement leaves the line end out, so it stays in place behind the new text.
    const std::size_t games = cfg.find("DLFILE C:\\FILES\\GAMES\r\n");
    ASSERT_NE(games, std::string::npos);
    cfg.replace(games, std::string("DLFILE C:\\FILES\\GAMES").size(), c.line);
    // Rewriting the configuration moves its modification time. The old time is put back, and a
    // stopped run must leave it at that value.
    const auto cfgTime = fs::last_write_time(board / "PCB/MERIX.CFG");
    WriteFileBytes(board / "PCB/MERIX.CFG", cfg);
    fs::last_write_time(board / "PCB/MERIX.CFG", cfgTime);
    const Tree before = ReadTree(board);

    BoardRun run = RunBoard(board, {}, {}, {}, kHangSeconds);
    if (c.shown.empty()) {
      EXPECT_EQ(run.exitCode, 0) << run.output;
      continue;
    }
    EXPECT_EQ(run.exitCode, 91) << run.output;
    std::string shown = c.shown;
    // The @ stands for the board's host directory, which differs per case: "@/FILES/GAMEZ" becomes
    // the board's path followed by "/FILES/GAMEZ".
    shown.replace(shown.find('@'), 1, board.string());
    EXPECT_TRUE(Contains(run.output, shown)) << run.output;
    EXPECT_FALSE(Contains(run.output, "Processing ")) << "the log was read";
    EXPECT_EQ(ReadTree(board), before);
    EXPECT_EQ(fs::last_write_time(board / "PCB/MERIX.CFG"), cfgTime);
  }
}

// One listing that may not be written must not cost the others their annotation. The run goes on
// to its end, but reports the skipped listing through code 75 and a count in its last message.
TEST(ReplacedFiles, AReadOnlyListingIsLeftAndNamedTheOthersAnnotated) {
  // A full run on another copy of the board supplies the bytes expected of the listings that are
  // still annotated.
  const CompleteRun reference = RunSampleBoardOnce("YES", kHangSeconds);
  ASSERT_EQ(reference.run.exitCode, 0) << reference.run.output;
  const Tree& complete = reference.files;

  TempDir dir;
  const fs::path board = dir.path() / "bbs";
  CopySampleBoard(board, "YES");
  const Tree original = ReadTree(board);
  // DIR2 sits between DIR1 and the games listing.
  fs::permissions(board / "PCB/DIR/DIR2", fs::perms::owner_read | fs::perms::group_read |
                                              fs::perms::others_read);
  const auto cfgTime = fs::last_write_time(board / "PCB/MERIX.CFG");
  BoardRun run = RunBoard(board, {}, {}, {}, kHangSeconds);
  EXPECT_EQ(run.exitCode, 75) << run.output;
  EXPECT_TRUE(Contains(run.output, "Left unchanged, read-only: C:\\PCB\\DIR\\DIR2\n")) << run.output;
  EXPECT_TRUE(Contains(run.output, "Program Completed, 1 DIR file(s) left unchanged"));
  const Tree now = ReadTree(board);
  EXPECT_EQ(now.at("PCB/DIR/DIR2"), original.at("PCB/DIR/DIR2"));
  // A backup belongs to a replacement, so a listing that was left alone must not get one.
  EXPECT_EQ(now.count("PCB/DIR/DIR2.BAK"), 0u);
  for (const char* other : {"PCB/DIR/DIR1", "PCB/DIR/GAMES1"}) {
    EXPECT_EQ(now.at(other), complete.at(other)) << other;
  }
  EXPECT_TRUE(Contains(now.at("PCB/MAIN/CALLER"), "MERIX")) << "the caller log has its end";
  EXPECT_EQ(fs::last_write_time(board / "PCB/MERIX.CFG"), cfgTime) << "not stamped";
}

// The page is an extra: when it fails, the run ends with code 92 and names it, yet the listings,
// the bulletin and the work database must equal those of a run without the failure.
TEST(ReplacedFiles, AnHtmlPageThatCannotBeWrittenIsNamedAndTheListingsAnnotated) {
  const CompleteRun reference = RunSampleBoardOnce("YES", kHangSeconds);
  ASSERT_EQ(reference.run.exitCode, 0) << reference.run.output;
  const Tree& complete = reference.files;

  TempDir dir;
  const fs::path board = dir.path() / "bbs";
  CopySampleBoard(board, "YES");
  SetConfigLine(board, "BLTHTML", "BLTHTML C:\\WWW\\hot.html");
  BoardRun run = RunBoard(board, {}, {}, {}, kHangSeconds);
  EXPECT_EQ(run.exitCode, 92) << run.output;
  EXPECT_TRUE(Contains(run.output, "Not written: HTML page C:\\WWW\\hot.html, error 3 ("))
      << run.output;
  const Tree now = ReadTree(board);
  for (const char* file : {"PCB/DIR/DIR1", "PCB/DIR/DIR2", "PCB/DIR/GAMES1", "PCB/GEN/HOTFILES",
                           "PCB/MERIX.DAT"}) {
    EXPECT_EQ(now.at(file), complete.at(file)) << file;
  }
}

}  // namespace
}  // namespace merix::testing
