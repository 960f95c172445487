// The console's text output, scrolling and clears against a plain model: the
// same operations done cell by cell, one character at a time, where the kit
// writes runs of cells and scrolls with one move. Every cell, attribute,
// cursor position, log line, bell and shown frame must agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "console/console_kit.h"
#include "testkit/fakes.h"

namespace merix::console {
namespace {

constexpr int kColumns = platform::kScreenColumns;
constexpr int kRows = platform::kScreenRows;

using Screen = std::array<std::uint8_t, platform::kScreenBytes>;

// What a display was given, in order: log lines, bells and frames.
struct Event {
  // Bells, log lines and frames share one list, so comparing two lists also checks their order,
  // such as a log line handed over before or after a frame.
  enum Kind { kLog, kBell, kFrame } kind;
  std::string text;  // the log line, or the frame's cells and cursor
  bool operator==(const Event&) const = default;
};

// The length is given explicitly because cells may hold zero bytes. The cursor is appended, so a
// shown cursor at column 1, row 1 ends the text with "1,1+" and a moved or hidden cursor makes two
// frames differ.
std::string FrameText(const std::uint8_t* cells, int column, int row, bool visible) {
  std::string text(reinterpret_cast<const char*>(cells), platform::kScreenBytes);
  text += std::to_string(column) + "," + std::to_string(row) + (visible ? "+" : "-");
  return text;
}

class RecordingDisplay : public merix::testing::FakeDisplay {
 public:
  std::vector<Event> events;
  void Present(const std::uint8_t* cells, int column, int row, bool visible, bool) override {
    events.push_back({Event::kFrame, FrameText(cells, column, row, visible)});
  }
  void LogLine(std::string_view line) override { events.push_back({Event::kLog, std::string(line)}); }
  void Bell() override { events.push_back({Event::kBell, ""}); }
};

// The kit's text output done the plain way: every cell on its own.
class Model {
 public:
  // Blank cells in attribute 0x07 are the state a new kit must also start from, since the
  // comparison covers cells that no operation has touched.
  Model() {
    for (std::size_t i = 0; i < screen.size(); i += 2) {
      screen[i] = ' ';
      screen[i + 1] = 0x07;
    }
  }

  Screen screen{};
  WindowCorners window;
  int cursorX = 0, cursorY = 0;
  bool cursorVisible = true;
  std::uint8_t attribute = 0x07;
  bool logging = true;
  std::vector<Event> events;

