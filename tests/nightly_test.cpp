// Runs for cron: the plain log on standard output, every error and the end
// of an abnormal run on standard error, once; --quiet keeps both empty after
// a normal end and gives what a run without it gives after an abnormal one;
// an unknown option is refused with 64 before any file is
// read; -h is --help; an unknown DOS switch stays ignored.
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "testkit/child_merix.h"
#include "testkit/fakes.h"

namespace merix::testing {
namespace {

namespace fs = std::filesystem;

struct Outcome {
  int code;
  std::string out, err;
};

// Waits until the directory below dir (the dry run's) holds `count` files;
// false after a minute without them.
bool WaitForFiles(const fs::path& dir, int count) {
  for (int i = 0; i < 60000; ++i) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
      if (std::distance(fs::directory_iterator(entry.path(), ec), fs::directory_iterator()) >= count) {
        return true;
      }
    }
    ::usleep(1000);
  }
  return false;
}

Outcome Launch(const std::vector<std::string>& args, const std::map<std::string, std::string>& env) {
  ChildMerix child(args, env);
  int code = child.Finish();
  return {code, child.Output(), child.Errors()};
}

class Nightly : public ::testing::Test {
 protected:
  Nightly() {
    for (const TempDir* dir : {&quiet, &loud}) {
      CopySample(dir->path());
    }
  }
  std::map<std::string, std::string> On(const TempDir& dir) { return {{"MERIX_DRIVE_C", dir.str()}}; }

  TempDir quiet, loud;
};

TEST_F(Nightly, QuietRunSaysNothingWhenAllGoesWell) {
  const std::string original = quiet.Read("PCB/DIR/DIR1");
  Outcome run = Launch({"C:\\PCB\\MERIX.CFG", "/XYZ", "--quiet"}, On(quiet));
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  EXPECT_NE(quiet.Read("PCB/DIR/DIR1"), original) << "the run did its work";
}

