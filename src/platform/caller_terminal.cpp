/*
 * Builds a caller's coloured text by appending to the string passed in, keeping no state between
 * calls, and decides from the terminal and environment whether colour is wanted.
 */
#include "platform/caller_terminal.h"

#include <unistd.h>

#include "platform/cp437.h"
#include "platform/system.h"
#include "platform/terminal_codec.h"

namespace merix::platform {

void AppendCallerText(std::string& out, std::uint8_t attribute, std::string_view cp437,
                      bool colour, bool ice) {
  if (colour) out += SgrOf(attribute, true, ice);
  AppendCp437AsUtf8(out, cp437);
}

void AppendCallerLineEnd(std::string& out, bool colour) {
  // Reset before the newline, so a coloured background cannot run into the next line.
  if (colour) out += "\x1b[0m";
  out += '\n';
}

bool StdoutShowsColour(System& system) {
  const auto term = system.GetEnv("TERM");
  const auto noColor = system.GetEnv("NO_COLOR");
  return isatty(STDOUT_FILENO) && term.has_value() && !term->empty() && *term != "dumb" &&
         !(noColor.has_value() && !noColor->empty());
}

}  // namespace merix::platform
