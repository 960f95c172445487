/*
 * Runs the strip warning dialog and its helpers on a fake display, with keys queued in advance,
 * and compares the console before and after. The snapshot and box tests cover the parts the dialog
 * is built from; the later ones cover its answers, its drawing, its sounds and an interrupt during
 * the wait. The central rule is that C, W and an interrupt give back the console as found, while Q
 * leaves the warning standing and shows the cursor.
 */
#include "console/strip_dialog.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "console/console_kit.h"
#include "console/screen_ops.h"
#include "platform/signals.h"
#include "testkit/fakes.h"
#include "testkit/screen_cells.h"

namespace merix::console {
namespace {

using merix::testing::AttrAt;
using merix::testing::CharAt;
using merix::testing::CursorShown;
using merix::testing::RowText;

// The console state the dialog must give back.
struct ConsoleState {
  // Character and attribute bytes alternate, so comparing the cells compares the colours as well.
  std::vector<std::uint8_t> cells;
  std::uint8_t attribute;
  WindowCorners window;
  int cursorColumn, cursorRow;
};

class StripDialogTest : public ::testing::Test {
 protected:
  // A screen in use: text, a sub-window, a colour and a cursor inside it.
  void SetUpScreen() {
    kit.SetWindow(1, 1, 80, 25);
    for (int row = 1; row <= 25; ++row) {
      // Rows 1 to 25 get the letters b to z, one each, so a row restored in the wrong place shows
      // up.
      WriteAt(kit, 1, row, std::string(80, static_cast<char>('a' + row % 26)), row % 16, 1);
    }
    kit.SetWindow(5, 3, 60, 20);
    kit.CurrentAttribute() = 0x1E;
    kit.MoveCursor(4, 6);
  }
  ConsoleState State() {
    // The bytes are copied out of screen memory; a pointer into it would follow later drawing and
    // make the comparison meaningless.
    return {std::vector<std::uint8_t>(kit.ScreenMemory(), kit.ScreenMemory() + platform::kScreenBytes),
            kit.CurrentAttribute(),
            kit.Window(),
            kit.CursorColumn(),
            kit.CursorRow()};
  }
  // EXPECT rather than ASSERT lets one run report each part of the state that differs.
  static void ExpectSame(const ConsoleState& a, const ConsoleState& b, const char* label) {
    EXPECT_EQ(a.cells, b.cells) << label;
    EXPECT_EQ(a.attribute, b.attribute) << label;
    EXPECT_EQ(a.window.x1, b.window.x1) << label;
    EXPECT_EQ(a.window.y1, b.window.y1) << label;
    EXPECT_EQ(a.window.x2, b.window.x2) << label;
    EXPECT_EQ(a.window.y2, b.window.y2) << label;
    EXPECT_EQ(a.cursorColumn, b.cursorColumn) << label;
    EXPECT_EQ(a.cursorRow, b.cursorRow) << label;
  }

