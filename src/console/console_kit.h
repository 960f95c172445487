// ConsoleKit: the text-mode console on a virtual 80 x 25 screen.
//
// The screen memory is 4000 bytes, character then attribute per cell, row by
// row; it is the truth of what is shown. Coordinates are 1-based (column x,
// row y); window-relative where the operation says so. An attribute holds the
// foreground in bits 0-3, the background in bits 4-6 and blink in bit 7.
//
// What the kit writes reaches the Display as frames (Present); the text that
// goes through Out() also forms the plain log of the run, line by line,
// unless a ScreenOnly guard is active (per-entry redraws are screen only).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "console/colours.h"
#include "platform/display.h"
#include "support/report_screen.h"

namespace merix::console {

// Window corners as the kit keeps them: 0-based column and row bytes.
struct WindowCorners {
  std::uint8_t x1 = 0;
  std::uint8_t y1 = 0;
  std::uint8_t x2 = 79;
  std::uint8_t y2 = 24;
};

// A framed window's description (MakeFramedWindow).
struct FramedWindow {
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // absolute, frame included
  bool framed = true;
  bool clear = true;
  bool saveUnder = true;
  std::uint8_t windowAttr = 0x07;
  std::uint8_t frameAttr = 0x07;
  std::uint8_t titleAttr = 0x07;
  std::string title;
  std::vector<std::uint8_t> under;  // cells saved by ShowFramedWindow
  bool made = false;
};

class ConsoleKit;

// A screen-only drawing that may wait until the screen is next looked at or
// shown (see ConsoleKit::Defer). It draws the state its owner holds at the
// moment it is drawn.
class DeferredDrawing {
 public:
  virtual void Draw(ConsoleKit& kit) = 0;

 protected:
  ~DeferredDrawing() = default;
};

class ConsoleKit final : public support::ReportScreen {
 public:
  ConsoleKit(platform::Display& display, platform::Clock& clock);

  // Screen memory: 4000 bytes.
  std::uint8_t* ScreenMemory() {
    DrawDeferred();
    return screen_.data();
  }
  const std::uint8_t* ScreenMemory() const {
    const_cast<ConsoleKit*>(this)->DrawDeferred();
    return screen_.data();
  }

  // Windows and cursor.
  void SetWindow(int x1, int y1, int x2, int y2);
  WindowCorners& Window() {
    DrawDeferred();
    return window_;
  }
  void ClearWindow();
  void ClearToLineEnd();
  void MoveCursor(int x, int y);  // window-relative; outside the window: ignored
  int CursorColumn() const;       // window-relative, 1-based
  int CursorRow() const;
  void SetCursorVisible(bool visible);  // HideCursor / ShowCursor shape

  // Colours.
  // 0-15, and 16 or more for the same colours blinking.
  void SetForeground(int colour) {
    DrawDeferred();
    const int c = colour & 0xFF;
    auto low = static_cast<std::uint8_t>(c & 0x0F);
    if (c >= 16) low = static_cast<std::uint8_t>(low | 0x80);  // blink on
    attribute_ = static_cast<std::uint8_t>((attribute_ & 0x70) | low);
  }
  void SetBackground(int colour) {
    DrawDeferred();
    attribute_ = static_cast<std::uint8_t>((attribute_ & 0x8F) | ((colour & 7) << 4));
  }
  std::uint8_t& CurrentAttribute() {
    DrawDeferred();
    return attribute_;
  }

  // Console text output: CR, LF (scrolls the window at its bottom), BS, BEL;
  // wraps at the window's right edge.
  void Out(std::string_view text) override;
  // Text read from a file (a path, a listing's line, a title): every byte,
  // CR, LF, BS and BEL too, is one character cell, shown as code page 437
  // draws it; it never moves the cursor but by its width, ends no log line
  // and rings no bell.
  void OutLiteral(std::string_view text) override;
  // Direct write at a window-relative place; cursor unchanged.
  void WriteAtAttr(std::string_view text, int row, int column, std::uint8_t attribute);
  // Absolute rectangle filled with ch in attribute bg * 16 + fg.
  void FillArea(int x1, int y1, int x2, int y2, int fg, int bg, char ch);

  // Absolute regions; SaveRegion fills buffer (allocating it), false when
  // memory is short. RestoreRegion with release empties the buffer.
  bool SaveRegion(int x1, int y1, int x2, int y2, std::vector<std::uint8_t>& buffer);
  void RestoreRegion(int x1, int y1, int x2, int y2, bool release,
                     std::vector<std::uint8_t>& buffer);
  // The whole screen and the cursor as the run found them: saved before
  // the run takes the terminal over, put back once at its end (nothing is
  // put back when there was no memory to save them).
  void SaveStartScreen();
  void RestoreStartScreen();

  bool MakeFramedWindow(FramedWindow& window, int x1, int y1, int x2, int y2, bool framed,
                        bool clear, bool saveUnder, std::uint8_t windowAttr,
                        std::uint8_t frameAttr, std::uint8_t titleAttr, std::string_view title);
  void ShowFramedWindow(FramedWindow& window);
  void DisposeFramedWindow(FramedWindow& window);

