/*
 * Checks a text console of 80 by 25 cells through its public calls, with a fake display and clock
 * standing in for the terminal and real time. A test typically sets up a fresh kit, sends it text
 * or window calls, then reads the result back from the character cells, the attribute bytes, the
 * cursor, or what the fakes recorded. Screen and log are checked separately, because the same text
 * can be drawn without being logged. Deferred drawings tie the parts together: reading the screen
 * is itself an event that brings a waiting drawing out, so the order of checks matters in those
 * tests.
 */
#include "console/console_kit.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/signals.h"
#include "testkit/fakes.h"
#include "testkit/screen_cells.h"

namespace merix::console {
namespace {

using merix::testing::AttrAt;
using merix::testing::CharAt;
using merix::testing::RowText;

using merix::testing::FakeClock;
using merix::testing::FakeDisplay;

// The order of the members matters: kit is constructed from display and clock, so both must be
// declared before it, and they are destroyed after it. Tests change the fakes after construction
// and expect the kit to notice.
struct Kit {
  FakeDisplay display;
  FakeClock clock;
  ConsoleKit kit{display, clock};
};

// The characters of columns x1..x2 of an absolute row.
std::string Cells(const ConsoleKit& kit, int row, int x1, int x2) {
  // Columns count from 1 and both ends are included, so columns 4 to 11 become substr(3, 8).
  return RowText(kit, row).substr(static_cast<std::size_t>(x1 - 1),
                                 static_cast<std::size_t>(x2 - x1 + 1));
}

// ---- Windows and cursor ---------------------------------------------------

TEST(ConsoleKitWindow, CursorIsRelativeToTheActiveWindow) {
  Kit k;
  k.kit.SetWindow(10, 5, 30, 8);
  EXPECT_EQ(k.kit.CursorColumn(), 1);
  EXPECT_EQ(k.kit.CursorRow(), 1);
  // Window position (3, 2) is absolute column 10 + 3 - 1 = 12 and row 5 + 2 - 1 = 6, which is
  // where the X is looked for.
  k.kit.MoveCursor(3, 2);
  k.kit.Out("X");
  EXPECT_EQ(CharAt(k.kit, 12, 6), 'X');
  EXPECT_EQ(k.kit.CursorColumn(), 4);
  EXPECT_EQ(k.kit.CursorRow(), 2);

  // Outside the window (21 x 4 cells) a move is ignored.
  for (auto [x, y] : {std::pair{22, 1}, {1, 5}, {0, 1}, {1, 0}}) {
    // Each pair is just one step beyond an edge. The cursor has to stay at (4, 2), where the X
    // left it; clamping to the nearest edge would fail here.
    k.kit.MoveCursor(x, y);
    EXPECT_EQ(k.kit.CursorColumn(), 4) << x << "," << y;
    EXPECT_EQ(k.kit.CursorRow(), 2) << x << "," << y;
  }
  // The bottom right cell is still inside, so the limits 21 and 4 are inclusive.
  k.kit.MoveCursor(21, 4);
  EXPECT_EQ(k.kit.CursorColumn(), 21);
  EXPECT_EQ(k.kit.CursorRow(), 4);
}

TEST(ConsoleKitWindow, InvertedOrOffScreenWindowsAreIgnored) {
  struct Case {
    const char* label;
    int x1, y1, x2, y2;
  } cases[] = {
      {"inverted columns", 20, 1, 10, 5}, {"inverted rows", 1, 9, 80, 3},
      {"past column 80", 1, 1, 81, 25},   {"past row 25", 1, 1, 80, 26},
      {"column 0", 0, 1, 80, 25},
  };
  for (const Case& c : cases) {
    Kit k;
    // A valid window other than the full screen comes first, so that an ignored call can be told
    // from one that resets the window.
    k.kit.SetWindow(5, 5, 20, 10);
    k.kit.SetWindow(c.x1, c.y1, c.x2, c.y2);
    const WindowCorners w = k.kit.Window();
    // Window() reports corners counted from 0 while SetWindow takes them from 1: 5, 5, 20, 10
    // reads back as 4, 4, 19, 9.
    EXPECT_EQ(w.x1, 4) << c.label;
    EXPECT_EQ(w.y1, 4) << c.label;
    EXPECT_EQ(w.x2, 19) << c.label;
    EXPECT_EQ(w.y2, 9) << c.label;
  }
}

TEST(ConsoleKitWindow, ClearsStayInsideTheWindowInTheCurrentAttribute) {
  Kit k;
  // A screen of dots in attribute 0x07 makes a stray clear visible both as a blank and as a
  // changed attribute.
  k.kit.FillArea(1, 1, 80, 25, 7, 0, '.');
  k.kit.SetWindow(5, 3, 10, 4);
  k.kit.CurrentAttribute() = 0x1E;
  k.kit.ClearWindow();
  // Columns 4 to 11 take in one cell on either side of the window, so the six blanks must stand
  // between two untouched dots.
  EXPECT_EQ(Cells(k.kit, 3, 4, 11), ".      .");
  EXPECT_EQ(Cells(k.kit, 4, 4, 11), ".      .");
  EXPECT_EQ(Cells(k.kit, 5, 4, 11), "........");
  EXPECT_EQ(AttrAt(k.kit, 5, 3), 0x1E);
  EXPECT_EQ(AttrAt(k.kit, 10, 4), 0x1E);
  EXPECT_EQ(AttrAt(k.kit, 11, 4), 0x07);

  k.kit.Out("abcdef");  // fills row 3 of the window, the cursor wraps to row 4
  // Window column 3 is absolute column 7. The clear therefore takes columns 7 to 10 and leaves
  // "ab" in columns 5 and 6.
  k.kit.MoveCursor(3, 1);
  k.kit.CurrentAttribute() = 0x40;
  k.kit.ClearToLineEnd();
  EXPECT_EQ(Cells(k.kit, 3, 4, 11), ".ab    .");
  EXPECT_EQ(AttrAt(k.kit, 10, 3), 0x40);
  EXPECT_EQ(AttrAt(k.kit, 11, 3), 0x07);
  // Clearing to the line end leaves the cursor where the clear began.
  EXPECT_EQ(k.kit.CursorColumn(), 3);
}

// ---- Console text output --------------------------------------------------

TEST(ConsoleKitOut, ControlCharactersWrappingAndScrollingInsideAWindow) {
  // A cleared window of 5 x 3 cells at columns 11-15, rows 3-5, on a screen of
  // dots.
  struct Case {
    const char* label;
    std::string text;
    std::vector<std::string> rows;  // the window's three rows afterwards
    int column, row;                // the cursor afterwards, window-relative
  } cases[] = {
      {"wraps at the right edge", "ABCDEFG", {"ABCDE", "FG   ", "     "}, 3, 2},
      {"CR goes to the left edge", "ABC\rX", {"XBC  ", "     ", "     "}, 2, 1},
      {"LF goes down in the same column", "AB\nC", {"AB   ", "  C  ", "     "}, 4, 2},
      {"BS stops at the left edge", "\b\bA\bB", {"B    ", "     ", "     "}, 2, 1},
      {"side characters by BS and LF land in one column", "A\b\nB\b\nC",
       {"A    ", "B    ", "C    "}, 2, 3},
      {"LF at the bottom scrolls the window", "1\r\n2\r\n3\r\n4", {"2    ", "3    ", "4    "},
       2, 3},
      {"the last cell of the window wraps and scrolls", "ABCDEFGHIJKLMNO",
       {"FGHIJ", "KLMNO", "     "}, 1, 3},
      {"other control codes are written as characters", "\x1b\t", {"\x1b\t   ", "     ", "     "},
       3, 1},
  };
  for (const Case& c : cases) {
    Kit k;
    k.kit.FillArea(1, 1, 80, 25, 7, 0, '.');
    k.kit.SetWindow(11, 3, 15, 5);
    k.kit.CurrentAttribute() = 0x1E;
    k.kit.ClearWindow();
    // A line wraps as soon as its last cell is written, not when the next character arrives.
    // Fifteen characters fill the 5 x 3 window, so the final O already scrolls it: "ABCDE" is lost
    // and the cursor stands at column 1 of row 3.
    k.kit.Out(c.text);
    for (int r = 0; r < 3; ++r) {
      EXPECT_EQ(Cells(k.kit, 3 + r, 11, 15), c.rows[static_cast<std::size_t>(r)])
          << c.label << ", row " << r + 1;
      // Columns 10 and 16 are the direct neighbours of the window, where a wrap that came one cell
      // too late would show.
      EXPECT_EQ(Cells(k.kit, 3 + r, 10, 10) + Cells(k.kit, 3 + r, 16, 16), "..")
          << c.label << ": outside the window, row " << r + 1;
    }
    // Rows 2 and 6 border the window above and below, so a scroll that moved one row too many
    // would disturb their dots.
    EXPECT_EQ(Cells(k.kit, 2, 1, 80), std::string(80, '.')) << c.label;
    EXPECT_EQ(Cells(k.kit, 6, 1, 80), std::string(80, '.')) << c.label;
    EXPECT_EQ(k.kit.CursorColumn(), c.column) << c.label;
    EXPECT_EQ(k.kit.CursorRow(), c.row) << c.label;
  }
}

TEST(ConsoleKitOut, ScrolledInRowIsBlankInTheCurrentAttributeAndBellRings) {
  Kit k;
  k.kit.FillArea(1, 23, 80, 23, 7, 0, '.');
  k.kit.SetWindow(1, 24, 80, 25);
  k.kit.CurrentAttribute() = 0x4F;
  // The window has two rows. The first line feed moves down to row 25, the second scrolls: "top"
  // is lost, "bottom" moves up to row 24, and row 25 comes in blank.
  k.kit.Out("top\r\nbottom\r\n\a");
  EXPECT_EQ(Cells(k.kit, 24, 1, 6), "bottom");
  EXPECT_EQ(RowText(k.kit, 25), std::string(80, ' '));
  EXPECT_EQ(AttrAt(k.kit, 1, 25), 0x4F);
  EXPECT_EQ(AttrAt(k.kit, 80, 25), 0x4F);
  EXPECT_EQ(k.display.bells, 1);
  EXPECT_EQ(RowText(k.kit, 23), std::string(80, '.')) << "the scroll stays in the window";
}

TEST(ConsoleKitOut, LiteralTextShowsEveryControlByteAsACharacter) {
  Kit k;
  k.kit.SetWindow(1, 1, 80, 25);
  k.kit.MoveCursor(1, 3);
  k.kit.Out("at ");
  // "at " fills columns 1 to 3, so the seven bytes take columns 4 to 10 and leave the cursor at
  // 11. None of them moves the cursor in its own way, ends the line or rings the bell.
  k.kit.OutLiteral("A\r\nB\a\bC");
  EXPECT_EQ(Cells(k.kit, 3, 4, 10), "A\r\nB\a\bC");
  EXPECT_EQ(k.kit.CursorColumn(), 11);
  EXPECT_EQ(k.kit.CursorRow(), 3);
  EXPECT_EQ(k.display.bells, 0);
  EXPECT_TRUE(k.display.log.empty()) << "no line ended";
  // Only this real line end hands the line to the log, and the literal control bytes are still in
  // it.
  k.kit.Out("\r\n");
  EXPECT_EQ(k.display.log, std::vector<std::string>{"at A\r\nB\a\bC"});
}

TEST(ConsoleKitColours, ForegroundBlinkRuleAndBackground) {
  // In the attribute byte bit 7 is blink, bits 4 to 6 are the background and bits 0 to 3 the
  // foreground. A foreground above 15 sets blink and keeps its low four bits: 31 over 0x20 gives
  // 0x80 + 0x20 + 0x0F = 0xAF. A background keeps only its low three bits, so 9 becomes 1.
  struct Case {
    const char* label;
    std::uint8_t before;
    bool foreground;  // SetForeground, else SetBackground
    int colour;
    std::uint8_t after;
  } cases[] = {
      {"colour 12 clears blink, keeps the background", 0x97, true, 12, 0x1C},
      {"140 is blinking light red", 0x10, true, 140, 0x9C},
      {"16 is blinking black", 0x07, true, 16, 0x80},
      {"31 is blinking white", 0x20, true, 31, 0xAF},
      {"background 9 is taken as blue", 0x8C, false, 9, 0x9C},
      {"background 0 keeps blink and foreground", 0xF4, false, 0, 0x84},
  };
  for (const Case& c : cases) {
    Kit k;
    // CurrentAttribute() gives access to the stored byte itself, so the starting state is set by
    // assigning to it.
    k.kit.CurrentAttribute() = c.before;
    if (c.foreground) {
      k.kit.SetForeground(c.colour);
    } else {
      k.kit.SetBackground(c.colour);
    }
    EXPECT_EQ(k.kit.CurrentAttribute(), c.after) << c.label;
  }
}

TEST(ConsoleKitDirectWrites, WriteAtAttrIsWindowRelativeAndFillAreaAbsolute) {
  Kit k;
  k.kit.SetWindow(2, 11, 76, 19);
  k.kit.MoveCursor(5, 3);
  // The row comes before the column here, unlike in MoveCursor. Row 9, column 2 of the window is
  // absolute row 11 + 9 - 1 = 19 and column 2 + 2 - 1 = 3.
  k.kit.WriteAtAttr(" 42", 9, 2, 0x0F);
  EXPECT_EQ(Cells(k.kit, 19, 3, 5), " 42");
  EXPECT_EQ(AttrAt(k.kit, 5, 19), 0x0F);
  EXPECT_EQ(k.kit.CursorColumn(), 5);
  EXPECT_EQ(k.kit.CursorRow(), 3);

  // Row 25 lies below the active window, which ends at row 19, so a window-relative or clipped
  // fill would miss it. Foreground 15 on background 1 makes 0x1F.
  k.kit.FillArea(1, 25, 80, 25, 15, 1, '#');
  EXPECT_EQ(RowText(k.kit, 25), std::string(80, '#'));
  EXPECT_EQ(AttrAt(k.kit, 1, 25), 0x1F);
  EXPECT_EQ(AttrAt(k.kit, 80, 24), 0x07);
}

// ---- Regions and framed windows -------------------------------------------

TEST(ConsoleKitRegions, SaveAndRestoreRoundTripRowByRow) {
  Kit k;
  k.kit.WriteAtAttr("abcdef", 2, 2, 0x1A);
  k.kit.WriteAtAttr("ghijkl", 3, 2, 0x2B);
  std::vector<std::uint8_t> buffer;
  // Four columns by two rows at two bytes a cell, the character and then its attribute, make 16
  // bytes. The second row therefore starts at byte 8.
  ASSERT_TRUE(k.kit.SaveRegion(3, 2, 6, 3, buffer));
  ASSERT_EQ(buffer.size(), 16u);
  EXPECT_EQ(buffer[0], 'b');
  EXPECT_EQ(buffer[1], 0x1A);
  EXPECT_EQ(buffer[8], 'h') << "the second row follows the first";
  EXPECT_EQ(buffer[9], 0x2B);

  k.kit.FillArea(1, 1, 80, 25, 0, 4, '*');
  // With the release flag false the buffer keeps its contents, and the second restore below
  // depends on that.
  k.kit.RestoreRegion(3, 2, 6, 3, false, buffer);
  EXPECT_EQ(Cells(k.kit, 2, 2, 7), "*bcde*");
  EXPECT_EQ(Cells(k.kit, 3, 2, 7), "*hijk*");
  EXPECT_EQ(AttrAt(k.kit, 6, 3), 0x2B);
  EXPECT_EQ(AttrAt(k.kit, 7, 3), 0x40);
  EXPECT_EQ(buffer.size(), 16u) << "kept without release";

  k.kit.FillArea(1, 1, 80, 25, 0, 4, '*');
  k.kit.RestoreRegion(3, 2, 6, 3, true, buffer);
  EXPECT_EQ(Cells(k.kit, 3, 2, 7), "*hijk*");
  EXPECT_TRUE(buffer.empty());
  k.kit.RestoreRegion(3, 2, 6, 3, true, buffer);  // an empty buffer restores nothing
  EXPECT_EQ(Cells(k.kit, 3, 2, 7), "*hijk*");
}

TEST(ConsoleKitFramedWindow, ShowSavesUnderDrawsFrameAndTitleClearsInside) {
  Kit k;
  k.kit.FillArea(1, 1, 80, 25, 7, 0, 'x');
  // A copy of the whole screen, 80 x 25 cells of two bytes, taken before the window is drawn over
  // it.
  std::vector<std::uint8_t> before(k.kit.ScreenMemory(), k.kit.ScreenMemory() + 4000);
  FramedWindow w;
  // The last of the three flags asks for the cells underneath to be saved. The three attributes
  // are those of the inside, the frame and the title, in that order.
  ASSERT_TRUE(k.kit.MakeFramedWindow(w, 1, 10, 77, 20, true, true, true, 0x0E, 0x12, 0xDB,
                                     "[ Status ]"));
  k.kit.ShowFramedWindow(w);

  // Frame bytes and attribute.
  const std::pair<int, int> corners[] = {{1, 10}, {77, 10}, {1, 20}, {77, 20}};
  const std::uint8_t cornerBytes[] = {0xD5, 0xB8, 0xD4, 0xBE};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(CharAt(k.kit, corners[i].first, corners[i].second), cornerBytes[i]) << i;
    EXPECT_EQ(AttrAt(k.kit, corners[i].first, corners[i].second), 0x12) << i;
  }
  EXPECT_EQ(CharAt(k.kit, 2, 20), 0xCD);
  EXPECT_EQ(CharAt(k.kit, 33, 10), 0xCD);
  EXPECT_EQ(CharAt(k.kit, 1, 15), 0xB3);
  EXPECT_EQ(CharAt(k.kit, 77, 19), 0xB3);
  EXPECT_EQ(AttrAt(k.kit, 77, 19), 0x12);
  // Title: 10 characters centred over the 75 inner columns 2-76.
  EXPECT_EQ(Cells(k.kit, 10, 34, 43), "[ Status ]");
  // The title has 10 characters and the inside 75 columns, so 65 are spare: 32 go to the left,
  // which puts the title at column 2 + 32 = 34, and 33 to the right.
  EXPECT_EQ(AttrAt(k.kit, 34, 10), 0xDB);
  EXPECT_EQ(CharAt(k.kit, 44, 10), 0xCD);
  // Inside: cleared in the window attribute, the active window.
  EXPECT_EQ(Cells(k.kit, 11, 1, 78), "\xB3" + std::string(75, ' ') + "\xB3x");
  EXPECT_EQ(AttrAt(k.kit, 40, 15), 0x0E);
  EXPECT_EQ(k.kit.CurrentAttribute(), 0x0E);
  // Counted from 0 again: the inside covers columns 2 to 76 and rows 11 to 19, one cell in from
  // the frame on each side.
  const WindowCorners inside = k.kit.Window();
  EXPECT_EQ(inside.x1, 1);
  EXPECT_EQ(inside.y1, 10);
  EXPECT_EQ(inside.x2, 75);
  EXPECT_EQ(inside.y2, 18);
  EXPECT_EQ(k.kit.CursorColumn(), 1);
  EXPECT_EQ(k.kit.CursorRow(), 1);
  // What was under it, row by row.
  std::vector<std::uint8_t> expectedUnder;
  // Rows 10 to 20 are indexes 9 to 19 here. A screen row takes 160 bytes, of which the window
  // covers the first 77 x 2 = 154.
  for (int r = 9; r < 20; ++r) {
    expectedUnder.insert(expectedUnder.end(), before.begin() + r * 160,
                         before.begin() + r * 160 + 77 * 2);
  }
  EXPECT_EQ(w.under, expectedUnder);

