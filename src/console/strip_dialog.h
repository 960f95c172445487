// The warning shown before download-count lines are stripped (/CLEAR), and
// the box drawing and whole-screen snapshot it uses.
#pragma once

#include <array>
#include <cstdint>

#include "console/console_kit.h"

namespace merix::console {

struct ScreenSnapshot {
  std::array<std::uint8_t, platform::kScreenBytes> cells{};
  std::uint8_t attribute = 0;
  WindowCorners window;
  int cursorColumn = 1;
  int cursorRow = 1;
};

void TakeSnapshot(ConsoleKit& kit, ScreenSnapshot& snapshot);
void RestoreSnapshot(ConsoleKit& kit, const ScreenSnapshot& snapshot);
// The line and block characters a box is drawn with.
enum class BoxStyle {
  kBlank,              // blanks
  kSingleLine,         // single lines
  kDoubleLine,         // double lines
  kDoubleHorizontal,   // double across, single down
  kDoubleOpenCorner,   // double lines, the top-left corner a left tee
  kSolidBlock,         // full blocks
  kBlockHalfEdges,     // full-block sides, half-block top and bottom
  kHalfBlock,          // half blocks
  kLightShade,
  kMediumShade,
  kDarkShade,
};

// Box over columns x1 .. x2 - 1 and rows y1 .. y2.
void DrawBox(ConsoleKit& kit, int x1, int y1, int x2, int y2, BoxStyle style);

enum class StripAnswer { kContinue, kWithoutStripping, kQuit };

// Alarm, two warning lines, then waits for C, W or Q (either case). After C
// or W the screen, attribute, window and cursor are those found at entry.
// Q returns at once with the normal cursor shown; the caller ends the run.
StripAnswer StripWarningDialog(ConsoleKit& kit);

}  // namespace merix::console