// As cron runs it: the environment it is given alone, no terminal, both
// streams apart. Each message is on one stream, once; --quiet after an
// abnormal end gives what the run without it gives.
TEST_F(Nightly, EachMessageOnItsOwnStreamOnce) {
  const std::string cfg = "C:\\PCB\\MERIX.CFG";
  const std::string ended = "Program Ended abnormally... Error code ";
  std::string box;  // the run-time error box's border, as UTF-8
  for (std::size_t i = 0; i < 60; ++i) box += "\u2592";
  const std::string kDir1Done =
      "Loading Config File Commands......\nScanning C:\\FILES\\MAIN\nScanning C:\\FILES\\GAMES\n"
      "Processing     63 records in C:\\PCB\\MAIN\\DOWNLOAD.TXT\n"
      "Writing out the Popular Files Report....\nUpdating C:\\PCB\\MERIX.DAT ...\n"
      "8 Files with 1 or more Downloads written.\n"
      "The Sample Board - Dir File Processing.\nClosing : C:\\PCB\\DIR\\DIR1\n"
      "Closing : C:\\PCB\\DIR\\DIR1.$$$\nBacking up: C:\\PCB\\DIR\\DIR1.BAK\n"
      "Rewriting: C:\\PCB\\DIR\\DIR1.$$$\n";
  struct Case {
    const char* label;
    std::vector<std::string> args;
    std::string removed;  // made missing first
    int code;
    std::string out;      // "*": the plain log, not compared
    std::string err;
  } cases[] = {
      {"help after the file", {cfg, "/NEW", "--help"}, "", 0, "*", ""},
      {"unknown option", {cfg, "--dryrun"}, "", 64, "",
       "merix: unknown option '--dryrun'; did you mean '--dry-run'?\n"
       "Try 'merix --help' for the switches and options.\n"},
      {"quiet, normal end", {cfg, "--quiet"}, "", 0, "", ""},
      {"quiet dry run: the report only", {cfg, "--quiet", "--dry-run=summary"}, "", 0, "*", ""},
      {"no configuration file given", {"--quiet"}, "", 81, "",
       "Error...Config File not specified!\n" + ended + "81 returned.\n"},
      {"a configuration file on a drive without its variable", {"D:\\MERIX.CFG"}, "", 2,
       "Loading Config File Commands......\n",
       "Can't find file D:\\MERIX.CFG (drive D: has no host directory: set MERIX_DRIVE_D)\n" +
           ended + "2 returned.\n"},
      {"a configuration file not there", {"C:\\PCB\\NONE.CFG"}, "", 2,
       "Loading Config File Commands......\n",
       "Can't find file C:\\PCB\\NONE.CFG (host path BBS/PCB/NONE.CFG)\n" + ended + "2 returned.\n"},
      {"a directory not there", {"C:\\NOPE\\MERIX.CFG"}, "", 2, "Loading Config File Commands......\n",
       "Can't find file C:\\NOPE\\MERIX.CFG (MERIX_DRIVE_C is BBS: a directory of the path is "
       "missing there)\n" + ended + "2 returned.\n"},
      {"a DIR file that cannot be opened", {cfg}, "PCB/DIR/DIR2", 83, kDir1Done,
       "DOS ERROR: File not found C:\\PCB\\DIR\\DIR2 (host path BBS/PCB/DIR/DIR2)\n" + ended +
           "83 returned.\n"},
      {"the same, quiet", {cfg, "--quiet"}, "PCB/DIR/DIR2", 83, kDir1Done,
       "DOS ERROR: File not found C:\\PCB\\DIR\\DIR2 (host path BBS/PCB/DIR/DIR2)\n" + ended +
           "83 returned.\n"},
      {"a run-time error, quiet", {"--quiet", cfg}, "PCB/PCBOARD.DAT", 2,
       "Loading Config File Commands......\nScanning C:\\FILES\\MAIN\nScanning C:\\FILES\\GAMES\n",
       box + "\n\u2592\u2592\u2592\u2592\u2592      Runtime error   2 at location OPEN C:\\PCB\\PCBOARD.DAT"
             "     \u2592\u2592\u2592\u2592\u2592\n"
             "\u2592\u2592\u2592\u2592\u2592      DOS ERROR: File not found                   "
             "\u2592\u2592\u2592\u2592\u2592\n" + box + "\n"
             "At location OPEN C:\\PCB\\PCBOARD.DAT (host path BBS/PCB/PCBOARD.DAT)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir bbs, tmp;
    CopySample(bbs.path());
    if (!c.removed.empty()) fs::remove(bbs.path() / c.removed);
    ChildMerix child(c.args, {{"MERIX_DRIVE_C", bbs.str()}, {"TMPDIR", tmp.str()}}, {}, true);
    EXPECT_EQ(child.Finish(), c.code);
    if (c.out != "*") EXPECT_EQ(child.Output(), c.out);
    std::string err = c.err;  // BBS: where the board is
    if (std::size_t at = err.find(" BBS"); at != std::string::npos) err.replace(at + 1, 3, bbs.str());
    EXPECT_EQ(child.Errors(), err);
    // Cron mails both streams: no line of one is in the other.
    std::size_t start = 0;
    for (std::size_t end; (end = err.find('\n', start)) != std::string::npos; start = end + 1) {
      EXPECT_EQ(child.Output().find(err.substr(start, end - start)), std::string::npos);
    }
    EXPECT_TRUE(fs::is_empty(tmp.path()));
  }
}

TEST_F(Nightly, QuietRunEndedByASignalStillGivesItsLog) {
  TempDir tmp;
  for (int signal : {SIGQUIT, SIGABRT}) {  // fatal ones no sanitizer takes over
    SCOPED_TRACE(signal);
    ChildMerix child({"C:\\PCB\\MERIX.CFG", "/CLEAR", "--quiet", "--dry-run"},
                     {{"MERIX_DRIVE_C", quiet.str()}, {"TMPDIR", tmp.str()}});
    // Nothing shows on the way; the dry run's files show how far it is:
    // the work database and the bulletin are written after the first lines
    // of the log.
    ASSERT_TRUE(WaitForFiles(tmp.path(), 2));
    child.Signal(signal);
    EXPECT_EQ(child.Finish(), 128 + signal);
    EXPECT_EQ(child.Output().rfind("Loading Config File Commands......\nScanning C:\\FILES\\MAIN\n", 0), 0u)
        << child.Output();
    EXPECT_EQ(child.Errors(), "merix: the run was ended by a signal; its log is on standard output\n");
    EXPECT_TRUE(fs::is_empty(tmp.path())) << "the log's temp file has no name; the overlay went";
  }
}

TEST_F(Nightly, UnknownOptionsAreRefusedBeforeAnythingIsRead) {
  TempDir tmp;
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"C:\\NONE.CFG", "--dry-rn"}, "merix: unknown option '--dry-rn'; did you mean '--dry-run'?\n"},
      {{"--quiet=1", "C:\\NONE.CFG"}, "merix: option '--quiet' takes no value\n"},
      {{"C:\\NONE.CFG", "/NEW", "-q"}, "merix: unknown option '-q'\n"},
      {{"C:\\NONE.CFG", "--dry-run=all"},
       "merix: option '--dry-run' takes 'diff', 'summary' or 'full', not 'all'\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    Outcome run = Launch(c.args, {{"MERIX_DRIVE_C", quiet.str()}, {"TMPDIR", tmp.str()}});
    EXPECT_EQ(run.code, 64);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.message + "Try 'merix --help' for the switches and options.\n");
    EXPECT_TRUE(fs::is_empty(tmp.path()));
  }
  // Without the bad option the same line reads the configuration file.
  EXPECT_EQ(Launch({"C:\\NONE.CFG"}, On(quiet)).code, 2);

  Outcome shortHelp = Launch({"-h"}, {});
  Outcome longHelp = Launch({"--help"}, {});
  EXPECT_EQ(shortHelp.code, 0);
  EXPECT_EQ(shortHelp.out, longHelp.out);
  EXPECT_NE(shortHelp.out.find("64  a command line the program does not take"), std::string::npos);

  // Anywhere on the line, the help and the version run nothing.
  const std::string original = quiet.Read("PCB/DIR/DIR1");
  Outcome version = Launch({"--version"}, {});
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"C:\\PCB\\MERIX.CFG", "/NEW", "--help"},
           {"C:\\PCB\\MERIX.CFG", "-h", "--dry-rn"},
           {"--show-db", "C:\\PCB\\MERIX.DAT", "--help"},
           {"C:\\PCB\\MERIX.CFG", "--version"}}) {
    SCOPED_TRACE(args.back());
    Outcome run = Launch(args, {{"MERIX_DRIVE_C", quiet.str()}, {"TMPDIR", tmp.str()}});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.out, args.back() == "--version" ? version.out : longHelp.out);
    EXPECT_EQ(run.err, "");
  }
  EXPECT_EQ(quiet.Read("PCB/DIR/DIR1"), original);
  EXPECT_TRUE(fs::is_empty(tmp.path()));
}

}  // namespace
}  // namespace merix::testing
