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
// output (BEL, five lines of 60 columns).
void ShowRuntimeErrorBox(ReportScreen& screen, std::uint16_t number,
                         std::string_view location);

}  // namespace merix::support
