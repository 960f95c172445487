// End-to-end runs of the built binary: how a run stops on its configuration
// file and on its caller log.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testkit/fakes.h"

namespace merix::testing {
namespace {

// The system file: line 30 names the caller log, the rest is filler.
std::string SystemFile(const std::string& callerLog) {
  std::string bytes;
  for (int n = 1; n <= 100; ++n) {
    bytes += (n == 30 ? callerLog : n == 94 ? "Test Board" : "C:\\SETTING" + std::to_string(n));
    bytes += "\r\n";
  }
  return bytes;
}

TEST(RunControl, MissingConfigurationFileEndsWith2) {
  TempDir dir;
  const std::string cfg = dir.str() + "/PCB/MERIX.CFG";
  RunResult r = RunMerix({cfg, "/NEW"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_TRUE(Contains(r.output, "Loading Config File Commands......\n")) << r.output;
  EXPECT_TRUE(Contains(r.output, "Can't find file " + cfg + "\n")) << r.output;
  EXPECT_TRUE(Contains(r.output, "Program Ended abnormally... Error code 2 returned.\n"));
}

TEST(RunControl, ADirectoryAsTheConfigurationFileEndsWithItsDosCode) {
  TempDir dir;
  std::filesystem::create_directory(dir.path() / "MERIX.CFG");
  RunResult r = RunMerix({dir.str() + "/MERIX.CFG"}, {{"RETRY_COUNT", "1"}});
  EXPECT_EQ(r.exitCode, 5) << r.output;
  // The box shortens the long host path; the log line after it has it whole.
  EXPECT_TRUE(Contains(r.output, "Runtime error   5 at location OPEN /")) << r.output;
  EXPECT_TRUE(Contains(r.output, "\nAt location OPEN " + dir.str() + "/MERIX.CFG\n")) << r.output;
  EXPECT_FALSE(Contains(r.output, "65535")) << r.output;
}

TEST(RunControl, UnknownKeywordEndsWith99) {
  TempDir dir;
  dir.Write("MERIX.CFG", "; sample\r\nPIPE 32\r\nOUTPUT C:\\PCB\\MERIX.DAT\r\n");
  RunResult r = RunMerix({dir.str() + "/MERIX.CFG"});
  EXPECT_EQ(r.exitCode, 99);
  EXPECT_TRUE(Contains(r.output,
                       "Invalid config keyword in line 3: OUTPUT C:\\PCB\\MERIX.DAT\n"
                       "\n"
                       "Each Config line must start with one of these Keywords: \n"
                       "PCB, CALLERLOG, BLT, BLTHTML, DLFILE, DLLOG_ARCHIVE, CONFS, BAKS, PIPE\n"
                       "MAINBOARD, OUTFILE, USERSTRING\n"
                       "DISKFILEDATE, MIN_DLCOUNT, MIN_DOWNLOAD.\n"
                       "Please correct, and run again.\n"
                       "Program Ended abnormally... Error code 99 returned.\n"))
      << r.output;
}

TEST(RunControl, CallerLogThatCannotBeOpenedEndsWithItsIoResult) {
  TempDir dir;
  std::filesystem::create_directories(dir.path() / "PCB" / "CALLER");  // a directory
  dir.Write("PCB/PCBOARD.DAT", SystemFile("C:\\PCB\\CALLER"));
  dir.Write("PCB/MERIX.CFG", "PCB C:\\PCB\\PCBOARD.DAT\r\nCALLERLOG\r\nOUTFILE C:\\PCB\\M.DAT\r\n");
  RunResult r = RunMerix({"C:\\PCB\\MERIX.CFG"},
                         {{"MERIX_DRIVE_C", dir.str()}, {"RETRY_COUNT", "1"}});
  EXPECT_EQ(r.exitCode, 65535 & 0xFF);
  EXPECT_TRUE(Contains(r.output, " DOS error [ACCESS DENIED] on file [C:\\PCB\\CALLER] during [OPEN]"))
      << r.output;
  EXPECT_TRUE(Contains(r.output, "UNKNOWN ERROR: -1 C:\\PCB\\CALLER\n")) << r.output;
  EXPECT_TRUE(Contains(r.output, "Program Ended abnormally... Error code 65535 returned.\n"));
  EXPECT_FALSE(dir.Exists("PCB/M.DAT"));  // the run stopped before the download log
}

TEST(RunControl, MissingSystemFileIsARunTimeError) {
  TempDir dir;
  dir.Write("MERIX.CFG", "PCB " + dir.str() + "/PCBOARD.DAT\r\n");
  RunResult r = RunMerix({dir.str() + "/MERIX.CFG"});
  EXPECT_EQ(r.exitCode, 2);
  // The box's line is shortened to the screen; the log line after it has
  // the whole place.
  const std::string location = "OPEN " + dir.str() + "/PCBOARD.DAT";
  const std::size_t box = r.output.find("Runtime error   2 at location OPEN /");
  ASSERT_NE(box, std::string::npos) << r.output;
  const std::string boxLine = r.output.substr(box, r.output.find('\n', box) - box);
  EXPECT_NE(boxLine.find("..."), std::string::npos) << boxLine;
  EXPECT_NE(boxLine.find("/PCBOARD.DAT     "), std::string::npos) << boxLine;
  EXPECT_LE(boxLine.size(), 79u + 3 * 10) << "79 columns, the shades 3 bytes each in UTF-8";
  EXPECT_TRUE(Contains(r.output, "\nAt location " + location + "\n")) << r.output;
}

}  // namespace
}  // namespace merix::testing