  // Dispose frees the description; the screen stays as it is.
  const std::string row10 = RowText(k.kit, 10);
  // Disposing does not put the saved cells back. A caller that wants the old screen has to restore
  // it separately.
  k.kit.DisposeFramedWindow(w);
  EXPECT_FALSE(w.made);
  EXPECT_TRUE(w.under.empty());
  EXPECT_EQ(RowText(k.kit, 10), row10);
}

TEST(ConsoleKitFramedWindow, TitleIsCentredOnTheTopEdge) {
  // The expected strings are split before the title because a hex escape takes in every hex digit
  // after it: "\xCDabc" would be read as one oversized escape. In the first case 8 inner cells
  // less 3 of title leave 5, so 2 go left and 3 right.
  struct Case {
    const char* label;
    int x1, x2;
    std::string title;
    std::string top;  // columns x1..x2 of the top row
  } cases[] = {
      {"odd space: the extra blank goes right", 1, 10, "abc", "\xD5\xCD\xCD" "abc\xCD\xCD\xCD\xB8"},
      {"even space", 5, 12, "ab", "\xD5\xCD\xCD" "ab\xCD\xCD\xB8"},
      {"a title filling the edge", 1, 6, "abcd", "\xD5" "abcd\xB8"},
      {"a longer title is cut to the edge", 1, 6, "abcdefgh", "\xD5" "abcd\xB8"},
      {"no title", 1, 5, "", "\xD5\xCD\xCD\xCD\xB8"},
  };
  for (const Case& c : cases) {
    Kit k;
    FramedWindow w;
    ASSERT_TRUE(k.kit.MakeFramedWindow(w, c.x1, 3, c.x2, 6, true, true, false, 0x07, 0x07, 0x07,
                                       c.title))
        << c.label;
    k.kit.ShowFramedWindow(w);
    EXPECT_EQ(Cells(k.kit, 3, c.x1, c.x2), c.top) << c.label;
    EXPECT_TRUE(w.under.empty()) << c.label << ": nothing saved without save-under";
  }
}

TEST(ConsoleKitFramedWindow, ImpossibleRectanglesAreRefused) {
  Kit k;
  FramedWindow w;
  EXPECT_FALSE(k.kit.MakeFramedWindow(w, 10, 5, 3, 8, true, true, true, 7, 7, 7, "t"));
  EXPECT_FALSE(k.kit.MakeFramedWindow(w, 1, 1, 81, 8, true, true, true, 7, 7, 7, "t"));
  // Columns 1 and 2 would both be frame, leaving no column inside.
  EXPECT_FALSE(k.kit.MakeFramedWindow(w, 1, 1, 2, 8, true, true, true, 7, 7, 7, "t"))
      << "a frame without an inside";
  const std::string row1 = RowText(k.kit, 1);
  k.kit.ShowFramedWindow(w);  // a window not made draws nothing
  EXPECT_EQ(RowText(k.kit, 1), row1);
}

// ---- The plain log --------------------------------------------------------

TEST(ConsoleKitLog, TextOutputFormsTheLogLineByLine) {
  struct Case {
    const char* label;
    std::function<void(ConsoleKit&)> run;
    std::vector<std::string> log;
  } cases[] = {
      {"CR LF ends one line", [](ConsoleKit& kit) { kit.Out("Hello\r\nWorld\r\n"); },
       {"Hello", "World"}},
      {"bare LF and blank lines", [](ConsoleKit& kit) { kit.Out("a\n\nb\r\n\r\n"); },
       {"a", "", "b", ""}},
      {"CR after text hands the text over", [](ConsoleKit& kit) { kit.Out("10%\r20%\r\n"); },
       {"10%", "20%"}},
      {"text without a line end waits", [](ConsoleKit& kit) { kit.Out("pending"); }, {}},
      {"BEL and BS are not logged", [](ConsoleKit& kit) { kit.Out("\aAB\bC\r\n"); }, {"ABC"}},
      {"a wrapped line stays one line",
       [](ConsoleKit& kit) { kit.Out(std::string(85, 'w') + "\r\n"); }, {std::string(85, 'w')}},
      {"MoveCursor elsewhere hands the text over",
       [](ConsoleKit& kit) {
         // The text was never ended by the caller, yet it must not run together with "def" from
         // another row, so the move ends the log line.
         kit.Out("abc");
         kit.MoveCursor(1, 5);
         kit.Out("def\r\n");
       },
       {"abc", "def"}},
      {"SetWindow and ClearWindow hand the text over",
       [](ConsoleKit& kit) {
         kit.Out("abc");
         kit.SetWindow(1, 10, 80, 20);
         kit.Out("def");
         kit.ClearWindow();
         kit.Out("x\n");
       },
       {"abc", "def", "x"}},
      {"ScreenOnly text is drawn but not logged",
       [](ConsoleKit& kit) {
         kit.Out("Processing ");
         {
           // The inner braces end the guard's life before "done" is written. The line ends sent
           // under the guard must not reach the log either, or blank entries would appear.
           ScreenOnly guard(kit);
           kit.Out("FILE.ZIP\r\n");
           kit.Out("more\r\n");
         }
         kit.Out("done\r\n");
       },
       {"Processing ", "done"}},
      {"ReturnToShell hands pending text over",
       [](ConsoleKit& kit) {
         // The pending text comes out without a line end of its own, and text written after the
         // return to the shell is still logged.
         kit.Out("tail");
         kit.ReturnToShell();
         kit.Out("Program Ended abnormally... Error code 2 returned.\r\n");
       },
       {"tail", "Program Ended abnormally... Error code 2 returned."}},
  };
  for (const Case& c : cases) {
    Kit k;
    // Each case starts with a fresh kit, since text left waiting by one case would otherwise reach
    // the log of the next. The log follows the characters sent, not the cells: "AB", a backspace
    // and "C" log as "ABC" although C overwrites B on the screen.
    c.run(k.kit);
    EXPECT_EQ(k.display.log, c.log) << c.label;
  }
}

TEST(ConsoleKitLog, ScreenOnlyTextIsStillDrawnAndTheGuardRestores) {
  Kit k;
  k.kit.Out("Processing ");
  {
    ScreenOnly guard(k.kit);
    EXPECT_FALSE(k.kit.Logging());
    k.kit.Out("FILE.ZIP");
  }
  EXPECT_TRUE(k.kit.Logging());
  // "Processing " has 11 characters and "FILE.ZIP" 8, so the guarded text continues the same row
  // up to column 19.
  EXPECT_EQ(Cells(k.kit, 1, 1, 19), "Processing FILE.ZIP");
}

// ---- Keyboard, tones and pauses -------------------------------------------

TEST(ConsoleKitKeys, KeysComeFromTheDisplayAfterAFrame) {
  Kit k;
  // The 0 and the 72 after it must arrive as two separate reads, the way a DOS program receives an
  // extended key.
  k.display.keys = {'w', 0, 72};
  EXPECT_TRUE(k.kit.KeyWaiting());
  EXPECT_EQ(k.kit.ReadKeyChar(), 'w');
  EXPECT_EQ(k.kit.ReadKeyChar(), 0);
  EXPECT_EQ(k.kit.ReadKeyChar(), 72);
  EXPECT_FALSE(k.kit.KeyWaiting());
  EXPECT_EQ(k.kit.ReadKeyChar(), 'Q') << "no further input";
  // Two polls and four reads make six calls, so at least one frame per call is expected on
  // average.
  EXPECT_GE(k.display.presents, 6);
}

// The child reports through its exit code, because a failed expectation there would not count in
// the parent. The interrupt must read as 27 ahead of the queued 'x', and the second read must give
// 'x', which shows the signal was used up by one read. Ending with _exit skips the normal exit
// handlers in the child.
TEST(ConsoleKitKeysDeathTest, AnInterruptSignalReadsAsOneEsc) {
  // In a child process: the signal handlers stay out of the other tests.
  EXPECT_EXIT(
      {
        platform::InstallSignalHandlers([] {});
        Kit k;
        k.display.keys = {'x'};
        raise(SIGINT);
        const bool waiting = k.kit.KeyWaiting();
        const int first = k.kit.ReadKeyChar();
        const int second = k.kit.ReadKeyChar();
        _exit(waiting && first == 27 && second == 'x' ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(ConsoleKitLog, AbnormalEndRepeatsTheLastTextForTheShell) {
  // A terminal showed the text only on the program's screen; after an
  // abnormal end the lines since the screen was last cleared come again.
  struct Case {
    const char* label;
    bool interactive;
    bool repeat;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"terminal, abnormal end", true, true, {"before", "one", "two", "one", "two"}},
      {"terminal, normal end", true, false, {"before", "one", "two"}},
      {"plain log, abnormal end", false, true, {"before", "one", "two"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Kit k;
    k.display.interactive = c.interactive;
    k.kit.Out("before\r\n");
    k.kit.EnterFullScreen();
    // The repeated part starts at this clear, so "before" appears only once in every case.
    k.kit.ClearWindow();
    k.kit.Out("one\r\ntwo\r\n");
    k.kit.ReturnToShell(c.repeat);
    EXPECT_EQ(k.display.log, c.expected);
  }
}

// ---- Deferred drawings ----------------------------------------------------

// Writes "N" counts at row 3 and leaves the cursor after it, as a per-line
// screen does.
struct CounterDrawing : DeferredDrawing {
  int value = 0;
  int draws = 0;
  void Draw(ConsoleKit& kit) override {
    // The kit calls below run while the drawing is being made. The tests expect a count of 1, so
    // these calls must not start the same drawing again.
    ++draws;
    kit.MoveCursor(1, 3);
    kit.SetForeground(14);
    kit.Out(std::to_string(value));
  }
};

TEST(ConsoleKitDeferred, DrawnBeforeTheScreenIsLookedAtOrShown) {
  Kit k;
  CounterDrawing counter;
  // A poll that shows no frame leaves the drawing waiting, however often.
  k.display.frameDue = false;
  for (int i = 1; i <= 1000; ++i) {
    counter.value = i;
    // The kit is given an address, so a drawing has to stay alive until it has been made.
    // Deferring the same one again replaces nothing and queues nothing extra: 1000 calls lead to
    // one draw, showing the last value.
    k.kit.Defer(&counter);
    EXPECT_FALSE(k.kit.KeyWaiting());
  }
  EXPECT_EQ(counter.draws, 0);
  EXPECT_EQ(k.display.presents, 0);

  // Anything that looks at the screen or the console state sees it drawn,
  // with the state it held last; the cursor and attribute follow it.
  struct Look {
    const char* label;
    std::function<void(ConsoleKit&)> look;
  };
  // After "1000" is written from column 1 the cursor stands at 5, and colour 14 on black is 0x0E.
  // Row 3 starts at byte 2 * 160 of the screen memory.
  const Look looks[] = {
      {"cell", [](ConsoleKit& kit) { EXPECT_EQ(RowText(kit, 3).substr(0, 4), "1000"); }},
      {"cursor", [](ConsoleKit& kit) { EXPECT_EQ(kit.CursorColumn(), 5); }},
      {"attribute", [](ConsoleKit& kit) { EXPECT_EQ(kit.CurrentAttribute(), 0x0E); }},
      {"screen memory", [](ConsoleKit& kit) { EXPECT_EQ(kit.ScreenMemory()[2 * 160], '1'); }},
  };
  for (const Look& l : looks) {
    SCOPED_TRACE(l.label);
    // Every look needs its own kit, because the first look would bring the drawing out and leave
    // nothing for the others to trigger.
    Kit fresh;
    CounterDrawing c;
    c.value = 1000;
    fresh.kit.Defer(&c);
    l.look(fresh.kit);
    EXPECT_EQ(c.draws, 1);
  }

  // A frame that is shown includes it.
  k.display.frameDue = true;
  // The same poll that left the drawing waiting above now has a frame due, so it draws first and
  // then presents once.
  EXPECT_FALSE(k.kit.KeyWaiting());
  EXPECT_EQ(counter.draws, 1);
  EXPECT_EQ(k.display.presents, 1);
  EXPECT_EQ(RowText(k.kit, 3).substr(0, 4), "1000");
}

TEST(ConsoleKitDeferred, OtherOutputKeepsItsOrder) {
  // Text written after a deferred drawing lands over it, as if the drawing
  // had been made at once.
  Kit k;
  k.display.frameDue = false;
  CounterDrawing counter;
  counter.value = 123456;
  k.kit.Defer(&counter);
  k.kit.MoveCursor(1, 3);
  k.kit.Out("ab");
  // The order shows in the cells: "123456" is drawn first and "ab" covers its first two digits.
  // Drawn late, the number would have hidden "ab".
  EXPECT_EQ(RowText(k.kit, 3).substr(0, 6), "ab3456");
  EXPECT_EQ(counter.draws, 1);
}

TEST(ConsoleKitTones, BellOncePerToneSequenceAndOnlyWithAPersonWatching) {
  for (bool interactive : {false, true}) {
    Kit k;
    k.display.interactive = interactive;
    for (int round = 0; round < 2; ++round) {
      // Four tones in a row count as one sequence, which ToneOff ends. Two rounds therefore ring
      // twice, not eight times.
      for (int hz : {200, 400, 600, 800}) k.kit.ToneOn(hz);
      k.kit.ToneOff();
    }
    // This tone follows a ToneOff, so it would start a new sequence and a third bell if it were
    // accepted.
    k.kit.ToneOn(10);  // below the speaker's range
    EXPECT_EQ(k.display.bells, interactive ? 2 : 0) << interactive;
  }
}

TEST(ConsoleKitTones, PauseWaitsOnlyWithAPersonWatching) {
  for (bool interactive : {false, true}) {
    Kit k;
    k.display.interactive = interactive;
    k.kit.PauseMs(260);
    // The fake clock adds up the time slept, so the pause is checked without really waiting. With
    // nobody watching it must be 0.
    EXPECT_EQ(k.clock.sleptMs, interactive ? 260 : 0) << interactive;
    if (interactive) {
      // At least two frames in 260 ms mean the wait is broken up, not slept through in one piece,
      // so the screen stays current.
      EXPECT_GE(k.display.presents, 2) << "frames while pausing";
    }
  }
}

}  // namespace
}  // namespace merix::console
