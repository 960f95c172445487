// Signals from outside a run of the built binary with piped keys: an
// interrupt while the /CLEAR warning waits for its answer leaves without
// stripping and the DIR phase stops with 85; signals the run was started
// to ignore (nohup, a shell's background job) change nothing.
#include <signal.h>

#include <filesystem>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "testkit/child_merix.h"
#include "testkit/fakes.h"
#include "testkit/walk_rig.h"

namespace merix::testing {
namespace {

namespace fs = std::filesystem;

constexpr char kQuestion[] = "Do you Wish to [C]ontinue, [W]ithout Stripping, [Q]uit ? \n";

// Every file below root with its contents; the caller log apart, which
// every run writes into.
Tree Files(const fs::path& root) {
  Tree files = ReadTree(root);
  files.erase("PCB/MAIN/CALLER");
  return files;
}

// The sample BBS after a first run: its listings carry count lines and the
// work database is there, so that /CLEAR has something to strip and erase.
class Interrupts : public ::testing::Test {
 protected:
  Interrupts() {
    CopySample(bbs.path());
    env = {{"MERIX_DRIVE_C", bbs.str()}, {"TMPDIR", tmp.str()}};
    const RunResult first = RunMerix({"C:\\PCB\\MERIX.CFG"}, env);
    EXPECT_EQ(first.exitCode, 0) << first.output;
    EXPECT_NE(ReadFileBytes(bbs.path() / "PCB/DIR/DIR1").find("Downloaded -> "), std::string::npos);
  }

  TempDir bbs, tmp;
  std::map<std::string, std::string> env;
};

TEST_F(Interrupts, SignalAtTheClearWarningEndsTheDirPhaseWith85) {
  for (int s : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(s);
    const auto before = Files(bbs.path());
    ChildMerix child({"C:\\PCB\\MERIX.CFG", "/CLEAR"}, env);
    ASSERT_TRUE(child.WaitForOutput(kQuestion)) << child.Output();
    child.Signal(s);
    EXPECT_EQ(child.Finish(), 85) << child.Output() << child.Errors();
    const std::string after = child.Output().substr(child.Output().find(kQuestion));
    EXPECT_EQ(after, kQuestion);
    EXPECT_EQ(child.Errors(),
              "Program Aborted!\n"
              "Program Ended abnormally... Error code 85 returned.\n");
    // Nothing stripped, no listing opened, the work database kept.
    EXPECT_EQ(Files(bbs.path()), before);
  }
}

TEST_F(Interrupts, SignalsTheRunWasStartedToIgnoreChangeNothing) {
  // A dry run: a cleanup run by mistake would take its private directory
  // away under it.
  const auto before = Files(bbs.path());
  const int ignored[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};
  ChildMerix child({"C:\\PCB\\MERIX.CFG", "/CLEAR", "--dry-run=summary"}, env,
                   {std::begin(ignored), std::end(ignored)});
  ASSERT_TRUE(child.WaitForOutput(kQuestion)) << child.Output();
  for (int s : ignored) child.Signal(s);
  child.Input("C");
  EXPECT_EQ(child.Finish(), 0) << child.Output() << child.Errors();
  EXPECT_NE(child.Output().find("Program Completed Normally\nDry run: "), std::string::npos)
      << child.Output();
  // C was taken: the count lines would go.
  EXPECT_NE(child.Output().find("  rewritten   C:\\PCB\\DIR\\DIR1  (+0 -3 lines)\n"),
            std::string::npos)
      << child.Output();
  EXPECT_EQ(child.Errors(), "");
  EXPECT_TRUE(fs::is_empty(tmp.path())) << "the overlay was left behind";
  EXPECT_EQ(Files(bbs.path()), before);
}

}  // namespace
}  // namespace merix::testing