  testing::FakeDisplay display;
  testing::FakeClock clock;
  ConsoleKit kit{display, clock};
};

TEST_F(StripDialogTest, SnapshotRoundTrip) {
  SetUpScreen();
  const ConsoleState entry = State();
  ScreenSnapshot snapshot;
  TakeSnapshot(kit, snapshot);

  // The window is widened first so that the clearing reaches the whole screen and not just the
  // sub-window. Window, attribute, cells and cursor all change here, so a part left out of the
  // restore would be noticed.
  kit.SetWindow(1, 1, 80, 25);
  kit.CurrentAttribute() = 0x47;
  kit.ClearWindow();
  kit.MoveCursor(70, 22);
  RestoreSnapshot(kit, snapshot);

  ExpectSame(State(), entry, "after restore");
}

TEST_F(StripDialogTest, BlockBoxOfStyle6) {
  kit.CurrentAttribute() = 0x2E;
  DrawBox(kit, 2, 4, 70, 7, BoxStyle::kBlockHalfEdges);
  const std::string blanks(80, ' ');
  // The right edge is x2 - 1, so the box spans columns 2 to 69: two corners and 70 - 2 - 2 = 66
  // fill characters, with 11 blanks after it.
  EXPECT_EQ(RowText(kit, 4), " \xDB" + std::string(66, '\xDF') + "\xDB" + std::string(11, ' '));
  for (int row : {5, 6}) {
    EXPECT_EQ(RowText(kit, row), " \xDB" + std::string(66, ' ') + "\xDB" + std::string(11, ' '))
        << row;
  }
  EXPECT_EQ(RowText(kit, 7), " \xDB" + std::string(66, '\xDC') + "\xDB" + std::string(11, ' '));
  EXPECT_EQ(RowText(kit, 3), blanks);
  // Each side character is followed by a backspace and a line feed; this row shows that the last
  // of them leaves no mark below the box.
  EXPECT_EQ(RowText(kit, 8), blanks);
  for (auto [column, row] : {std::pair{2, 4}, {35, 4}, {69, 5}, {2, 6}, {69, 7}}) {
    EXPECT_EQ(AttrAt(kit, column, row), 0x2E) << column << "," << row;
  }
}

TEST_F(StripDialogTest, EveryBoxStyle) {
  // Read back from a box of four columns and three rows: top-left, top
  // fill, top-right, left, right, bottom-left, bottom fill, bottom-right.
  const char* styles[] = {
      "\x20\x20\x20\x20\x20\x20\x20\x20", "\xDA\xC4\xBF\xB3\xB3\xC0\xC4\xD9",
      "\xC9\xCD\xBB\xBA\xBA\xC8\xCD\xBC", "\xD5\xCD\xB8\xB3\xB3\xD4\xCD\xBE",
      "\xCC\xCD\xBB\xBA\xBA\xC8\xCD\xBC", "\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB",
      "\xDB\xDF\xDB\xDB\xDB\xDB\xDC\xDB", "\xDE\xDF\xDD\xDE\xDD\xDE\xDC\xDD",
      "\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0", "\xB1\xB1\xB1\xB1\xB1\xB1\xB1\xB1",
      "\xB2\xB2\xB2\xB2\xB2\xB2\xB2\xB2",
  };
  // The number is both the row in the list above and the BoxStyle value, so the two orders must
  // match. A new style needs a row here, a higher limit in this loop and in DrawBox, and a row in
  // kBoxStyles.
  for (int style = 0; style <= 10; ++style) {
    kit.ClearWindow();
    DrawBox(kit, 10, 5, 14, 7, static_cast<BoxStyle>(style));
    const std::string read = {
        static_cast<char>(CharAt(kit, 10, 5)), static_cast<char>(CharAt(kit, 11, 5)),
        static_cast<char>(CharAt(kit, 13, 5)), static_cast<char>(CharAt(kit, 10, 6)),
        static_cast<char>(CharAt(kit, 13, 6)), static_cast<char>(CharAt(kit, 10, 7)),
        static_cast<char>(CharAt(kit, 12, 7)), static_cast<char>(CharAt(kit, 13, 7))};
    EXPECT_EQ(read, styles[style]) << "style " << style;
    EXPECT_EQ(CharAt(kit, 14, 5), ' ') << "style " << style << ": box ends at x2 - 1";
  }
}

TEST_F(StripDialogTest, KeysOfTheDialog) {
  struct Case {
    const char* label;
    std::vector<int> keys;
    StripAnswer answer;
  };
  const Case cases[] = {
      {"c", {'c'}, StripAnswer::kContinue},
      {"C", {'C'}, StripAnswer::kContinue},
      {"w", {'w'}, StripAnswer::kWithoutStripping},
      {"W", {'W'}, StripAnswer::kWithoutStripping},
      {"q", {'q'}, StripAnswer::kQuit},
      {"Q", {'Q'}, StripAnswer::kQuit},
      {"other keys ignored", {'x', 27, '\r', ' ', 'y', 'w'}, StripAnswer::kWithoutStripping},
      {"F1 read as two halves and ignored", {0, 59, 'c'}, StripAnswer::kContinue},
      {"PgDn's code is the letter Q: ignored", {0, 'Q', 'w'}, StripAnswer::kWithoutStripping},
      {"F9's code is the letter C: ignored", {0, 'C', 'q'}, StripAnswer::kQuit},
  };
  for (const Case& c : cases) {
    // Set up anew for each case, because Q leaves the box on the screen.
    SetUpScreen();
    // Hidden beforehand so that Q has something to change. The snapshot does not hold the cursor's
    // visibility, so after C or W it must simply stay hidden.
    HideCursor(kit);
    const ConsoleState entry = State();
    display.keys.assign(c.keys.begin(), c.keys.end());
    EXPECT_EQ(StripWarningDialog(kit), c.answer) << c.label;
    // An empty queue shows that both halves of an extended key were read. If the second half of 0,
    // 'Q', 'w' were taken as a letter, the dialog would quit with 'w' still waiting.
    EXPECT_TRUE(display.keys.empty()) << c.label << ": keys left unread";
    if (c.answer == StripAnswer::kQuit) {
      EXPECT_TRUE(CursorShown(kit)) << c.label;
    } else {
      ExpectSame(State(), entry, c.label);
      EXPECT_FALSE(CursorShown(kit)) << c.label;
    }
  }
}

TEST_F(StripDialogTest, WarningOverTheScreenUntilAnswered) {
  SetUpScreen();
  // The box is drawn through the kit's cursor, the two text lines straight into screen memory.
  // With the window at full size both use the same coordinates, which the checks below rely on.
  kit.SetWindow(1, 1, 80, 25);
  kit.CurrentAttribute() = 0x07;
  display.keys = {'q'};
  ASSERT_EQ(StripWarningDialog(kit), StripAnswer::kQuit);
  // Q leaves the warning as it was drawn.
  EXPECT_EQ(RowText(kit, 4).substr(1, 68), "\xDB" + std::string(66, '\xDF') + "\xDB");
  EXPECT_EQ(CharAt(kit, 2, 5), 0xDB);
  EXPECT_EQ(CharAt(kit, 69, 6), 0xDB);
  EXPECT_EQ(RowText(kit, 5).substr(4, 56), "Warning:  You are about to strip out the DOWNLOAD Count!");
  // The length of 57 includes the blank after the question mark.
  EXPECT_EQ(RowText(kit, 6).substr(4, 57), "Do you Wish to [C]ontinue, [W]ithout Stripping, [Q]uit ? ");
  EXPECT_EQ(AttrAt(kit, 5, 5), 0x0E);
  EXPECT_EQ(AttrAt(kit, 5, 6), 0x0F);
  EXPECT_EQ(AttrAt(kit, 2, 5), 0x07) << "box in the attribute found at entry";
  // The plain log carries the question too.
  EXPECT_NE(display.LogText().find("Warning:  You are about to strip out the DOWNLOAD Count!\n"
                                   "Do you Wish to [C]ontinue, [W]ithout Stripping, [Q]uit ? \n"),
            std::string::npos);
}

TEST_F(StripDialogTest, AlarmAndChimeWhenSomeoneWatches) {
  display.interactive = true;
  // Queued before the call, so the first look finds it. The exact total of 1160 ms below has no
  // room for a 50 ms polling pause.
  display.keys = {'c'};
  StripWarningDialog(kit);
  // Three alarm tones of 305, 305 and 310 ms, then the chime: four tones
  // of 60 ms heard as one bell.
  EXPECT_EQ(display.bells, 4);
  EXPECT_EQ(clock.sleptMs, 305 + 305 + 310 + 4 * 60);
}

// A person watching presses Ctrl-C while the dialog waits for a key.
class InterruptingDisplay : public testing::FakeDisplay {
 public:
  // Raises the signal from inside the dialog's own polling, and just once. raise returns after the
  // handler has run, so the interrupt is already pending when the base class is asked for a key.
  bool KeyWaiting() override {
    if (!raised) {
      raised = true;
      raise(SIGINT);
    }
    return FakeDisplay::KeyWaiting();
  }
  // Also read by the test, as proof that the dialog did poll the keyboard.
  bool raised = false;
};

// No key is queued, so the interrupt alone can end the wait. Row 5 has text under the box and the
// warning, which shows whether the screen came back. The child reports the four conditions as one
// exit code, and _exit leaves without running the destructors or exit handlers inherited from the
// test program.
TEST(StripDialogDeathTest, AnInterruptLeavesWithoutStrippingAndStaysPending) {
  // In a child process: the signal handlers stay out of the other tests.
  EXPECT_EXIT(
      {
        platform::InstallSignalHandlers([] {});
        InterruptingDisplay display;
        display.interactive = true;
        testing::FakeClock clock;
        ConsoleKit kit(display, clock);
        WriteAt(kit, 1, 5, "under the box", 7, 0);
        const std::string row5 = RowText(kit, 5);
        const StripAnswer answer = StripWarningDialog(kit);
        const bool ok = display.raised && answer == StripAnswer::kWithoutStripping &&
                        RowText(kit, 5) == row5 && platform::InterruptPending();
        _exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace merix::console
