#include "console/phase_screens.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "console/console_kit.h"
#include "console/screen_ops.h"
#include "testkit/fakes.h"
#include "testkit/screen_cells.h"

namespace merix::console {
namespace {

using merix::testing::AttrAt;
using merix::testing::CharAt;
using merix::testing::CursorShown;
using merix::testing::RowText;

// The status window's inside starts at screen column 2, row 11.
constexpr int kInsideColumn = 1;
constexpr int kInsideRow = 10;
int AbsColumn(int windowColumn) { return windowColumn + kInsideColumn; }
int AbsRow(int windowRow) { return windowRow + kInsideRow; }

class PhaseScreensTest : public ::testing::Test {
 protected:
  PhaseScreensTest() { display.interactive = true; }

  // Cells of the bar row holding a full block, from the bar's first column
  // on, and whether they form one run from that column.
  int BarCells() const {
    int n = 0;
    while (CharAt(kit, AbsColumn(14 + n), AbsRow(9)) == 0xDB) ++n;
    return n;
  }
  std::string InsideRow(int windowRow) const {
    return RowText(kit, AbsRow(windowRow)).substr(1, 75);
  }
  // A chime is heard as one bell.
  int ChimesSoFar() const { return display.bells - bellsAtStart; }
  void Feed(ProgressState& state, double estimate, int lines) {
    for (int i = 0; i < lines; ++i) ShowReadProgress(kit, state, estimate, 400000);
  }
  // Opens the window for a log of `estimate` expected lines.
  void Open(ProgressState& state, double estimate) {
    const int e = static_cast<int>(estimate + 0.5);
    OpenStatusWindow(kit, state, static_cast<std::uint16_t>(e < 40 ? e : e / 40), estimate);
    bellsAtStart = display.bells;
  }

