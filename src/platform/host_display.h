// The host's display: a terminal when standard output is one (and TERM is
// not "dumb"), else the plain log on standard output. Keys come from the
// terminal, or from standard input when it is not a terminal.
#pragma once

#include <memory>
#include <string_view>

#include "platform/clock.h"
#include "platform/display.h"
#include "platform/system.h"

namespace merix::platform {

std::unique_ptr<Display> MakeHostDisplay(System& system, Clock& clock);

// Writes bytes to standard output or standard error as they are, whole.
void WriteStandardOutput(std::string_view bytes);
void WriteStandardError(std::string_view bytes);

}  // namespace merix::platform
