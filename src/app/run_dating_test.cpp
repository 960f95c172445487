/*
 * Checks how the configuration file's stamp and the state of the work database decide whether a
 * run reads the download log. The fixture fixes the clock and lays out a temporary configuration
 * file; each test then sets a stamp, creates or omits the work database, and calls DecideRunMode.
 * The last test closes the loop by letting StampConfigFile write the stamp that the next decision
 * reads.
 */
#include "app/run_dating.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "console/console_kit.h"
#include "platform/dos_files_posix.h"
#include "run/config_stamp.h"
#include "run/end_run.h"
#include "run/run_context.h"
#include "support/day_number.h"
#include "support/termination.h"
#include "testkit/fakes.h"
#include "testkit/run_rig.h"

namespace merix::app {
namespace {

struct Stamp {
  int year, month, day, hour, minute, second;
};

// MERIX.DAT is named in the settings but not created here, so a test that needs a filled work
// database must write it first.
class RunDatingRig : public ::testing::Test, public testing::RunRig {
 protected:
  RunDatingRig() {
    clock.date = {1993, 5, 17};
    clock.time = {14, 30, 0, 0};
    dir.Write("MERIX.CFG", "PIPE 32\r\n");
    ctx.settings.configPath = Path("MERIX.CFG");
    ctx.settings.workDatabasePath = Path("MERIX.DAT");
  }
  // Stamp lists the year first, while SetFileStamp takes month, day, year.
  void StampConfig(const Stamp& s) {
    ctx.filesWithRetry.SetFileStamp(ctx.settings.configPath, s.month, s.day, s.year, s.hour,
                                    s.minute, s.second);
  }
};

TEST_F(RunDatingRig, ModeDecisions) {
  // These two stamps lie four seconds apart across midnight. The time is a fraction of at most
  // .235959, so rounding drops it: 19930516.235958 becomes 19930516, below today's 19930517, and
  // sets update.
  const Stamp yesterday{1993, 5, 16, 23, 59, 58};
  const Stamp today{1993, 5, 17, 0, 0, 2};
  const Stamp tomorrow{1993, 5, 18, 9, 0, 0};
  struct Case {
    const char* label;
    Stamp config;
    std::optional<std::string> workDatabase;  // none: no file
    bool newSwitch;
    bool recreate, update;
  };
  // Only a size below 1 byte matters, so 43 is just a non-empty length. Tomorrow's 19930518 is not
  // below 19930517, hence no update.
  const Case cases[] = {
      {"first run", today, std::nullopt, false, true, false},
      {"second run the same day", today, std::string(43, 'r'), false, false, false},
      {"first run of a new day", yesterday, std::string(43, 'r'), false, false, true},
      {"/NEW the same day", today, std::string(43, 'r'), true, true, false},
      {"/NEW on a new day", yesterday, std::string(43, 'r'), true, true, true},
      {"empty work database", today, std::string(), false, true, false},
      {"configuration dated after today", tomorrow, std::string(43, 'r'), false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ctx.dates = run::RunDates();
    ctx.switches.forceRecreate = c.newSwitch;
    dir.Write("MERIX.CFG", "PIPE 32\r\n");
    // Must follow the write above, which gives the file a new modification time.
    StampConfig(c.config);
    // Clears what the previous case left, so a case without a work database really has none.
    std::filesystem::remove(dir.path() / "MERIX.DAT");
    if (c.workDatabase) dir.Write("MERIX.DAT", *c.workDatabase);

    const run::RunMode mode = DecideRunMode(ctx);
    EXPECT_EQ(mode.recreate, c.recreate);
    EXPECT_EQ(mode.update, c.update);
    EXPECT_EQ(mode.ReadsLog(), c.recreate || c.update);
    EXPECT_EQ(ctx.dates.todayText, "05-17-1993");
    EXPECT_DOUBLE_EQ(TodayNumber(clock.Today()), 19930517);
  }
}

TEST_F(RunDatingRig, WorkDatabaseDirectoryCountsAsEmpty) {
  // A directory of that name exists but holds no records.
  std::filesystem::create_directory(dir.path() / "MERIX.DAT");
  // Dated today, so update stays off and recreate alone must make the run read the log.
  StampConfig({1993, 5, 17, 8, 0, 0});
  const run::RunMode mode = DecideRunMode(ctx);
  EXPECT_TRUE(mode.ReadsLog());
  EXPECT_TRUE(mode.recreate);
}

TEST_F(RunDatingRig, LastRunTextFromTheConfigurationStamp) {
  struct Case {
    const char* label;
    Stamp config;
    double number;
    std::string text;
  };
  const Case cases[] = {
      {"morning", {1993, 5, 16, 10, 20, 30}, 19930516.102030, "05-16-1993"},
      {"last seconds of a year", {1992, 12, 31, 23, 59, 58}, 19921231.235958, "12-31-1992"},
      {"odd seconds stored in 2-second steps", {1993, 1, 2, 0, 0, 59}, 19930102.000058,
       "01-02-1993"},
      {"year 2000", {2000, 2, 29, 12, 0, 0}, 20000229.12, "02-29-2000"},
  };
  dir.Write("MERIX.DAT", std::string(43, 'r'));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    StampConfig(c.config);
    // One second counts as 0.000001 in the number, so this tolerance still tells neighbouring
    // seconds apart.
    EXPECT_NEAR(FileStampNumber(ctx.filesOnce, ctx.settings.configPath), c.number, 1e-7);
    ctx.dates = run::RunDates();
    DecideRunMode(ctx);
    EXPECT_EQ(ctx.dates.lastRunText, c.text);
    // The download-log phase compares day numbers of this text.
    EXPECT_EQ(support::DayNumber(ctx.dates.lastRunText, support::DateLayout::kMMDDYYYY),
              support::DayNumber(c.text, support::DateLayout::kMMDDYYYY));
  }
  EXPECT_EQ(support::DayNumber("12-31-1992", support::DateLayout::kMMDDYYYY) + 1,
            support::DayNumber("01-01-1993", support::DateLayout::kMMDDYYYY));
}

TEST_F(RunDatingRig, StampNumberOfNoFileIsZero) {
  // Zero lies below any date, so a missing configuration file leads to an update.
  EXPECT_EQ(FileStampNumber(ctx.filesOnce, Path("NOTHERE.CFG")), 0);
  std::filesystem::create_directory(dir.path() / "ADIR");
  EXPECT_EQ(FileStampNumber(ctx.filesOnce, Path("ADIR")), 0);  // directories do not count
}

TEST_F(RunDatingRig, StampConfigFileRecordsThisRun) {
  StampConfig({1990, 1, 1, 1, 1, 2});
  clock.date = {1994, 2, 3};
  // Second 7 is stored as 6, hence the .040506 expected below.
  clock.time = {4, 5, 7, 50};
  run::StampConfigFile(ctx.filesWithRetry, clock, ctx.settings.configPath);
  EXPECT_NEAR(FileStampNumber(ctx.filesOnce, ctx.settings.configPath), 19940203.040506, 1e-7);
  EXPECT_EQ(dir.Read("MERIX.CFG"), "PIPE 32\r\n");  // contents untouched

  // The next run of the same day skips the download log.
  dir.Write("MERIX.DAT", std::string(43, 'r'));
  EXPECT_FALSE(DecideRunMode(ctx).ReadsLog());
  EXPECT_EQ(ctx.dates.lastRunText, "02-03-1994");
}

}  // namespace
}  // namespace merix::app