  // A rectangle that is inverted or reaches past the screen is ignored whole, not cut. Otherwise
  // 1, 10, 80, 20 is kept as 0, 9, 79, 19. Pending log text is handed over before the cursor goes
  // to the new top left corner.
  void SetWindow(int x1, int y1, int x2, int y2) {
    if (!Valid(x1, y1, x2, y2)) return;
    FlushLogLine();
    window = {static_cast<std::uint8_t>(x1 - 1), static_cast<std::uint8_t>(y1 - 1),
              static_cast<std::uint8_t>(x2 - 1), static_cast<std::uint8_t>(y2 - 1)};
    cursorX = x1 - 1;
    cursorY = y1 - 1;
  }
  void ClearWindow() {
    FlushLogLine();
    const Bounds b = BoundsNow();
    for (int y = b.y1; y <= b.y2; ++y) {
      for (int x = b.x1; x <= b.x2; ++x) PutCell(x, y, ' ', attribute);
    }
    cursorX = b.x1;
    cursorY = b.y1;
  }
  // Clearing starts at the window's left edge when the cursor stands left of it, and does nothing
  // when the cursor is right of it. Neither the cursor nor the pending log line changes.
  void ClearToLineEnd() {
    const Bounds b = BoundsNow();
    for (int x = std::max(cursorX, b.x1); x <= b.x2; ++x) PutCell(x, cursorY, ' ', attribute);
  }
  void MoveCursor(int x, int y) {
    const Bounds b = BoundsNow();
    if (x < 1 || y < 1 || x > b.x2 - b.x1 + 1 || y > b.y2 - b.y1 + 1) return;
    const int newX = b.x1 + x - 1;
    const int newY = b.y1 + y - 1;
    // Moving to the place where the cursor already stands keeps the pending log line open, so text
    // written before and after such a move stays one line.
    if (newX != cursorX || newY != cursorY) FlushLogLine();
    cursorX = newX;
    cursorY = newY;
  }
  // This can be zero, negative or more than the window's width, because corners written directly
  // do not move the cursor.
  int CursorColumn() const { return cursorX - BoundsNow().x1 + 1; }
  int CursorRow() const { return cursorY - BoundsNow().y1 + 1; }
  // Blink is replaced along with the colour, while the background bits stay. Colour 20 gives low
  // bits 4 plus 0x80, so 0x07 becomes 0x84; a later colour below 16 turns blink off again.
  void SetForeground(int colour) {
    const int c = colour & 0xFF;
    auto low = static_cast<std::uint8_t>(c & 0x0F);
    if (c >= 16) low = static_cast<std::uint8_t>(low | 0x80);
    attribute = static_cast<std::uint8_t>((attribute & 0x70) | low);
  }
  // The mask 0x8F keeps blink and foreground. Just three bits of the colour count, so 9 gives the
  // same background as 1.
  void SetBackground(int colour) {
    attribute = static_cast<std::uint8_t>((attribute & 0x8F) | ((colour & 7) << 4));
  }
  // Coordinates are absolute and cut to the screen, so an inverted rectangle runs no loop and
  // paints nothing. The window, the cursor and the current attribute play no part.
  void FillArea(int x1, int y1, int x2, int y2, int fg, int bg, char ch) {
    const auto attr = static_cast<std::uint8_t>(bg * 16 + fg);
    for (int y = std::max(y1, 1); y <= std::min(y2, kRows); ++y) {
      for (int x = std::max(x1, 1); x <= std::min(x2, kColumns); ++x) {
        PutCell(x - 1, y - 1, static_cast<std::uint8_t>(ch), attr);
      }
    }
  }
  void Out(std::string_view text) {
    const Bounds b = BoundsNow();
    for (char ch : text) {
      const auto c = static_cast<std::uint8_t>(ch);
      switch (c) {
        // CR ends the log line at once, before its LF. In "first\rFIRST\r\n" both words therefore
        // become log lines of their own, although the second overwrites the first on the screen.
        case 13:
          cursorX = b.x1;
          FlushLogLine();
          break;
        case 10:
          if (logging) {
            // An LF right after a CR that handed text over must not add an empty line, but a bare
            // LF must. "loud\r\n\r\n" logs "loud" at the first CR, nothing at the first LF and an
            // empty line at the second.
            if (!logLine.empty() || !logLineBroken) events.push_back({Event::kLog, logLine});
            logLine.clear();
            logLineBroken = false;
          } else {
            // With logging off the LF itself logs nothing, but text begun while logging was on is
            // still handed over here.
            FlushLogLine();
          }
          LineFeed();
          break;
        // BS moves the cursor without erasing the cell or shortening the log line: "second\b\b\bX"
        // shows "secXnd" and logs "secondX". It stops at the window's left edge.
        case 8:
          if (cursorX > b.x1) --cursorX;
          break;
        case 7:
          events.push_back({Event::kBell, ""});
          break;
        default:
          // Corners put back directly can leave the cursor left of the window, so it is pulled in
          // before the cell is written.
          if (cursorX < b.x1) cursorX = b.x1;
          PutCell(cursorX, cursorY, c, attribute);
          if (logging) {
            logLine += ch;
            logLineBroken = false;
          }
          // The wrap comes right after the last column is written, not before the next character.
          // It leaves the log line open, so text that fills several rows is still logged as one
          // line.
          if (++cursorX > b.x2) {
            cursorX = b.x1;
            LineFeed();
          }
          break;
      }
    }
  }
  void Present() {
    events.push_back({Event::kFrame, FrameText(screen.data(), cursorX + 1, cursorY + 1, cursorVisible)});
  }

