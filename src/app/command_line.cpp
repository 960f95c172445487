/*
 * Turns the argument vector into one CommandLine: a run with its options and arguments, a request
 * for information, or a usage error with its text. A first pass looks for help or version, so a
 * bad option elsewhere cannot hide that request. Only then does the loop check the arguments
 * against the option table, and it stops at the first error.
 */
#include "app/command_line.h"

#include <algorithm>
#include <string_view>

namespace merix::app {

namespace {

// The parser's general checks act on kNone and kRequired; a kOptional value is judged in the
// option's own branch.
enum class Value { kNone, kOptional, kRequired };

struct LongOption {
  std::string_view name;
  Value value;
};

constexpr LongOption kLongOptions[] = {
    {"--dry-run", Value::kOptional},
    {"--quiet", Value::kNone},
    {"--user", Value::kRequired},
    {"--help", Value::kNone},
    {"--version", Value::kNone},
};

// Edits (insert, delete, replace a character) from a to b.
std::size_t Distance(std::string_view a, std::string_view b) {
  // Only one row of the edit table is kept: before step i, row[j] is the cost of turning the first
  // i - 1 characters of a into the first j of b.
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      // Saved before row[j] is overwritten, because the next column needs the old value as its
      // diagonal.
      std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::string Unknown(std::string_view arg) {
  std::string text = "unknown option '" + std::string(arg) + "'";
  std::string_view name = arg.substr(0, arg.find('='));
  const LongOption* nearest = nullptr;
  // At most two edits pass: "--quite" is two replacements from "--quiet" and gets the hint. On a
  // tie the earlier table entry stays.
  std::size_t best = 3;  // suggest only a near miss
  for (const LongOption& option : kLongOptions) {
    std::size_t d = Distance(name, option.name);
    if (d < best) best = d, nearest = &option;
  }
  if (nearest != nullptr) text += "; did you mean '" + std::string(nearest->name) + "'?";
  return text;
}

// Starts from a fresh CommandLine, so whatever was gathered before the error is dropped.
CommandLine UsageError(std::string error) {
  CommandLine line;
  line.action = CommandLine::Action::kUsageError;
  line.error = std::move(error);
  return line;
}

}  // namespace

// Compares whole arguments: "--help=x" is not matched here, and the parser then refuses it as an
// option that takes no value.
std::optional<CommandLine::Action> InfoAsked(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg == "--") break;
    if (arg == "--help" || arg == "-h") return CommandLine::Action::kHelp;
    if (arg == "--version") return CommandLine::Action::kVersion;
  }
  return std::nullopt;
}

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine line;
  if (auto info = InfoAsked(args)) {
    line.action = *info;
    return line;
  }
  bool optionsEnded = false;
  for (const std::string& arg : args) {
    // The size test keeps "-" and an empty argument as run arguments.
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      line.runArgs.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    const std::string_view name = std::string_view(arg).substr(0, arg.find('='));
    const bool hasValue = arg.find('=') != std::string::npos;
    const std::string_view value = hasValue ? std::string_view(arg).substr(arg.find('=') + 1) : "";
    const std::string_view longName = arg == "-h" ? "--help" : name;
    auto option = std::find_if(std::begin(kLongOptions), std::end(kLongOptions),
                               [&](const LongOption& o) { return o.name == longName; });
    if (option == std::end(kLongOptions)) return UsageError(Unknown(arg));
    if (hasValue && option->value == Value::kNone) {
      return UsageError("option '" + std::string(name) + "' takes no value");
    }
    if (option->value == Value::kRequired && (!hasValue || value.empty())) {
      return UsageError("option '" + std::string(name) + "' needs a value (" +
                        std::string(name) + "=USER[:GROUP])");
    }
    if (longName == "--user") {
      line.options.user = std::string(value);
    } else if (longName == "--quiet") {
      line.options.quiet = true;
    } else if (longName == "--dry-run") {
      line.options.dryRun = true;
      // "--dry-run=" has a value, though an empty one, so it is refused and not taken as diff. A
      // repeat overwrites the detail: "--dry-run=full --dry-run" ends as diff.
      if (!hasValue || value == "diff") {
        line.options.dryRunDetail = DryRunDetail::kDiff;
      } else if (value == "summary") {
        line.options.dryRunDetail = DryRunDetail::kSummary;
      } else if (value == "full") {
        line.options.dryRunDetail = DryRunDetail::kFull;
      } else {
        return UsageError("option '--dry-run' takes 'diff', 'summary' or 'full', not '" +
                          std::string(value) + "'");
      }
    }
  }
  return line;
}

}  // namespace merix::app
