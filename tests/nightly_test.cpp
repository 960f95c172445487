// Runs for cron: --quiet keeps standard output empty after a normal end and
// gives the whole log (and the end's text on standard error) after an
// abnormal one; an unknown option is refused with 64 before any file is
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
      fs::copy(std::string(MERIX_SOURCE_DIR) + "/sample/bbs", dir->path(),
               fs::copy_options::recursive);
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

TEST_F(Nightly, QuietRunGivesTheWholeLogWhenItEndsAbnormally) {
  struct Case {
    const char* label;
    std::vector<std::string> args;
    std::string removed;  // made missing in both copies
    int code;
    std::string reason;   // on standard error, before the end message
  } cases[] = {
      {"a DIR file that cannot be opened", {"C:\\PCB\\MERIX.CFG"}, "PCB/DIR/DIR2", 83,
       "DOS ERROR: File not found C:\\PCB\\DIR\\DIR2"},
      {"no configuration file given", {}, "", 81, "Error...Config File not specified!"},
      {"a run-time error", {"C:\\PCB\\MERIX.CFG"}, "PCB/PCBOARD.DAT", 2, "Runtime error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (!c.removed.empty()) {
      fs::remove(quiet.path() / c.removed);
      fs::remove(loud.path() / c.removed);
    }
    Outcome plain = Launch(c.args, On(loud));
    std::vector<std::string> quietArgs = c.args;
    quietArgs.insert(quietArgs.begin(), "--quiet");
    Outcome run = Launch(quietArgs, On(quiet));
    EXPECT_EQ(run.code, c.code);
    EXPECT_EQ(plain.code, c.code);
    EXPECT_EQ(run.out, plain.out) << "the whole plain log";
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
    const std::string end = "Error code " + std::to_string(c.code) + " returned.\n";
    if (c.code != 2) {
      ASSERT_GE(run.err.size(), end.size());
      EXPECT_EQ(run.err.substr(run.err.size() - end.size()), end) << run.err;
    }
    // The end's text is the log's last part: what was in sight at the end.
    ASSERT_LE(run.err.size(), run.out.size());
    EXPECT_EQ(run.out.substr(run.out.size() - run.err.size()), run.err);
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
      {{"C:\\NONE.CFG", "--dry-run=full"},
       "merix: option '--dry-run' takes 'diff' or 'summary', not 'full'\n"},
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
