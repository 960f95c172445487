#include "counting/download_log.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "console/console_kit.h"
#include "platform/dos_files_posix.h"
#include "run/run_context.h"
#include "run/work_database.h"
#include "support/termination.h"
#include "testkit/fakes.h"
#include "testkit/faulty_dos_files.h"
#include "testkit/run_rig.h"

namespace merix::counting {
namespace {

using merix::testing::FakeClock;
using merix::testing::FakeDisplay;
using merix::testing::FakeSystem;
using merix::testing::ReadFileBytes;
using merix::testing::TempDir;
using platform::DosOp;

TEST(ParseLogLine, Fields) {
  struct Case {
    const char* label;
    const char* line;
    const char* date;
    const char* time;
    const char* name;
    int increment;
  };
  const Case cases[] = {
      {"download", "xD,USER,01-05-1991,10:23,FILE.ZIP", "01-05-1991", "10:23", "FILE.ZIP", 1},
      {"upload", "xU,USER,01-05-1991,10:23,FILE.ZIP", "01-05-1991", "10:23", "FILE.ZIP", 0},
      {"lower-case d", "xd,USER,01-05-1991,10:23,FILE.ZIP", "01-05-1991", "10:23", "FILE.ZIP",
       0},
      {"single character field 1", "D,USER,01-05-1991,10:23,FILE.ZIP", "01-05-1991", "10:23",
       "FILE.ZIP", 0},
      {"leading and repeated commas", ",,xD,,USER,,01-05-1991,10:23,FILE.ZIP", "01-05-1991",
       "10:23", "FILE.ZIP", 1},
      {"log line as the BBS writes it", "(D),MARY JONES,12-01-1992,10:00,PKZ204G.EXE,Z,0,2400",
       "12-01-1992", "10:00", "PKZ204G.EXE", 1},
      {"short line", "(D),USER,01-05-1991", "01-05-1991", "", "", 1},
      {"empty line", "", "", "", "", 0},
      {"only commas", ",,,,", "", "", "", 0},
      {"13-character name cut to 12", "(D),U,01-05-1991,10:23,ABCDEFGH.ZIPX", "01-05-1991",
       "10:23", "ABCDEFGH.ZIP", 1},
      {"date cut to 16, time to 5", "(D),U,01-05-1991-and-more,10:23:59,A.ZIP",
       "01-05-1991-and-m", "10:23", "A.ZIP", 1},
      {"blanks kept", "(D), U , 01-05-1991 , 10:23 , A.ZIP ", " 01-05-1991 ", " 10:2",
       " A.ZIP ", 1},
      {"more than nine fields", "(D),U,d,t,A.ZIP,6,7,8,9,10,11,12", "d", "t", "A.ZIP", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    LogEntry e = ParseLogLine(c.line);
    EXPECT_EQ(e.dlDate.view(), c.date);
    EXPECT_EQ(e.dlTime.view(), c.time);
    EXPECT_EQ(e.fileName.view(), c.name);
    EXPECT_EQ(e.downloadIncrement, c.increment);
  }
}

struct Rig : merix::testing::RunRig {

  Rig() {
    ctx.settings.downloadLogPath = (dir.path() / "DOWNLOAD.TXT").string();
    ctx.settings.workDatabasePath = (dir.path() / "MERIX.DAT").string();
    ctx.settings.configPath = "c:\\pcb\\merix.cfg";
    ctx.args = {ctx.settings.configPath};
    ctx.settings.boardTitle = "Sample Board";
    ctx.dates.recreate = true;
    ctx.diskFiles.Add(DiskFileEntry{"A.ZIP", "92/12/01"});
    ctx.diskFiles.Add(DiskFileEntry{"B.ZIP", "92/12/02"});
  }
  void Log(const std::string& bytes) { dir.Write("DOWNLOAD.TXT", bytes); }
  // Runs the phase; the exit code when it ended the run, -1 when it returned.
  int Run() {
    try {
      ProcessDownloadLog(ctx);
      return -1;
    } catch (const RunEnded& end) {
      return end.code;
    }
  }
  std::string Log() const { return display.LogText(); }
};

TEST(ProcessDownloadLog, CountsTheLogIntoTheWorkDatabase) {
  Rig rig;
  rig.Log(
      "(D),JOHN SMITH,12-01-1992,10:00,B.ZIP,Z,0,2400\r\n"
      "(D),MARY JONES,12-02-1992,11:00,A.ZIP,Z,0,2400\r\n"
      "(U),MARY JONES,12-03-1992,12:00,A.ZIP,Z,0,2400\r\n"
      "(D),MARY JONES,12-04-1992,13:00,GONE.ZIP,Z,0,2400\r\n"
      "(D),JOHN SMITH,12-05-1992,14:00,A.ZIP,Z,0,2400\r\n"
      "\x1A");
  rig.display.keys = {'x'};  // any key but ESC is ignored
  EXPECT_EQ(rig.Run(), -1);

  std::string db = ReadFileBytes(rig.ctx.settings.workDatabasePath);
  ASSERT_EQ(db.size(), 86u);
  EXPECT_EQ(db.substr(0, 6), "\x05" "A.ZIP");
  EXPECT_EQ(db.substr(13, 2), std::string("\x02\x00", 2));
  EXPECT_EQ(db.substr(15, 11), "\x0A" "12-05-1992");
  EXPECT_EQ(db.substr(43, 6), "\x05" "B.ZIP");
  EXPECT_EQ(rig.ctx.counters.filesWritten, 2u);
  EXPECT_EQ(rig.ctx.progress.recordsReadCounter, 6) << "five lines read";

  std::string log = rig.Log();
  EXPECT_NE(log.find("Processing      4 records in " + rig.ctx.settings.downloadLogPath),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("2 Files with 1 or more Downloads written."), std::string::npos) << log;
  EXPECT_EQ(rig.kit.Window().y1, 0);
  EXPECT_EQ(rig.kit.Window().y2, 24);
}

TEST(ProcessDownloadLog, EstimateAndProgressScale) {
  struct Case {
    const char* label;
    std::size_t bytes;
    long estimate;
    std::uint16_t scale;
  };
  const Case cases[] = {
      {"5765 bytes", 5765, 100, 2},
      {"1000 bytes", 1000, 17, 17},
      {"empty", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Rig rig;
    // Lines that name no file on disk, filling exactly the size wanted.
    std::string bytes;
    while (bytes.size() + 40 <= c.bytes) bytes += "(D),U,01-01-1992,10:00,NONE.ZIP,Z,0,24\r\n";
    bytes += std::string(c.bytes - bytes.size(), 'x');
    rig.Log(bytes);
    EXPECT_EQ(rig.Run(), 0);
    EXPECT_EQ(std::lround(rig.ctx.counters.recordEstimate), c.estimate);
    EXPECT_EQ(rig.ctx.counters.progressScale, c.scale);
  }
}

TEST(ProcessDownloadLog, EmptyLogWritesNoRecordAndEndsTheRun) {
  Rig rig;
  merix::testing::WriteFileBytes(rig.ctx.settings.workDatabasePath, std::string(43, 'x'));
  rig.Log("");
  EXPECT_EQ(rig.Run(), 0);
  EXPECT_EQ(ReadFileBytes(rig.ctx.settings.workDatabasePath), "");
  EXPECT_EQ(rig.ctx.progress.recordsReadCounter, 1) << "no line read";
  std::string log = rig.Log();
  EXPECT_NE(log.find("Processing      0 records in "), std::string::npos) << log;
  EXPECT_NE(log.find("No New Records to update!"), std::string::npos) << log;
}

TEST(ProcessDownloadLog, EscAbortsWith86BeforeTheNextLine) {
  Rig rig;
  rig.Log("(D),U,12-01-1992,10:00,A.ZIP\r\n(D),U,12-01-1992,10:00,B.ZIP\r\n");
  rig.display.keys = {27};
  EXPECT_EQ(rig.Run(), 86);
  EXPECT_EQ(rig.ctx.progress.recordsReadCounter, 1) << "no line parsed";
  EXPECT_NE(rig.Log().find("Program Aborted!"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(rig.ctx.settings.workDatabasePath));
}

TEST(ProcessDownloadLog, LogThatCannotBeOpened) {
  {
    SCOPED_TRACE("missing: 88");
    Rig rig;
    EXPECT_EQ(rig.Run(), 88);
    EXPECT_NE(rig.Log().find("Cant open the file " + rig.ctx.settings.downloadLogPath),
              std::string::npos)
        << rig.Log();
    EXPECT_TRUE(rig.kit.CursorVisible());
  }
  {
    SCOPED_TRACE("measured, then refused: 87");
    Rig rig;
    rig.Log("(D),U,12-01-1992,10:00,A.ZIP\r\n");
    rig.files.FailOperation(DosOp::kOpen, 5, 1, -1, "DOWNLOAD.TXT");
    EXPECT_EQ(rig.Run(), 87);
    EXPECT_NE(rig.Log().find("UNKNOWN ERROR: -1 " + rig.ctx.settings.downloadLogPath),
              std::string::npos)
        << rig.Log();
    EXPECT_TRUE(rig.kit.CursorVisible());
  }
}

}  // namespace
}  // namespace merix::counting
