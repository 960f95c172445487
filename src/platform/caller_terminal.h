// Text shown the way a caller's ANSI terminal shows the BBS's colour text:
// each run of characters in its attribute's SGR colours, code page 437 as
// UTF-8 glyphs (so no control byte reaches the terminal), and every line
// ended with the colours reset. Without colour, the glyphs alone.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace merix::platform {

class System;

// Appends `cp437` in the colours of `attribute` (when `colour`); `ice` makes
// a background of 8 to F bright instead of blinking.
void AppendCallerText(std::string& out, std::uint8_t attribute, std::string_view cp437,
                      bool colour, bool ice);
// Appends the end of a line (the colours reset first when `colour`).
void AppendCallerLineEnd(std::string& out, bool colour);

// Whether standard output is a terminal that is shown colours: a terminal,
// TERM set and not "dumb", and NO_COLOR unset or empty.
bool StdoutShowsColour(System& system);

}  // namespace merix::platform