  // Keyboard. All present the screen first. A pending interrupt signal
  // (Ctrl-C, SIGTERM, SIGHUP) reads as ESC, and is taken.
  bool KeyWaiting();
  int ReadKeyChar();
  // Waits for a key as ReadKeyChar does, but gives nothing when an interrupt
  // signal is pending or arrives meanwhile; the signal stays pending.
  std::optional<int> ReadKeyUnlessInterrupted();

  // Speaker and pauses. Without a person watching (Display::Interactive
  // false) tones are silent and PauseMs returns at once.
  void ToneOn(int hertz);
  void ToneOff();
  void PauseMs(int milliseconds) override;
  // Error text (see ReportScreen); a line that Out() has begun is ended first.
  void SetErrorText(bool on) override;

  // Offers the screen to the display (a frame at most every few ms unless
  // forced).
  void Present(bool force = false) override;
  // Takes the terminal over for the full-screen display.
  void EnterFullScreen() {
    DrawDeferred();
    fullScreen_ = true;
    display_.EnterFullScreen();
    Present(true);
  }
  // Leaves the full-screen display; later Out() text goes to the shell.
  // With repeatLastText (an abnormal end), the last lines of text written
  // since the screen was last cleared, at most kRecentLogLines, are written
  // to the shell again when a terminal showed them only on the screen.
  void ReturnToShell(bool repeatLastText = false);
  static constexpr std::size_t kRecentLogLines = 12;
  bool Interactive() const { return display_.Interactive(); }
  platform::Display& Display() { return display_; }
  platform::Clock& Clock() { return clock_; }

  // Leaves a screen-only drawing for later: it is drawn before anything
  // else looks at or changes the screen, the cursor, the window or the
  // attribute, and before a frame is shown, so what anyone sees is exactly
  // what drawing it at once would have given. A key poll that shows no
  // frame does not draw it: the per-line and per-entry screens of the long
  // phases cost a drawing per frame, not per line. Deferring another
  // drawing first draws the pending one.
  void Defer(DeferredDrawing* drawing);
  void DrawDeferred() {
    if (deferred_ != nullptr) DrawDeferredNow();
  }
  // Draws `drawing` now when it is the one waiting (its owner is going).
  void Withdraw(DeferredDrawing* drawing) {
    if (deferred_ == drawing) DrawDeferredNow();
  }

  // A line for the log alone (the screen shows nothing of it); a line that
  // Out() has begun is ended first.
  void LogOnly(std::string_view cp437);

  // Whether Out() text joins the log (see ScreenOnly).
  void SetLogging(bool on);
  bool Logging() const { return logging_; }

 private:
  // The active window as 0-based absolute bounds, cut to the screen.
  struct Bounds {
    int x1, y1, x2, y2;
    int Width() const { return x2 - x1 + 1; }
    int Height() const { return y2 - y1 + 1; }
  };
  // The corners can be written directly (a snapshot puts them back), so
  // they are cut to the screen here.
  static Bounds BoundsOf(const WindowCorners& w) {
    Bounds b{w.x1, w.y1, w.x2, w.y2};
    b.x2 = std::min(b.x2, platform::kScreenColumns - 1);
    b.y2 = std::min(b.y2, platform::kScreenRows - 1);
    b.x1 = std::min(b.x1, b.x2);
    b.y1 = std::min(b.y1, b.y2);
    return b;
  }

  std::uint8_t* Cell(int absColumn, int absRow) {
    return screen_.data() + (absRow * platform::kScreenColumns + absColumn) * 2;
  }
  void PutCell(int absColumn, int absRow, std::uint8_t ch, std::uint8_t attr);
  // Text without control characters at the cursor, wrapping at the window's
  // right edge.
  void OutRun(const char* from, const char* to, Bounds b);
  void LineFeed(Bounds b);
  void FlushLogLine();
  void EmitLogLine(std::string_view line);
  void DrawDeferredNow();

  platform::Display& display_;
  platform::Clock& clock_;
  std::array<std::uint8_t, platform::kScreenBytes> screen_{};
  bool startScreenSaved_ = false;
  std::vector<std::uint8_t> startScreen_;
  int startCursorColumn_ = 1;
  int startCursorRow_ = 1;
  WindowCorners window_;
  int cursorX_ = 0;  // absolute, 0-based
  int cursorY_ = 0;
  bool cursorVisible_ = true;
  std::uint8_t attribute_ = 0x07;
  bool logging_ = true;
  bool errorText_ = false;
  std::string logLine_;
  int toneHertz_ = 0;
  bool logLineBroken_ = false;  // the pending log line was handed over before its LF
  DeferredDrawing* deferred_ = nullptr;
  bool fullScreen_ = false;
  std::deque<std::string> recentLog_;
};

// While alive, the console's text output is drawn but not logged.
class ScreenOnly {
 public:
  explicit ScreenOnly(ConsoleKit& kit) : kit_(kit), was_(kit.Logging()) { kit.SetLogging(false); }
  ~ScreenOnly() { kit_.SetLogging(was_); }
  ScreenOnly(const ScreenOnly&) = delete;
  ScreenOnly& operator=(const ScreenOnly&) = delete;

 private:
  ConsoleKit& kit_;
  bool was_;
};

}  // namespace merix::console