 private:
  struct Bounds {
    int x1, y1, x2, y2;
  };
  Bounds BoundsNow() const {
    Bounds b{window.x1, window.y1, window.x2, window.y2};
    b.x2 = std::min(b.x2, kColumns - 1);
    b.y2 = std::min(b.y2, kRows - 1);
    // The far corner is cut to the screen first and the near corner then pulled back to it, so at
    // least one cell remains. Corners 30, 22, 20, 3 become column 20 and row 3 alone.
    b.x1 = std::min(b.x1, b.x2);
    b.y1 = std::min(b.y1, b.y2);
    return b;
  }
  static bool Valid(int x1, int y1, int x2, int y2) {
    return x1 >= 1 && y1 >= 1 && x2 <= kColumns && y2 <= kRows && x1 <= x2 && y1 <= y2;
  }
  void PutCell(int x, int y, std::uint8_t ch, std::uint8_t attr) {
    if (x < 0 || x >= kColumns || y < 0 || y >= kRows) return;
    const auto i = static_cast<std::size_t>(y * kColumns + x) * 2;
    screen[i] = ch;
    screen[i + 1] = attr;
  }
  // The column is left alone. A cursor above the bottom row just steps down, even from above the
  // window; one at or below the bottom row scrolls the window and ends on the bottom row.
  void LineFeed() {
    const Bounds b = BoundsNow();
    if (cursorY < b.y2) {
      ++cursorY;
      return;
    }
    // Rows go from top to bottom, so each is read before it is overwritten by the one below it. In
    // a window of one row the loop does nothing and the row is simply blanked.
    for (int y = b.y1; y < b.y2; ++y) {
      for (int x = b.x1; x <= b.x2; ++x) {
        const auto to = static_cast<std::size_t>(y * kColumns + x) * 2;
        const auto from = to + kColumns * 2;
        screen[to] = screen[from];
        screen[to + 1] = screen[from + 1];
      }
    }
    // The new row takes the current attribute, not that of the cells scrolled away.
    for (int x = b.x1; x <= b.x2; ++x) PutCell(x, b.y2, ' ', attribute);
    cursorY = b.y2;
  }
  // The flag tells the next LF that its text has already gone out. With nothing pending it stays
  // as it was, so a second CR does not disturb it.
  void FlushLogLine() {
    if (logLine.empty()) return;
    events.push_back({Event::kLog, logLine});
    logLine.clear();
    logLineBroken = true;
  }

  std::string logLine;
  bool logLineBroken = false;
};

// A screen-only drawing as the long phases leave them: a text at a place in
// the window, in a colour. The model draws it at once.
struct TextDrawing : DeferredDrawing {
  int x = 1, y = 1, colour = 7;
  std::string text;
  // The cursor and foreground are left where the drawing puts them, so a drawing made too late or
  // too early shows up in the text that follows. The guard restores the earlier logging state.
  void Draw(ConsoleKit& kit) override {
    ScreenOnly guard(kit);
    kit.MoveCursor(x, y);
    kit.SetForeground(colour);
    kit.Out(text);
  }
  void Draw(Model& model) const {
    const bool was = model.logging;
    model.logging = false;
    model.MoveCursor(x, y);
    model.SetForeground(colour);
    model.Out(text);
    model.logging = was;
  }
};

// The kit and the model side by side, compared whenever asked.
struct Pair {
  RecordingDisplay display;
  merix::testing::FakeClock clock;
  // The kit is built from references to the display and clock, so both must be declared before it.
  ConsoleKit kit{display, clock};
  Model model;
  // Two, taking turns: deferring one draws the other if it waits, and the
  // one deferred is never changed while it waits.
  TextDrawing drawings[2];
  int nextDrawing = 0;

  // The model records a frame only when Present is called, so the kit must not show one of its own
  // accord at a key poll.
  Pair() { display.frameDue = false; }

