/*
 * Runs the caller log's functions on a file named CALLER in the rig's directory and compares its
 * bytes. Open takes the start texts from the rig's clock and must succeed before a test writes
 * lines or closes the log, since they all work on the one ctx.callerLog. Failures arrive as
 * exceptions: a log that cannot be opened ends the run with RunEnded, a failed write with
 * RuntimeErrorExit.
 */
#include "run/caller_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "console/console_kit.h"
#include "platform/dos_files_posix.h"
#include "run/end_run.h"
#include "run/run_context.h"
#include "support/termination.h"
#include "testkit/fakes.h"
#include "testkit/faulty_dos_files.h"
#include "testkit/run_rig.h"
#include "testkit/screen_cells.h"

namespace merix::run {
namespace {

using merix::testing::CursorShown;

// One caller-log line as it lands in the file.
std::string Line62(const std::string& text) {
  // Longer text loses its end and shorter text gains blanks, so every line is 64 bytes with its CR
  // LF.
  std::string line = text.substr(0, 62);
  line.resize(62, ' ');
  return line + "\r\n";
}

// Spelled out instead of taken from support::kVersionText, so a change of that text shows up as a
// failure here.
const std::string kVersion = "MERIX Ver 2.2\xE1";

// The leading :: of ::testing::Test is needed: inside merix, plain testing means merix::testing,
// the home of RunRig.
class CallerLogRig : public ::testing::Test, public testing::RunRig {
 protected:
  CallerLogRig() {
    // WriteCallerLogLine returns without writing unless this is set; OpenCallerLog does not look
    // at it.
    ctx.settings.callerLogEnabled = true;
    ctx.settings.callerLogPath = Path("CALLER");
  }
  // OpenCallerLog; the exit code when it ended the run, -1 otherwise.
  int Open() {
    // Read anew at each call, so a clock set before Open dates the start line.
    ctx.start = ClockTextsNow(clock);
    try {
      OpenCallerLog(ctx.callerLog, ctx.filesWithRetry, kit, ctx.settings.callerLogPath, ctx.start);
    } catch (const support::RunEnded& end) {
      return end.code;
    }
    // Cannot be mistaken for an open error: those reach EndRun as unsigned 16-bit values, where -1
    // has become 65535.
    return -1;
  }

};

TEST_F(CallerLogRig, StartTexts) {
  struct Case {
    const char* label;
    platform::DosDate date;
    platform::DosTime time;
    std::string dateText, timeText;
  };
  // The year is copied from its third digit on, so 2000 gives "00". Seconds are dropped, not
  // rounded: 14:30:59 stays (14:30).
  const Case cases[] = {
      {"afternoon in 93", {1993, 5, 17}, {14, 30, 59, 99}, "05-17-93", "(14:30)"},
      {"two-digit hour and minute", {1993, 1, 2}, {9, 5, 0, 0}, "01-02-93", "(09:05)"},
      {"year 2000", {2000, 12, 31}, {0, 0, 0, 0}, "12-31-00", "(00:00)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    clock.date = c.date;
    clock.time = c.time;
    const ClockTexts texts = ClockTextsNow(clock);
    EXPECT_EQ(texts.date, c.dateText);
    EXPECT_EQ(texts.time, c.timeText);
  }
}

TEST_F(CallerLogRig, StartLineCreatesTheLogAndIsOnDiskAtOnce) {
  ASSERT_EQ(Open(), -1);
  // Flushed as written: the file holds the line while the log is still open.
  EXPECT_EQ(dir.Read("CALLER"), Line62("05-17-93 (14:30) " + kVersion + " DL/Count Processing."));
}

TEST_F(CallerLogRig, AppendsOverTheEndMarker) {
  struct Case {
    const char* label;
    std::string before;
    std::string kept;
  };
  // Everything from the Ctrl-Z on is given up, including bytes behind it; a log without one is
  // kept whole.
  const Case cases[] = {
      {"end marker after the last line", "OLD LINE\r\n\x1A", "OLD LINE\r\n"},
      {"no end marker", "OLD LINE\r\n", "OLD LINE\r\n"},
      {"end marker in the middle of the last block", "AB\r\n\x1A" "garbage", "AB\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    dir.Write("CALLER", c.before);
    ASSERT_EQ(Open(), -1);
    // The next case rewrites the file and opens the same log object again.
    ctx.callerLog.Close();
    EXPECT_EQ(dir.Read("CALLER"),
              c.kept + Line62("05-17-93 (14:30) " + kVersion + " DL/Count Processing."));
  }
}

TEST_F(CallerLogRig, LinesAreBroughtTo62Characters) {
  ASSERT_EQ(Open(), -1);
  // 73 characters, so the L's alone fill the 62 and END is lost. The empty text below still makes
  // a full line of blanks.
  const std::string longText = std::string(70, 'L') + "END";
  WriteCallerLogLine(ctx, "      Popular Files Bulletin Updated.");
  WriteCallerLogLine(ctx, longText);
  WriteCallerLogLine(ctx, "");
  EXPECT_EQ(dir.Read("CALLER"),
            Line62("05-17-93 (14:30) " + kVersion + " DL/Count Processing.") +
                Line62("      Popular Files Bulletin Updated.") + std::string(62, 'L') + "\r\n" +
                std::string(62, ' ') + "\r\n");
}

TEST_F(CallerLogRig, ClosingLinesTakeTheTimeOfTheEnd) {
  ASSERT_EQ(Open(), -1);
  // Above 32767, so the total would come out negative if it were held in a signed 16-bit number.
  ctx.counters.entriesUpdatedTotal = 40000;
  // The clock passes midnight after Open: the start line keeps 05-17-93 and the closing line shows
  // 05-18-93, because CloseCallerLog reads the clock itself.
  clock.date = {1993, 5, 18};
  clock.time = {0, 7, 0, 0};
  CloseCallerLog(ctx.callerLog, clock, ctx.counters.entriesUpdatedTotal);
  EXPECT_FALSE(ctx.callerLog.IsOpen());
  EXPECT_EQ(dir.Read("CALLER"),
            Line62("05-17-93 (14:30) " + kVersion + " DL/Count Processing.") +
                Line62("      40000 Total Records Updated.") +
                Line62("05-18-93 (00:07) " + kVersion + " Processing Completed") +
                std::string(62, '*') + "\r\n");
}

TEST_F(CallerLogRig, NothingIsWrittenWithoutCallerLog) {
  dir.Write("CALLER", "KEEP\r\n");
  ctx.settings.callerLogEnabled = false;
  // The log was never opened here; the setting is tested before ctx.callerLog is touched.
  WriteCallerLogLine(ctx, "text");
  EXPECT_EQ(dir.Read("CALLER"), "KEEP\r\n");
}

TEST_F(CallerLogRig, OpenFailureShowsTheErrorAndEndsWithItsCode) {
  struct Case {
    const char* label;
    std::string path;
  };
  std::filesystem::create_directory(dir.path() / "ADIR");
  const Case cases[] = {
      {"a directory", Path("ADIR")},
      {"missing directory", Path("nodir/CALLER")},
      {"empty path", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The display gathers output across cases, so it is emptied to leave just this case's message.
    display.log.clear();
    ctx.settings.callerLogPath = c.path;
    // The same result seen two ways: the exit code is the unsigned 65535, while the message is
    // made from it as a signed number and says -1.
    EXPECT_EQ(Open(), 65535);
    EXPECT_NE(display.LogText().find("UNKNOWN ERROR: -1 " + c.path + "\n"), std::string::npos)
        << display.LogText();
    EXPECT_TRUE(CursorShown(kit));
  }
}

TEST_F(CallerLogRig, FullDiskStopsTheRunWithTheWriteError) {
  ASSERT_EQ(Open(), -1);
  // Set after Open, so the start line is written normally and the next line is the one that fails.
  files.FailOperation(platform::DosOperation::kWrite, 0);  // short writes: the disk is full
  try {
    WriteCallerLogLine(ctx, "line");
    FAIL() << "the failed write went unnoticed";
  } catch (const support::RuntimeErrorExit& e) {
    // The log is checked after each line's flush, so the error comes out of the call that wrote
    // the line and not at the close.
    EXPECT_EQ(e.number, 101);
  }
}

}  // namespace
}  // namespace merix::run
