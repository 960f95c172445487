// End-to-end runs of the built binary: the download-log phase on a small BBS
// tree, from the download log to the work database and the HOT FILES
// bulletin, and its ends.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testkit/fakes.h"
#include "testkit/work_records.h"

namespace merix::testing {
namespace {

namespace fs = std::filesystem;

// Today as MM-DD-YYYY and the time as (HH:MM), from the host clock.
std::pair<std::string, std::string> Now() { return {HostClockText("%m-%d-%Y"), HostClockText("(%H:%M)")}; }

// The sample board (system file, conference file, DIR lists and DIR files,
// two download directories) with our own configuration and download log;
// every file in the download directories dated 07-01-1992.
struct Board {
  TempDir dir;

  explicit Board(const std::string& downloadLog) {
    CopySample(dir.path());
    dir.Write("PCB/MERIX.CFG",
              "PCB C:\\PCB\\PCBOARD.DAT\r\n"
              "DLFILE C:\\FILES\\MAIN\r\n"
              "DLFILE C:\\FILES\\GAMES\r\n"
              "CONFS 0\r\n"
              "OUTFILE C:\\PCB\\MERIX.DAT\r\n"
              "BLT C:\\PCB\\GEN\\HOTFILES\r\n"
              "MIN_DOWNLOAD 2\r\n"
              "MIN_DLCOUNT 1\r\n");
    dir.Write("PCB/MAIN/DOWNLOAD.TXT", downloadLog);
    for (const char* d : {"FILES/MAIN", "FILES/GAMES"}) {
      for (const auto& f : fs::directory_iterator(dir.path() / d)) SetNoonDate(f.path(), 1992, 7, 1);
    }
  }
  RunResult Run(const std::map<std::string, std::string>& env = {}) {
    std::map<std::string, std::string> all = env;
    all["MERIX_DRIVE_C"] = dir.str();
    return RunMerix({"C:\\PCB\\MERIX.CFG", "/NEW"}, all);
  }
};

// One work-database record, byte by byte.
std::string Record(const std::string& name, unsigned count, const std::string& dlDate,
                   const std::string& dlTime) {
  return WorkRecordBytes(name, count, dlDate, dlTime, "92/07/01");
}

TEST(DownloadCounting, RunCountsTheLogIntoWorkDatabaseAndBulletin) {
  const std::string log =
      "(D),MARY JONES,12-01-1992,10:00,PKZ204G.EXE,Z,0,2400\r\n"
      "(D),JOHN SMITH,12-02-1992,11:15,ARJ230.EXE,Z,0,2400\r\n"
      "(D),JOHN SMITH,12-03-1992,09:30,PKZ204G.EXE,Z,0,2400\r\n"
      "(U),BOB BROWN,12-04-1992,08:00,NEWFILE.ZIP,Z,0,2400\r\n"
      "(D),BOB BROWN,12-05-1992,07:45,GONE.ZIP,Z,0,2400\r\n"
      "(D),BOB BROWN,12-06-1992,16:20,PKZ204G.EXE,Z,0,2400\r\n"
      "(D),MARY JONES,12-07-1992-extra,17:00,PKZ204G.EXE,Z,0,2400\r\n"
      "\x1A";
  // The bulletin's heading holds the run's date and minute: a run that
  // straddles a minute is run again.
  for (int attempt = 1;; ++attempt) {
    Board board(log);
    auto before = Now();
    RunResult r = board.Run();
    auto after = Now();
    // Tried at most three times: a third run is checked even if the minute changed during it.
    if (before != after && attempt < 3) continue;

    ASSERT_EQ(r.exitCode, 0) << r.output;
    // All seven log lines are counted here, the upload included, but not the closing 0x1A.
    EXPECT_TRUE(Contains(r.output, "Processing      7 records in C:\\PCB\\MAIN\\DOWNLOAD.TXT\n"))
        << r.output;
    EXPECT_TRUE(Contains(r.output, "2 Files with 1 or more Downloads written.")) << r.output;

    // PKZ204G.EXE has four downloads. Its record keeps the time of the first, 10:00, and the date
    // of the last, whose "12-07-1992-extra" is cut to ten characters. ARJ230.EXE comes first
    // although the log names it second, and neither the uploaded NEWFILE.ZIP nor GONE.ZIP gets a
    // record.
    EXPECT_EQ(board.dir.Read("PCB/MERIX.DAT"),
              Record("ARJ230.EXE", 1, "12-02-1992", "11:15") +
                  Record("PKZ204G.EXE", 4, "12-07-1992", "10:00"));
    EXPECT_FALSE(board.dir.Exists("PCB/MERIX.DAT.$$$"));

    std::string heading1 = "@X0AThis HOT FILES list was last updated on @X0F" + before.first +
                           "@X0A at@X0F " + before.second;
    std::string expected =
        "\x1B[2J\r\n" + std::string(4, ' ') + heading1 + std::string(5, ' ') + "\r\n" +
        std::string(11, ' ') + "@X0Aand includes files downloaded (@X0F2@X0A) times or more.@X07" +
        std::string(11, ' ') + "\r\n" +
        "\r\n"
        "@X0DRank    FileName   Cnt  Rank    FileName   Cnt Rank    FileName    Cnt@X07\r\n"
        "@X0F" +
        std::string(78, '\xDF') +
        "@X07\r\n"
        "@X0B      PKZ204G.EXE    4  \r\n"
        "\r\n"
        "@X0F\xFE MERIX Ver 2.2\xE1";
    std::string bulletin = board.dir.Read("PCB/GEN/HOTFILES");
    // Only the start and the last six bytes are compared; what stands between the version text and
    // the closing colour code is left open.
    EXPECT_EQ(bulletin.substr(0, expected.size()), expected);
    EXPECT_EQ(bulletin.substr(bulletin.size() - 6), "@X07\r\n");

    // The DIR phase follows and annotates from the new work database.
    EXPECT_TRUE(Contains(board.dir.Read("PCB/DIR/DIR1"),
                         "                               | Downloaded -> 4 Time(s)\r\n"));
    break;
  }
}

TEST(DownloadCounting, EmptyLogWritesNoRecordAndEndsNormally) {
  Board board("");
  // The old record shows that the run empties an existing database. Checking both Exists() and an
  // empty Read() below tells an emptied file from a deleted one.
  board.dir.Write("PCB/MERIX.DAT", Record("OLD.ZIP", 3, "01-01-1992", "10:00"));
  RunResult r = board.Run();
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(Contains(r.output, "Processing      0 records in C:\\PCB\\MAIN\\DOWNLOAD.TXT\n"))
      << r.output;
  EXPECT_TRUE(Contains(r.output, "No New Records to update!\n")) << r.output;
  EXPECT_TRUE(Contains(r.output, "Program Completed Normally\n")) << r.output;
  EXPECT_FALSE(Contains(r.output, "Dir File Processing")) << "no DIR phase";
  EXPECT_TRUE(board.dir.Exists("PCB/MERIX.DAT"));
  EXPECT_EQ(board.dir.Read("PCB/MERIX.DAT"), "");
}

TEST(DownloadCounting, LogThatCannotBeMeasuredEndsWith88) {
  struct Case {
    const char* label;
    bool directory;
  };
  for (const Case& c : {Case{"missing", false}, Case{"a directory in its place", true}}) {
    SCOPED_TRACE(c.label);
    Board board("");
    fs::remove(board.dir.path() / "PCB/MAIN/DOWNLOAD.TXT");
    if (c.directory) fs::create_directory(board.dir.path() / "PCB/MAIN/DOWNLOAD.TXT");
    const std::string old = Record("OLD.ZIP", 3, "01-01-1992", "10:00");
    board.dir.Write("PCB/MERIX.DAT", old);
    RunResult r = board.Run({{"RETRY_COUNT", "1"}});
    EXPECT_EQ(r.exitCode, 88);
    // A missing log is named with the host path it was looked for at.
    const std::string where =
        c.directory ? "" : " (host path " + board.dir.str() + "/PCB/MAIN/DOWNLOAD.TXT)";
    EXPECT_TRUE(Contains(r.output, "Cant open the file C:\\PCB\\MAIN\\DOWNLOAD.TXT" + where + "\n"
                                   "Program Ended abnormally... Error code 88 returned.\n"))
        << r.output;
    EXPECT_EQ(Contains(r.output, " DOS error [ACCESS DENIED] on file "
                                 "[C:\\PCB\\MAIN\\DOWNLOAD.TXT] during [OPEN]"),
              c.directory)
        << r.output;
    EXPECT_EQ(board.dir.Read("PCB/MERIX.DAT"), old);
  }
}

}  // namespace
}  // namespace merix::testing
