#include "console/strip_dialog.h"

#include <array>
#include <cstring>
#include <optional>
#include <string>

#include "console/screen_ops.h"
#include "support/delay.h"
#include "support/text.h"

namespace merix::console {

namespace {

// Per style: top-left, top fill, top-right, left side, right side,
// bottom-left, bottom fill, bottom-right (code page 437).
// In BoxStyle order.
constexpr std::array<std::array<char, 8>, 11> kBoxStyles = {{
    {'\x20', '\x20', '\x20', '\x20', '\x20', '\x20', '\x20', '\x20'},
    {'\xDA', '\xC4', '\xBF', '\xB3', '\xB3', '\xC0', '\xC4', '\xD9'},
    {'\xC9', '\xCD', '\xBB', '\xBA', '\xBA', '\xC8', '\xCD', '\xBC'},
    {'\xD5', '\xCD', '\xB8', '\xB3', '\xB3', '\xD4', '\xCD', '\xBE'},
    {'\xCC', '\xCD', '\xBB', '\xBA', '\xBA', '\xC8', '\xCD', '\xBC'},
    {'\xDB', '\xDB', '\xDB', '\xDB', '\xDB', '\xDB', '\xDB', '\xDB'},
    {'\xDB', '\xDF', '\xDB', '\xDB', '\xDB', '\xDB', '\xDC', '\xDB'},
    {'\xDE', '\xDF', '\xDD', '\xDE', '\xDD', '\xDE', '\xDC', '\xDD'},
    {'\xB0', '\xB0', '\xB0', '\xB0', '\xB0', '\xB0', '\xB0', '\xB0'},
    {'\xB1', '\xB1', '\xB1', '\xB1', '\xB1', '\xB1', '\xB1', '\xB1'},
    {'\xB2', '\xB2', '\xB2', '\xB2', '\xB2', '\xB2', '\xB2', '\xB2'},
}};

constexpr std::string_view kWarningLine =
    "Warning:  You are about to strip out the DOWNLOAD Count!";
constexpr std::string_view kQuestionLine =
    "Do you Wish to [C]ontinue, [W]ithout Stripping, [Q]uit ? ";

// A side of a box: each character followed by a backspace and a line feed,
// so the next one lands one row below in the same column.
std::string SideText(char ch, int rows) {
  std::string text;
  for (int i = 0; i < rows; ++i) {
    text += ch;
    text += "\b\n";
  }
  return text;
}

// How often a watched dialog looks for a key or an interrupt signal.
constexpr int kKeyPollMs = 50;

// The next key, or nothing when an interrupt signal (Ctrl-C, SIGTERM,
// SIGHUP) arrived, before or during the wait. The signal is left pending:
// the DIR phase then ends as on ESC before it opens a file. With a person
// watching the keyboard is polled; otherwise the read waits (the end of
// input reads as Q).
std::optional<int> NextKey(ConsoleKit& kit) {
  for (;;) {
    if (!kit.Interactive() || kit.KeyWaiting()) return kit.ReadKeyUnlessInterrupted();
    kit.PauseMs(kKeyPollMs);
  }
}

}  // namespace

void TakeSnapshot(ConsoleKit& kit, ScreenSnapshot& snapshot) {
  std::memcpy(snapshot.cells.data(), kit.ScreenMemory(), snapshot.cells.size());
  snapshot.attribute = kit.CurrentAttribute();
  snapshot.window = kit.Window();
  snapshot.cursorColumn = kit.CursorColumn();
  snapshot.cursorRow = kit.CursorRow();
}

void RestoreSnapshot(ConsoleKit& kit, const ScreenSnapshot& snapshot) {
  std::memcpy(kit.ScreenMemory(), snapshot.cells.data(), snapshot.cells.size());
  kit.CurrentAttribute() = snapshot.attribute;
  kit.Window() = snapshot.window;
  kit.MoveCursor(snapshot.cursorColumn, snapshot.cursorRow);
  kit.Present();
}

// Drawn for boxes 2 to 80 columns wide with at most 26 inner rows.
void DrawBox(ConsoleKit& kit, int x1, int y1, int x2, int y2, BoxStyle boxStyle) {
  const int style = static_cast<int>(boxStyle);
  if (style < 0 || style > 10) return;
  const auto& c = kBoxStyles[static_cast<std::size_t>(style)];
  const int w = x2 - x1 - 2;
  const std::size_t fill = w > 0 ? static_cast<std::size_t>(w) : 0;
  const int innerRows = y2 - y1 - 1;

  ScreenOnly guard(kit);
  kit.MoveCursor(x1, y1);
  kit.Out(c[0] + std::string(fill, c[1]) + c[2]);
  kit.MoveCursor(x1, y1 + 1);
  kit.Out(SideText(c[3], innerRows));
  kit.MoveCursor(x2 - 1, y1 + 1);
  kit.Out(SideText(c[4], innerRows));
  kit.MoveCursor(x1, y2);
  kit.Out(c[5] + std::string(fill, c[6]) + c[7]);
}

StripAnswer StripWarningDialog(ConsoleKit& kit) {
  ScreenSnapshot snapshot;
  TakeSnapshot(kit, snapshot);
  DrawBox(kit, 2, 4, 70, 7, BoxStyle::kBlockHalfEdges);

  for (int ms : {305, 305, 310}) {
    kit.ToneOn(1000);
    support::DelayMs(kit, ms);
    kit.ToneOff();
  }
  Chime(kit, 60);

  WriteAt(kit, 5, 5, kWarningLine, kYellow, kBlack);
  WriteAt(kit, 5, 6, kQuestionLine, kWhite, kBlack);
  // The question also reaches the plain log, where no screen shows it.
  if (kit.Logging()) {
    kit.Display().LogLine(kWarningLine);
    kit.Display().LogLine(kQuestionLine);
  }
  kit.Present();

  for (;;) {
    std::optional<int> key = NextKey(kit);
    if (key && *key == 0) {
      // An extended key: its second half is a scan code, not a letter
      // (0,81 is PgDn, whose code is the letter Q; 0,67 is F9, a C).
      if (kit.ReadKeyUnlessInterrupted()) continue;
      key.reset();
    }
    if (!key) {
      // Interrupted: nothing stripped, and the run ends at the next step.
      RestoreSnapshot(kit, snapshot);
      return StripAnswer::kWithoutStripping;
    }
    switch (support::UpcaseChar(static_cast<char>(*key))) {
      case 'C':
        RestoreSnapshot(kit, snapshot);
        return StripAnswer::kContinue;
      case 'W':
        RestoreSnapshot(kit, snapshot);
        return StripAnswer::kWithoutStripping;
      case 'Q':
        ShowCursor(kit);
        return StripAnswer::kQuit;
      default:
        break;
    }
  }
}

}  // namespace merix::console
