// The two informational arguments: --help and --version.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace merix {

// When the first argument is --help or --version, prints the text and
// returns the exit code 0; otherwise nothing.
std::optional<int> PrintInfoIfAsked(const std::vector<std::string>& args, std::ostream& out);

}  // namespace merix
