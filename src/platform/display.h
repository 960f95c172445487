// Display: where the virtual 80 x 25 screen is shown and keys come from.
//
// Two host implementations exist (terminal_display.cpp): on a terminal the
// screen is drawn on the alternate screen as frames, code page 437 rendered
// as UTF-8; without one, nothing but a readable log of the console's text
// output is written. Tests use a recording fake.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace merix::platform {

inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenRows = 25;
inline constexpr int kScreenBytes = kScreenColumns * kScreenRows * 2;

// What Display::ReadKey gives when an interrupt signal ended its wait.
inline constexpr int kNoKey = -1;

class Display {
 public:
  virtual ~Display() = default;

  // True when a person watches the screen (pauses and tones matter).
  virtual bool Interactive() const = 0;

  // Offers the current screen: character, attribute per cell, row by row.
  // The display may skip it to keep a bounded frame rate unless `force`;
  // whatever it shows is exactly a screen it was offered.
  virtual void Present(const std::uint8_t* cells, int cursorColumn, int cursorRow,
                       bool cursorVisible, bool force) = 0;

  // Whether a Present now would be shown (the frame interval has passed).
  virtual bool FrameDue() { return true; }

  // One line of the console's text output (code page 437, no line end).
  // Written to standard output when there is no terminal, or once the
  // display has returned to the shell; dropped while a terminal shows the
  // screen.
  virtual void LogLine(std::string_view cp437) = 0;

  // A line of an error message, or of the end of an abnormal run: written to
  // standard error where LogLine writes to standard output.
  virtual void LogErrorLine(std::string_view cp437) { LogLine(cp437); }

  // Takes the terminal over for the full-screen display (the program's
  // screen set-up). Before it, nothing is drawn and console text reaches the
  // shell as log lines.
  virtual void EnterFullScreen() {}

  // Leaves the full-screen display: the shell's screen comes back and the
  // terminal's modes are restored. Later LogLine text appears after it.
  virtual void ReturnToShell() = 0;

  // After an abnormal end, the text the program's screen showed last (lines
  // of code page 437): a terminal shows it again after the shell's screen
  // came back, where the reason of the end stays in sight. It is the end
  // text of the run, an error's: standard error.
  virtual void ShowLastText(const std::deque<std::string>& lines) {
    if (!Interactive()) return;
    for (const std::string& line : lines) LogErrorLine(line);
  }

  virtual bool KeyWaiting() = 0;
  // A key's character; an extended key gives 0, then its code on the next
  // call. Without any further input it gives 'Q'. An interrupt signal
  // (signals.h) that is pending, or arrives while it waits, ends the wait
  // with kNoKey and stays pending for the caller.
  virtual int ReadKey() = 0;

  virtual void Bell() = 0;
};

}  // namespace merix::platform
