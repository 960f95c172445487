// End-to-end runs of the built binary: how a run stops on its configuration
// file and on its caller log, and how an end from inside a phase closes the
// run.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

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
  // Neither the PCB directory nor the file is created, so the path fails at its directory already.
  // The report must repeat the path just as it was given.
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
  // Opening a directory for writing fails for root too, which cleared permission bits would not
  // ensure.
  std::filesystem::create_directories(dir.path() / "PCB" / "CALLER");  // a directory
  dir.Write("PCB/PCBOARD.DAT", SystemFile("C:\\PCB\\CALLER"));
  dir.Write("PCB/MERIX.CFG", "PCB C:\\PCB\\PCBOARD.DAT\r\nCALLERLOG\r\nOUTFILE C:\\PCB\\M.DAT\r\n");
  RunResult r = RunMerix({"C:\\PCB\\MERIX.CFG"},
                         {{"MERIX_DRIVE_C", dir.str()}, {"RETRY_COUNT", "1"}});
  // A process exit status keeps only the low 8 bits. The result -1 is 65535 as an unsigned 16-bit
  // number, which the run prints in full, while the parent sees 255.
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

// The caller log's lines after the run's first one, each dated line with
// its date and time as "DATE (TIME)".
std::vector<std::string> RunsCallerLogLines(const std::string& log) {
  const std::size_t start = log.rfind(" DL/Count Processing.");
  std::vector<std::string> lines;
  if (start == std::string::npos) return lines;
  for (std::size_t at = log.find("\r\n", start) + 2; at < log.size();) {
    const std::size_t end = log.find("\r\n", at);
    std::string line = log.substr(at, end - at);
    if (line.size() > 17 && line[2] == '-' && line[9] == '(') line.replace(0, 16, "DATE (TIME)");
    lines.push_back(line);
    if (end == std::string::npos) break;
    at = end + 2;
  }
  return lines;
}

// Ends from deep inside the download-log phase and the DIR phase, on the
// sample board (caller log on): the screen's last lines, the exit code and
// what the caller log got, which only a normal end closes.
TEST(RunControl, AnEndFromInsideAPhaseClosesTheRun) {
  const std::string found = "        63 Total records found in C:\\PCB\\MAIN\\DOWNLOAD.TXT    ";
  const std::string bulletin = "      Popular Files Bulletin Updated.                         ";
  struct End {
    int code;
    std::string screenEnd;
    std::vector<std::string> callerLog;
  };
  struct Case {
    const char* label;
    const char* keys;
    void (*prepare)(const std::filesystem::path& board);
    // The run ends as one of these, the one with its exit code.
    std::vector<End> ends;
  };
  const Case cases[] = {
      {"no new records: a normal end in the log phase", "",
       [](const std::filesystem::path& board) {
         WriteFileBytes(board / "PCB/MAIN/DOWNLOAD.TXT", "");
       },
       {{0, "Updating C:\\PCB\\MERIX.DAT ...\nNo New Records to update!\nProgram Completed Normally\n",
         {"         0 Total records found in C:\\PCB\\MAIN\\DOWNLOAD.TXT    ", bulletin,
          "      0 Total Records Updated.                                ",
          "DATE (TIME) MERIX Ver 2.2\xE1 Processing Completed          ", std::string(62, '*')}}}},
      // The keyboard is looked at once per tick of the coarse clock, and
      // the sample log's 63 lines have one poll only: an ESC that the
      // input has not shown by then is taken between the DIR files.
      {"ESC while the log is read", "\x1b", [](const std::filesystem::path&) {},
       {{86,
         "Processing     63 records in C:\\PCB\\MAIN\\DOWNLOAD.TXT\nProgram Aborted!\n"
         "Program Ended abnormally... Error code 86 returned.\n",
         {found}},
        {85,
         "The Sample Board - Dir File Processing.\nProgram Aborted!\n"
         "Program Ended abnormally... Error code 85 returned.\n",
         {found, bulletin}}}},
      {"a listing that cannot be opened", "",
       [](const std::filesystem::path& board) {
         std::filesystem::remove(board / "PCB/DIR/DIR1");
         std::filesystem::create_directory(board / "PCB/DIR/DIR1");
       },
       {{83,
         "DOS ERROR: File access denied C:\\PCB\\DIR\\DIR1\n"
         "Program Ended abnormally... Error code 83 returned.\n",
         {found, bulletin}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    CopySample(dir.path());
    c.prepare(dir.path());
    RunResult r = RunMerix({"C:\\PCB\\MERIX.CFG", "/NEW"},
                           {{"MERIX_DRIVE_C", dir.str()}, {"RETRY_COUNT", "1"}}, c.keys);
    const auto end = std::find_if(c.ends.begin(), c.ends.end(),
                                  [&](const End& e) { return e.code == r.exitCode; });
    ASSERT_NE(end, c.ends.end()) << "ended with " << r.exitCode << ":\n" << r.output;
    EXPECT_EQ(r.output.substr(r.output.size() - std::min(r.output.size(), end->screenEnd.size())),
              end->screenEnd)
        << r.output;
    EXPECT_EQ(RunsCallerLogLines(dir.Read("PCB/MAIN/CALLER")), end->callerLog);
  }
}

}  // namespace
}  // namespace merix::testing
