// The two informational arguments: --help and --version.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/command_line.h"

namespace merix::app {

// Answers a command line that asks for no run: the help or version text on
// out and 0, or the usage error on err and 64.
int AnswerCommandLine(const CommandLine& line, std::ostream& out, std::ostream& err);

// When the line asks for --help or --version anywhere (InfoAsked), prints
// the text and returns the exit code 0; otherwise nothing.
std::optional<int> PrintInfoIfAsked(const std::vector<std::string>& args, std::ostream& out);

}  // namespace merix::app
