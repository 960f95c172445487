// Error texts: one table turning a DOS error, an I/O result or a run-time
// error number into a readable line, and the shaded run-time error box.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "support/report_screen.h"

namespace merix::support {

// Class word, " ERROR: " and the message, e.g. "DOS ERROR: File not found".
std::string ErrorText(std::int16_t code);

// Writes the box for run-time error `number` through the console's text
// output (BEL, five lines of 60 columns; the location's line is longer, as
// long as the location needs, but never wider than the screen: a long
// location is shortened in its middle, see BoxLocation).
void ShowRuntimeErrorBox(ReportScreen& screen, std::uint16_t number,
                         std::string_view location);

// The location as the box shows it: whole when its line fits in 79 columns,
// else its start and end with "..." between.
std::string BoxLocation(std::string_view location);

}  // namespace merix::support