  void SetWindow(int x1, int y1, int x2, int y2) {
    kit.SetWindow(x1, y1, x2, y2);
    model.SetWindow(x1, y1, x2, y2);
  }
  // The corners written directly, as a snapshot puts them back.
  void PutCorners(WindowCorners corners) {
    // Unlike SetWindow, this neither checks the corners, moves the cursor nor ends the log line.
    kit.Window() = corners;
    model.window = corners;
  }
  void Out(std::string_view text) {
    kit.Out(text);
    model.Out(text);
  }
  void MoveCursor(int x, int y) {
    kit.MoveCursor(x, y);
    model.MoveCursor(x, y);
  }
  void Colours(int fg, int bg) {
    kit.SetForeground(fg);
    kit.SetBackground(bg);
    model.SetForeground(fg);
    model.SetBackground(bg);
  }
  void Attribute(std::uint8_t attr) {
    kit.CurrentAttribute() = attr;
    model.attribute = attr;
  }
  void ClearWindow() {
    kit.ClearWindow();
    model.ClearWindow();
  }
  void ClearToLineEnd() {
    kit.ClearToLineEnd();
    model.ClearToLineEnd();
  }
  void FillArea(int x1, int y1, int x2, int y2, int fg, int bg, char ch) {
    kit.FillArea(x1, y1, x2, y2, fg, bg, ch);
    model.FillArea(x1, y1, x2, y2, fg, bg, ch);
  }
  void Logging(bool on) {
    kit.SetLogging(on);
    model.logging = on;
  }
  // Left waiting in the kit (a poll shows no frame); drawn at once in the
  // model.
  void Defer(int x, int y, int colour, std::string text) {
    TextDrawing& drawing = drawings[nextDrawing];
    nextDrawing = 1 - nextDrawing;
    drawing.x = x;
    drawing.y = y;
    drawing.colour = colour;
    drawing.text = std::move(text);
    kit.Defer(&drawing);
    (void)kit.KeyWaiting();
    // The model draws right away while the kit still waits, so the two agree again only once the
    // kit has drawn what is pending.
    drawing.Draw(model);
  }
  void Present() {
    kit.Present(true);
    model.Present();
  }

