// End-to-end runs of the built binary: the start of every run.
#include <gtest/gtest.h>

#include "testkit/fakes.h"

namespace merix::testing {
namespace {

TEST(Spine, WithoutConfigurationArgumentEndsWith81) {
  struct Case {
    const char* label;
    std::vector<std::string> args;
  };
  for (const Case& c : {Case{"no argument", {}}, Case{"empty first argument", {"", "/NEW"}}}) {
    SCOPED_TRACE(c.label);
    RunResult r = RunMerix(c.args);
    EXPECT_EQ(r.exitCode, 81);
    EXPECT_EQ(r.output,
              "Error...Config File not specified!\n"
              "Program Ended abnormally... Error code 81 returned.\n");
  }
}

TEST(Spine, VersionAndHelpExitZero) {
  RunResult version = RunMerix({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.output, "MERIX Ver 2.2\xC3\x9F\n");

  RunResult help = RunMerix({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.output.find("/CLEAR"), std::string::npos);
  EXPECT_NE(help.output.find("MERIX_DRIVE_X"), std::string::npos);
  EXPECT_NE(help.output.find("RETRY_COUNT"), std::string::npos);
  EXPECT_NE(help.output.find("89"), std::string::npos);
}

TEST(Spine, InformationalArgumentAfterTheConfigurationRunsNothing) {
  // "--version" after a configuration path prints the version; the run,
  // which would stop on the missing configuration file, does not start.
  TempDir dir;
  RunResult r = RunMerix({dir.str() + "/NOPE.CFG", "--version"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.output, "MERIX Ver 2.2\xC3\x9F\n");
}

}  // namespace
}  // namespace merix::testing