  testing::FakeDisplay display;
  testing::FakeClock clock;
  ConsoleKit kit{display, clock};
  int bellsAtStart = 0;
};

TEST_F(PhaseScreensTest, DownloadScreenRows) {
  for (bool recreate : {true, false}) {
    kit.ClearWindow();
    DrawDownloadScreen(kit, "The Sample BBS", "c:\\pcb\\merix.cfg", recreate);
    EXPECT_EQ(RowText(kit, 1).substr(0, 50),
              recreate ? "Database Records being Recreated...Please Standby "
                       : "Database Records being updated...Please Standby   ");
    EXPECT_EQ(AttrAt(kit, 1, 1), 0x0E);
  }
  const std::string rule = std::string(78, '\xC4') + "  ";
  for (int row : {9, 21}) {
    EXPECT_EQ(RowText(kit, row), rule) << row;
    EXPECT_EQ(AttrAt(kit, 78, row), 0x09) << row;
  }
  EXPECT_EQ(RowText(kit, 22).substr(0, 22), "Press <ESC>  to Abort ");
  EXPECT_EQ(AttrAt(kit, 6, 22), 0x0F);
  EXPECT_EQ(AttrAt(kit, 7, 22), 0x8C);
  EXPECT_EQ(AttrAt(kit, 11, 22), 0x8C);
  EXPECT_EQ(AttrAt(kit, 14, 22), 0x0F);
  EXPECT_EQ(RowText(kit, 23).substr(0, 38), "Configuration File: C:\\PCB\\MERIX.CFG  ");
  EXPECT_EQ(AttrAt(kit, 20, 23), 0x0A);
  EXPECT_EQ(AttrAt(kit, 21, 23), 0x0F);
  EXPECT_EQ(RowText(kit, 24).substr(0, 47), "The Sample BBS - Download.txt File Processing. ");
  EXPECT_EQ(AttrAt(kit, 1, 24), 0x0E);
}

TEST_F(PhaseScreensTest, StatusWindowFrameScaleAndTrackThenCloseRestores) {
  kit.SetBackground(0);
  kit.ClearWindow();
  DrawDownloadScreen(kit, "BBS", "x.cfg", true);
  std::vector<std::uint8_t> before(kit.ScreenMemory(), kit.ScreenMemory() + platform::kScreenBytes);

  ProgressState state;
  Open(state, 20);
  ASSERT_TRUE(state.windowOpen);
  struct Cell {
    const char* label;
    int column, row;
    std::uint8_t ch, attr;
  };
  const Cell frame[] = {
      {"top left", 1, 10, 0xD5, 0x12},     {"top right", 77, 10, 0xB8, 0x12},
      {"bottom left", 1, 20, 0xD4, 0x12},  {"bottom right", 77, 20, 0xBE, 0x12},
      {"top edge", 2, 10, 0xCD, 0x12},     {"bottom edge", 76, 20, 0xCD, 0x12},
      {"left side", 1, 15, 0xB3, 0x12},    {"right side", 77, 15, 0xB3, 0x12},
      {"outside the frame", 78, 15, ' ', 0x07},
  };
  for (const Cell& c : frame) {
    EXPECT_EQ(CharAt(kit, c.column, c.row), c.ch) << c.label;
    EXPECT_EQ(AttrAt(kit, c.column, c.row), c.attr) << c.label;
  }
  const std::size_t title = RowText(kit, 10).find("[ Status ]");
  ASSERT_NE(title, std::string::npos);
  const int titleColumn = static_cast<int>(title) + 1;
  EXPECT_NEAR(titleColumn + 5, 39, 1) << "centred on the top edge";
  EXPECT_EQ(AttrAt(kit, titleColumn, 10), 0xDB);
  EXPECT_EQ(AttrAt(kit, titleColumn + 9, 10), 0xDB);

  // Inside: the scale in light green, the track (one cell per expected line
  // for a short log) in light cyan, "Percent" in light red, on black.
  EXPECT_EQ(InsideRow(8), std::string(13, ' ') +
                              "100...90...80...70...60...50...40...30...20...10...0" +
                              std::string(10, ' '));
  EXPECT_EQ(AttrAt(kit, AbsColumn(14), AbsRow(8)), 0x0A);
  EXPECT_EQ(InsideRow(9), std::string(5, ' ') + "Percent " + std::string(20, '\xFE') +
                              std::string(42, ' '));
  EXPECT_EQ(AttrAt(kit, AbsColumn(6), AbsRow(9)), 0x0C);
  EXPECT_EQ(AttrAt(kit, AbsColumn(14), AbsRow(9)), 0x0B);
  EXPECT_EQ(AttrAt(kit, AbsColumn(40), AbsRow(5)), 0x0E) << "window attribute";

  CloseStatusWindow(kit, state);
  EXPECT_FALSE(state.windowOpen);
  EXPECT_EQ(std::memcmp(before.data(), kit.ScreenMemory(), before.size()), 0);
}

TEST_F(PhaseScreensTest, TrackIsTheWholeScaleFromFortyLines) {
  // From 40 expected lines on the bar moves across all 52 cells, so the
  // track under it is the whole scale, also where progressScale is small.
  for (double estimate : {40.0, 63.0, 1639.0}) {
    ProgressState state;
    Open(state, estimate);
    EXPECT_EQ(InsideRow(9).substr(13, 53), std::string(52, '\xFE') + " ") << estimate;
    CloseStatusWindow(kit, state);
  }
  ProgressState state;
  Open(state, 1640);
  EXPECT_EQ(InsideRow(9).substr(13, 53), std::string(52, '\xFE') + " ");
}

TEST_F(PhaseScreensTest, ShortLogGrowsOneRedBlockPerLineAndChimesOnce) {
  ProgressState state;
  Open(state, 20);
  for (int line = 1; line <= 6; ++line) {
    Feed(state, 20, 1);
    EXPECT_EQ(BarCells(), line);
    EXPECT_EQ(ChimesSoFar(), line == 6 ? 1 : 0) << "after line " << line;
  }
  EXPECT_EQ(AttrAt(kit, AbsColumn(14), AbsRow(9)), 0x4F);
  EXPECT_EQ(InsideRow(3).substr(0, 17), " Records Read: 6 ");
  EXPECT_EQ(InsideRow(2).substr(0, 33), " Memory Available: 400,000 Bytes ");
  // Counter 7 after the sixth line: (20 - 7) * 100 / 20 = 65 percent left.
  EXPECT_EQ(InsideRow(9).substr(1, 4), " 65 ");

  // A log longer than its estimate: the bar stops at the end of its track,
  // the percentage goes below zero and the window never scrolls.
  Feed(state, 20, 30);
  EXPECT_EQ(BarCells(), 20);
  EXPECT_EQ(CharAt(kit, AbsColumn(34), AbsRow(9)), ' ');
  EXPECT_EQ(ChimesSoFar(), 1);
  EXPECT_EQ(InsideRow(9).substr(1, 4), "-85 ");
  EXPECT_EQ(InsideRow(8).substr(13, 3), "100");
  EXPECT_EQ(CharAt(kit, 1, 20), 0xD4);
}

TEST_F(PhaseScreensTest, LongLogMarksEveryStepLines) {
  ProgressState state;
  Open(state, 520);
  std::vector<int> cells;
  for (int line = 1; line <= 31; ++line) {
    Feed(state, 520, 1);
    cells.push_back(BarCells());
  }
  // Step 10: a two-cell mark when the counter, after its increase, is 11,
  // 21, 31 (after lines 10, 20 and 30); each mark covers the lead cell of
  // the one before.
  std::vector<int> expected(31, 0);
  for (int line = 10; line <= 31; ++line) expected[line - 1] = line < 20 ? 2 : line < 30 ? 3 : 4;
  EXPECT_EQ(cells, expected);
  EXPECT_EQ(AttrAt(kit, AbsColumn(14), AbsRow(9)), 0x0E);
  // Counter 31: (520 - 31) * 100 / 520 = 94.04.
  EXPECT_EQ(InsideRow(9).substr(1, 4), " 94 ");
  EXPECT_EQ(ChimesSoFar(), 0);
}

// Whether two kits show the same screen, cursor and colours; where not, the
// first difference.
::testing::AssertionResult SameScreens(ConsoleKit& a, ConsoleKit& b) {
  for (int i = 0; i < platform::kScreenBytes; ++i) {
    if (a.ScreenMemory()[i] != b.ScreenMemory()[i]) {
      return ::testing::AssertionFailure() << "cell " << i / 2 % 80 + 1 << ", row " << i / 160 + 1
                                           << (i % 2 ? " attribute" : "");
    }
  }
  if (a.CursorColumn() != b.CursorColumn() || a.CursorRow() != b.CursorRow()) {
    return ::testing::AssertionFailure() << "cursor " << a.CursorColumn() << "," << a.CursorRow()
                                         << " against " << b.CursorColumn() << "," << b.CursorRow();
  }
  if (a.CurrentAttribute() != b.CurrentAttribute()) {
    return ::testing::AssertionFailure() << "colours " << int{a.CurrentAttribute()} << " against "
                                         << int{b.CurrentAttribute()};
  }
  return ::testing::AssertionSuccess();
}

TEST(PhaseScreensDeferred, DrawingPerFrameLeavesWhatDrawingEachLineLeaves) {
  // One kit looks at its screen after every line (each update drawn at
  // once), the other only at the end (updates drawn as frames): screen,
  // cursor and colours must come out the same, whatever the estimate and
  // however the free-memory text changes its length.
  struct Case {
    const char* label;
    double estimate;
    int lines;
  };
  const Case cases[] = {{"no estimate", 0, 7},     {"short log", 12, 30},
                        {"chiming log", 20, 25},   {"forty lines", 40, 90},
                        {"middle", 66, 70},        {"step two", 155, 170},
                        {"step ten", 520, 600}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testing::FakeDisplay displayEach, displayEnd;
    testing::FakeClock clock;
    ConsoleKit each{displayEach, clock}, atEnd{displayEnd, clock};
    displayEnd.frameDue = false;
    ProgressState stateEach, stateEnd;
    const int e = static_cast<int>(c.estimate + 0.5);
    const auto scale = static_cast<std::uint16_t>(e < 40 ? e : e / 40);
    OpenStatusWindow(each, stateEach, scale, c.estimate);
    OpenStatusWindow(atEnd, stateEnd, scale, c.estimate);
    for (int line = 0; line < c.lines; ++line) {
      const std::uint64_t memory = line % 7 == 3 ? 12345678901ull : 400000u + line;
      ShowReadProgress(each, stateEach, c.estimate, memory);
      (void)each.ScreenMemory();
      ShowReadProgress(atEnd, stateEnd, c.estimate, memory);
      EXPECT_FALSE(atEnd.KeyWaiting());  // a poll that shows no frame
    }
    EXPECT_TRUE(SameScreens(each, atEnd));
    EXPECT_EQ(stateEach.progressColumn, stateEnd.progressColumn);
  }
}

TEST(PhaseScreensDeferred, RunsOfLinesAndMemoryShownLeaveWhatEachLineLeaves) {
  // One kit counts line by line and draws everything at once; the other
  // counts runs of lines with CountReadLines and lets the memory shown for
  // a name first met wait with the progress, looking only now and then.
  // Each look, and the end, must find the same screen, cursor and colours,
  // and the same chimes.
  struct Case {
    const char* label;
    double estimate;
    int lines;
  };
  const Case cases[] = {{"no estimate", 0, 30},         {"short log", 12, 60},
                        {"middle", 66, 200},            {"step two", 155, 400},
                        {"step ninety-six", 5000, 9000}, {"long log", 100000, 30000}};
  const std::uint64_t memories[] = {400000, 400000, 12345678901ull, 999, 400000};
  std::mt19937 random(7);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testing::FakeDisplay displayEach, displayRuns;
    testing::FakeClock clock;
    ConsoleKit each{displayEach, clock}, runs{displayRuns, clock};
    displayRuns.frameDue = false;
    ProgressState stateEach, stateRuns;
    const int e = static_cast<int>(c.estimate + 0.5);
    const auto scale = static_cast<std::uint16_t>(e < 40 ? e : e / 40);
    OpenStatusWindow(each, stateEach, scale, c.estimate);
    OpenStatusWindow(runs, stateRuns, scale, c.estimate);
    std::uint64_t memory = memories[0];
    for (int line = 0; line < c.lines;) {
      const int run = 1 + static_cast<int>(random() % (random() % 4 == 0 ? 400 : 5));
      for (int i = 0; i < run; ++i) ShowReadProgress(each, stateEach, c.estimate, memory);
      (void)each.ScreenMemory();
      CountReadLines(runs, stateRuns, c.estimate, memory, static_cast<std::uint64_t>(run));
      line += run;
      if (random() % 3 == 0) {  // a name first met, with its own measure
        const std::uint64_t shown = memories[random() % 5];
        ShowMemoryAvailable(each, stateEach, shown);
        ShowMemoryAvailable(runs, stateRuns, shown);
        if (random() % 2 == 0) {  // a second name first met on the same line
          ShowMemoryAvailable(each, stateEach, memories[2]);
          ShowMemoryAvailable(runs, stateRuns, memories[2]);
        }
      }
      if (random() % 3 == 0) memory = memories[random() % 5];
      if (random() % 4 != 0) continue;
      ASSERT_TRUE(SameScreens(each, runs)) << "after line " << line;
    }
    EXPECT_TRUE(SameScreens(each, runs)) << "at the end";
    EXPECT_EQ(stateEach.recordsReadCounter, stateRuns.recordsReadCounter);
    EXPECT_EQ(displayEach.bells, displayRuns.bells);
  }
}

TEST(PhaseScreensDeferred, MemoryShownAgainAfterAShorterText) {
  // A long memory text, a shorter one, a name first met showing the long
  // one again, then lines with the long one: the line before the name
  // still shows the short text, so its drawing must not be taken for the
  // long one.
  const std::uint64_t longer = 12345678901ull, shorter = 999;
  struct Step {
    int lines;
    std::uint64_t memory;
    bool nameFirstMet;
  } const steps[] = {{3, longer, false}, {1, shorter, true}, {3, longer, false}, {5, longer, false}};
  testing::FakeDisplay displayEach, displayRuns;
  testing::FakeClock clock;
  ConsoleKit each{displayEach, clock}, runs{displayRuns, clock};
  displayRuns.frameDue = false;
  ProgressState stateEach, stateRuns;
  OpenStatusWindow(each, stateEach, 125, 5000);
  OpenStatusWindow(runs, stateRuns, 125, 5000);
  for (const Step& step : steps) {
    for (int i = 0; i < step.lines; ++i) {
      ShowReadProgress(each, stateEach, 5000, step.memory);
      (void)each.ScreenMemory();
    }
    CountReadLines(runs, stateRuns, 5000, step.memory, static_cast<std::uint64_t>(step.lines));
    if (step.nameFirstMet) {
      ShowMemoryAvailable(each, stateEach, longer);
      ShowMemoryAvailable(runs, stateRuns, longer);
    }
  }
  EXPECT_TRUE(SameScreens(each, runs));
}

TEST_F(PhaseScreensTest, LogsLongerThan65535LinesKeepCounting) {
  ProgressState state;
  Open(state, 100000);
  Feed(state, 100000, 70000);
  EXPECT_EQ(InsideRow(3).substr(0, 21), " Records Read: 70000 ");
  // Step 1923: 36 marks, the last at counter 69229, 30.77 percent left.
  EXPECT_EQ(BarCells(), 37);
  EXPECT_EQ(InsideRow(9).substr(1, 4), " 31 ");
}

TEST_F(PhaseScreensTest, MiddleEstimatesMoveEvenlyAcrossTheScale) {
  // No step E div 52 is usable from 40 to 103 lines: the bar covers
  // n * 52 / E cells after n lines.
  for (int estimate : {40, 41, 51, 52, 60, 103}) {
    ProgressState state;
    Open(state, estimate);
    bool even = true;
    for (int line = 1; line <= estimate; ++line) {
      Feed(state, estimate, 1);
      even = even && BarCells() == line * 52 / estimate;
    }
    EXPECT_TRUE(even) << estimate;
    EXPECT_EQ(BarCells(), 52) << estimate;
    CloseStatusWindow(kit, state);
  }
}

TEST_F(PhaseScreensTest, MiddleEstimateChimesOnceWhenTheBarReachesIt) {
  ProgressState state;
  Open(state, 66);
  // The bar's column reaches 66 with its last cell, after line 66, and
  // stays there while the log goes on.
  Feed(state, 66, 65);
  EXPECT_EQ(ChimesSoFar(), 0);
  Feed(state, 66, 1);
  EXPECT_EQ(ChimesSoFar(), 1);
  Feed(state, 66, 20);
  EXPECT_EQ(ChimesSoFar(), 1);
}

TEST_F(PhaseScreensTest, BarNeverLeavesTheTrack) {
  struct Case {
    const char* label;
    double estimate;
    int lines;
    int track;
  };
  const Case cases[] = {
      {"short log read past its estimate", 12, 90, 12},
      {"middle estimate read past", 70, 200, 52},
      {"step 2 gives more marks than cells", 155, 155, 52},
      {"log read far past a long estimate", 520, 1500, 52},
      {"empty estimate", 0, 5, 0},
  };
  for (const Case& c : cases) {
    ProgressState state;
    Open(state, c.estimate);
    Feed(state, c.estimate, c.lines);
    EXPECT_EQ(BarCells(), c.track) << c.label;
    EXPECT_EQ(CharAt(kit, AbsColumn(14 + c.track), AbsRow(9)), ' ') << c.label;
    EXPECT_EQ(InsideRow(8).substr(13, 3), "100") << c.label << ": the window scrolled";
    CloseStatusWindow(kit, state);
  }
}

TEST_F(PhaseScreensTest, ProgressWithoutWindowDrawsOnTheWholeScreen) {
  ProgressState state;
  Feed(state, 20, 2);
  EXPECT_EQ(RowText(kit, 3).substr(0, 17), " Records Read: 2 ");
  EXPECT_EQ(CharAt(kit, 14, 9), 0xDB);
  EXPECT_EQ(CharAt(kit, 15, 9), 0xDB);
  CloseStatusWindow(kit, state);  // nothing to dispose, nothing to restore
  EXPECT_EQ(CharAt(kit, 14, 9), 0xDB);
}

TEST(ElapsedTest, DifferenceOfTimesOfDayAcrossMidnight) {
  struct Case {
    const char* label;
    double start, now;
    double seconds;
  };
  const Case cases[] = {
      {"same day", 3600, 3725.5, 125.5},
      {"past midnight", 86390, 15, 25},
      {"past midnight, minutes", 86000, 400, 800},
  };
  for (const Case& c : cases) {
    Elapsed elapsed;
    UpdateElapsed(elapsed, c.start, c.now);
    EXPECT_DOUBLE_EQ(elapsed.seconds, c.seconds) << c.label;
    EXPECT_DOUBLE_EQ(elapsed.minutes, c.seconds > 59 ? c.seconds / 60 : 0) << c.label;
  }
}

class DirStatusTest : public PhaseScreensTest {
 protected:
  DirStatusTest() {
    kit.SetBackground(0);
    kit.SetForeground(7);
    // Whatever was on the screen before.
    for (int row = 1; row <= 24; ++row) WriteAt(kit, 1, row, std::string(80, 'X'), 7, 0);
    status.elapsed = {12.4, 0};
    status.entriesUpdatedInFile = 3;
    status.entriesUpdatedTotal = 17;
    status.recordsLeftToMatch = -2;
    status.dirFilePath = "C:\\PCB\\DIRS\\DIR10";
    status.dirDescription = "Utilities";
    status.conferenceName = "Main Board";
    status.entryKey = "PKZ110.EXE";
  }
  static std::string Padded(const std::string& text, char fill = ' ') {
    return text + std::string(80 - text.size(), fill);
  }
  DirStatus status;
};

TEST_F(DirStatusTest, EveryRowInItsPlace) {
  HideCursor(kit);
  ShowDirStatus(kit, status);
  const std::string x = "X";
  struct Row {
    int row;
    std::string text;
  };
  const Row rows[] = {
      {1, Padded("Scanning work file for Match to: PKZ110.EXE")},
      {2, Padded("", 'X')},
      {3, Padded("Filename      Size     Date     File Description", 'X')},
      {4, std::string(13, '\xDF') + " " + std::string(8, '\xDF') + " " + std::string(8, '\xDF') +
              " " + std::string(48, '\xDF')},
      {5, Padded("", 'X')},
      {10, Padded("", 'X')},
      {11, Padded("Last File Action")},
      {12, Padded("Reading  : C:\\PCB\\DIRS\\DIR10")},
      {13, Padded("# of Files Left to Match: -2")},
      {14, Padded("Current Dir File: Utilities")},
      {15, Padded("Current Conference: Main Board")},
      {16, Padded("")},
      {18, Padded("")},
      {19, Padded("", 'X')},
      {21, Padded("Press <ESC> to Abort", 'X')},
      {22, Padded("Elapsed Time : 12 Seconds")},
      {23, Padded("Updated (3) Entries in file -> DIR10", ' ').substr(0, 45) +
               "Total Dir Entries Updated :   17   "},
      {24, Padded("", 'X')},
  };
  for (const Row& r : rows) EXPECT_EQ(RowText(kit, r.row), r.text) << "row " << r.row;

  struct Attr {
    const char* label;
    int column, row;
    std::uint8_t attr;
  };
  const Attr attrs[] = {
      {"Scanning label", 1, 1, 0x0A},   {"entry key", 34, 1, 0x0F},
      {"headings", 1, 3, 0x06},         {"heading rule", 80, 4, 0x0F},
      {"Last File Action", 1, 11, 0x02}, {"Reading label", 1, 12, 0x0E},
      {"DIR path", 12, 12, 0x0F},       {"Files Left label", 1, 13, 0x0E},
      {"Files Left", 27, 13, 0x0F},     {"Current Dir File label", 1, 14, 0x04},
      {"description", 19, 14, 0x0F},    {"Conference label", 1, 15, 0x0A},
      {"conference", 21, 15, 0x0F},     {"Press", 1, 21, 0x0F},
      {"<ESC>: blinking light red on blue", 7, 21, 0x9C},
      {"to Abort", 13, 21, 0x0F},       {"Elapsed label", 1, 22, 0x0A},
      {"elapsed", 16, 22, 0x0F},        {"Updated label", 1, 23, 0x0B},
      {"entries in file", 10, 23, 0x0D}, {"short name", 32, 23, 0x0F},
      {"Total label", 46, 23, 0x0B},    {"total", 77, 23, 0x0D},
  };
  for (const Attr& a : attrs) EXPECT_EQ(AttrAt(kit, a.column, a.row), a.attr) << a.label;
  EXPECT_FALSE(CursorShown(kit));
}

TEST_F(DirStatusTest, ElapsedForms) {
  struct Case {
    const char* label;
    double start, now;
    const char* shown;
  };
  const Case cases[] = {
      {"rounded to whole seconds", 100, 158.6, "59 Seconds"},
      {"59 seconds still in seconds", 100, 159, "59 Seconds"},
      {"above 59 seconds: minutes", 100, 159.4, " 0.99 Min(s)"},
      {"minutes with two decimals", 0, 125, " 2.08 Min(s)"},
      {"just started", 500, 500, "0 Seconds"},
      {"across midnight", 86380, 20, "40 Seconds"},
  };
  for (const Case& c : cases) {
    status.elapsed = {};
    UpdateElapsed(status.elapsed, c.start, c.now);
    ShowDirStatus(kit, status);
    EXPECT_EQ(RowText(kit, 22), Padded(std::string("Elapsed Time : ") + c.shown)) << c.label;
  }
}

TEST_F(DirStatusTest, ShortDirName) {
  struct Case {
    const char* label;
    const char* path;
    const char* shown;
  };
  const Case cases[] = {
      {"after the last backslash", "C:\\PCB\\DIR1", "DIR1"},
      {"no backslash", "DIR77", "DIR77"},
      {"cut to 12", "D:\\LISTS\\ABCDEFGHIJKLMNOP", "ABCDEFGHIJKL"},
      {"whole name cut to 12", "ABCDEFGHIJKLMNOP", "ABCDEFGHIJKL"},
      {"host path", "/srv/bbs/dir3", "dir3"},
  };
  status.entriesUpdatedTotal = 0;
  for (const Case& c : cases) {
    status.dirFilePath = c.path;
    ShowDirStatus(kit, status);
    EXPECT_EQ(RowText(kit, 23).substr(31, 14), Padded(c.shown).substr(0, 14)) << c.label;
  }
}

}  // namespace
}  // namespace merix::console
