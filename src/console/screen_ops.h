// Screen operations several screens share: the banner on row 25, direct
// coloured writes into screen memory, the cursor shape, numbers with
// thousands separators and the four-tone chime.
#pragma once

#include <string>
#include <string_view>

#include "console/console_kit.h"
#include "support/counted_string.h"

namespace merix::console {

// Clears the active window, draws the banner on row 25 in white on blue,
// background black, cursor to column 1, row 1.
void ShowBanner(ConsoleKit& kit);
// Straight into screen memory from (column, row); runs on into the next row.
void WriteAt(ConsoleKit& kit, int column, int row, std::string_view text, int foreground,
             int background);
void HideCursor(ConsoleKit& kit);
void ShowCursor(ConsoleKit& kit);
// FormatThousands(10240, 7, 0) gives " 10,240"; (9999, 4, 0) gives "9,999".
support::Text255 FormatThousands(double value, int width, int decimals);
void Chime(ConsoleKit& kit, int millisecondsPerTone);

}  // namespace merix::console