  void ExpectSame(const std::string& where) {
    // Asking for the cells makes the kit draw what is waiting. This has to come before the events
    // are compared, since that drawing can hand over a log line or ring a bell.
    const std::uint8_t* cells = kit.ScreenMemory();
    for (int i = 0; i < platform::kScreenBytes; ++i) {
      if (cells[i] != model.screen[static_cast<std::size_t>(i)]) {
        // Byte 163, for example, is odd and belongs to cell 81, so it is reported as the attribute
        // of column 2, row 2. One mismatch is enough, as a wrong scroll would otherwise report
        // thousands.
        ADD_FAILURE() << where << ": " << (i % 2 == 0 ? "character" : "attribute") << " of column "
                      << (i / 2) % kColumns + 1 << ", row " << i / 2 / kColumns + 1 << " is "
                      << int{cells[i]} << ", the model has "
                      << int{model.screen[static_cast<std::size_t>(i)]};
        break;
      }
    }
    EXPECT_EQ(kit.CursorColumn(), model.CursorColumn()) << where;
    EXPECT_EQ(kit.CursorRow(), model.CursorRow()) << where;
    EXPECT_EQ(kit.CurrentAttribute(), model.attribute) << where;
    // Comparing inside EXPECT_TRUE keeps whole 4000-byte frames out of the failure message. The
    // two counts printed may be equal when the contents or the order differ.
    EXPECT_TRUE(display.events == model.events)
        << where << ": " << display.events.size() << " events from the kit, "
        << model.events.size() << " from the model";
  }
};

TEST(ConsoleKitModel, CasesAgreeCellForCellWithTheModel) {
  struct Case {
    const char* label;
    std::function<void(Pair&)> run;
  };
  // Thirty lines overrun every window they are written to: in one of 11 rows the first 10 line
  // feeds step down and the other 20 scroll.
  const std::string numbered = [] {
    std::string text;
    for (int i = 0; i < 30; ++i) text += "File " + std::to_string(i) + ": NAME" + std::to_string(i) + ".ZIP\r\n";
    return text;
  }();
  const Case cases[] = {
      {"a full-width window scrolls its rows, not the rows around it",
       [&](Pair& p) {
         p.FillArea(1, 1, 80, 25, 7, 1, '#');
         p.SetWindow(1, 10, 80, 20);
         p.Colours(10, 0);
         p.Out(numbered);
       }},
      {"a narrow window scrolls inside its columns",
       [&](Pair& p) {
         p.FillArea(1, 1, 80, 25, 3, 0, '.');
         p.SetWindow(20, 5, 40, 9);
         p.Attribute(0x1E);
         p.ClearWindow();
         p.Out(numbered);
       }},
      {"windows one column short of the screen scroll inside their columns",
       [&](Pair& p) {
         p.FillArea(1, 1, 80, 25, 5, 2, '|');
         // This window and the next are 79 columns wide, each touching one side of the screen, so
         // column 1 and then column 80 must keep its fill beside the moving rows.
         p.SetWindow(2, 3, 80, 8);
         p.Out(numbered);
         p.SetWindow(1, 12, 79, 16);
         p.Out(numbered);
       }},
      {"a window of one row and one column",
       [](Pair& p) {
         p.SetWindow(7, 7, 7, 7);
         // Each printed character fills the window, wraps and scrolls itself away, so the cell
         // ends up blank while the log still collects the text.
         p.Out("abc\r\nde\bf\a");
       }},
      {"the whole screen scrolls at row 25",
       [&](Pair& p) {
         p.MoveCursor(1, 25);
         p.Out(numbered);
       }},
      {"text wraps at the window's right edge into the next row and scrolls",
       [](Pair& p) {
         p.SetWindow(11, 3, 15, 5);
         // The 36 characters fill seven rows of five and leave one over. After five scrolls the
         // three rows show "Z0123", "45678" and "9".
         p.Out("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
       }},
      {"a run that ends exactly at the edge wraps once",
       [](Pair& p) {
         p.SetWindow(1, 1, 16, 3);
         p.Out("0123456789ABCDEF");
         p.Out("x");
         p.MoveCursor(9, 3);
         // Eight characters from column 9 end exactly at column 16 of the bottom row, so here the
         // single wrap has to scroll.
         p.Out("01234567");
       }},
      {"CR, LF, BS and BEL among text, logged and screen only",
       [](Pair& p) {
         p.SetWindow(5, 5, 30, 8);
         p.Out("first\rFIRST\r\n\a\bsecond\b\b\bX\n\nthird\r");
         p.Logging(false);
         p.Out("quiet\r\nquiet too\a\r\n");
         p.Logging(true);
         p.Out("loud\r\n\r\n");
       }},
      {"other control characters are shown as characters",
       [](Pair& p) { p.Out(std::string("\x00\x01\t\x0b\x0c\x0e\x1a\x1b\xff\xfe end", 14)); }},
      {"colours, blink and background stay with each cell written",
       [](Pair& p) {
         for (int c = 0; c < 32; ++c) {
           p.Colours(c, c % 8);
           // Lengths run from 1 to 11 cells, so colour changes fall inside rows and some runs
           // cross the right edge.
           p.Out(std::string(static_cast<std::size_t>(c % 11 + 1), static_cast<char>('A' + c % 26)));
         }
         p.Attribute(0xCF);
         p.Out("\r\nred on blink\r\n");
       }},
      {"clear to line end from inside, left of and at the window's edge",
       [](Pair& p) {
         p.FillArea(1, 1, 80, 25, 7, 0, '*');
         p.SetWindow(10, 2, 70, 6);
         p.Attribute(0x2F);
         p.MoveCursor(30, 2);
         p.ClearToLineEnd();
         p.MoveCursor(61, 3);
         p.ClearToLineEnd();
         p.PutCorners({40, 1, 69, 5});  // the cursor now stands left of the window
         p.ClearToLineEnd();
       }},
      {"window corners put back past the screen and across the cursor",
       [](Pair& p) {
         p.MoveCursor(70, 20);
         p.PutCorners({10, 5, 200, 250});
         // From column 70 eleven cells remain, so "past the ed" fills the row and "ges" wraps to
         // the window's left edge.
         p.Out("past the edges\r\nand more text that wraps at column eighty, beyond\r\n");
         p.PutCorners({30, 22, 20, 3});  // inverted: cut to one column and one row
         // The cursor stands left of and below the single cell. The "x" is written in the window's
         // column but on the cursor's old row, and the wrap then brings the cursor into the
         // window.
         p.Out("xyz\r\n");
         p.MoveCursor(60, 15);
         p.PutCorners({0, 0, 39, 24});  // narrowed behind the cursor
         p.Out("right of the window");
       }},
      {"fills cut to the screen",
       [](Pair& p) {
         p.FillArea(-5, -5, 3, 3, 4, 1, 'a');
         p.FillArea(78, 24, 90, 30, 2, 3, 'b');
         p.FillArea(30, 10, 20, 12, 2, 3, 'c');
         p.FillArea(1, 13, 80, 13, 15, 7, '\xdb');
       }},
      {"deferred drawings land where and when drawing them at once would",
       [](Pair& p) {
         p.SetWindow(1, 10, 80, 20);
         p.Out("before\r\n");
         p.Defer(2, 2, 10, "Memory Available: 123,456 Bytes");
         // This text must start where the waiting drawing ends and take its colour 10, which holds
         // only if the drawing is made first.
         p.Out("after\r\n");
         p.Defer(2, 3, 14, "Records Read: 99");
         p.Present();
         p.Defer(2, 3, 14, "Records Read: 100");
         // The kit has to draw "Records Read: 100" before clearing, so that the clear starts
         // behind that text.
         p.ClearToLineEnd();
         p.Defer(1, 11, 12, "bottom row of the window, then a scroll\r\n");
         p.Out("text");
         p.Defer(40, 5, 7, "pending at a look");
       }},
  };
  for (const Case& c : cases) {
    Pair p;
    c.run(p);
    p.Present();
    p.ExpectSame(c.label);
  }
}

// Random operations, the same for both, compared at random moments.
TEST(ConsoleKitModel, RandomOperationsAgreeWithTheModel) {
  // The fixed seed repeats the same walks on each run with the same toolchain, so the walk and
  // step named in a failure can be reached again.
  std::mt19937 random(1993);
  auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  // The length 25 is given because the text holds a zero byte. Indexes 0 to 15 are the printable
  // characters and 16 to 24 the control and high ones; the picks below rely on this split.
  const std::string alphabet = std::string("ABCxyz 0123.,:|-\r\n\b\a\t\x1b\x00\xb3\xdb", 25);
  auto text = [&] {
    std::string t;
    const int length = pick(0, 3) == 0 ? pick(0, 200) : pick(0, 24);
    for (int i = 0; i < length; ++i) {
      // Mostly printable, so that runs of every length come about.
      const bool control = pick(0, 9) == 0;
      t += control ? alphabet[static_cast<std::size_t>(pick(16, static_cast<int>(alphabet.size()) - 1))]
                   : alphabet[static_cast<std::size_t>(pick(0, 15))];
    }
    return t;
  };
  for (int walk = 0; walk < 40; ++walk) {
    Pair p;
    for (int step = 0; step < 400; ++step) {
      switch (pick(0, 13)) {
        case 0:
          // The ranges reach one past the screen on each side and may be inverted, so refused
          // windows are tried as well as accepted ones.
          p.SetWindow(pick(0, 81), pick(0, 26), pick(0, 81), pick(0, 26));
          break;
        case 1:
          p.PutCorners({static_cast<std::uint8_t>(pick(0, 90)), static_cast<std::uint8_t>(pick(0, 30)),
                        static_cast<std::uint8_t>(pick(0, 90)), static_cast<std::uint8_t>(pick(0, 30))});
          break;
        case 2:
          p.MoveCursor(pick(-1, 82), pick(-1, 27));
          break;
        case 3:
          p.Colours(pick(0, 40), pick(0, 9));
          break;
        case 4:
          p.Attribute(static_cast<std::uint8_t>(pick(0, 255)));
          break;
        case 5:
          p.ClearWindow();
          break;
        case 6:
          p.ClearToLineEnd();
          break;
        case 7:
          p.FillArea(pick(-3, 83), pick(-3, 28), pick(-3, 83), pick(-3, 28), pick(0, 15), pick(0, 7),
                     static_cast<char>(pick(33, 126)));
          break;
        case 8:
          p.Logging(pick(0, 1) == 1);
          break;
        case 9:
          p.Defer(pick(1, 20), pick(1, 3), pick(0, 31), text());
          break;
        case 10:
          p.Present();
          break;
        default:
          p.Out(text());
          break;
      }
      // Comparing makes the kit draw what is waiting, so doing it at every step would never leave
      // a drawing pending into the next operation.
      if (pick(0, 7) == 0) p.ExpectSame("walk " + std::to_string(walk) + ", step " + std::to_string(step));
      // After a first difference the two sides stay apart, and further steps would just repeat the
      // failure.
      if (::testing::Test::HasFailure()) return;
    }
    p.Present();
    p.ExpectSame("walk " + std::to_string(walk) + ", end");
  }
}

}  // namespace
}  // namespace merix::console
