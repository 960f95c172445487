/*
 * Checks the parser through its public entry point, ParseCommandLine, with argument lists written
 * as literals. Accepted lines are compared field by field, and refused ones by their action and
 * exact error text, so a change of wording in the parser must be made here too. No files or other
 * set-up are needed, as the parser works on the strings alone.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

namespace merix::app {
namespace {

using Action = CommandLine::Action;

// The help and version rows expect default options and no run arguments even when a file stands
// first, because the parser returns before it gathers anything.
TEST(CommandLine, LongOptionsAnywhereDosSwitchesKept) {
  struct Case {
    const char* label;
    std::vector<std::string> args;
    Action action;
    bool dryRun;
    // Rows without a dry run expect kDiff as well, since that is the default of the field.
    DryRunDetail detail;
    bool quiet;
    std::vector<std::string> runArgs;
  } cases[] = {
      {"DOS only", {"C:\\CFG", "/new", "/XYZ"}, Action::kRun, false, DryRunDetail::kDiff, false,
       {"C:\\CFG", "/new", "/XYZ"}},
      {"after the file", {"C:\\CFG", "/DB", "--dry-run", "--quiet"}, Action::kRun, true,
       DryRunDetail::kDiff, true, {"C:\\CFG", "/DB"}},
      {"before the file", {"--dry-run=summary", "C:\\CFG"}, Action::kRun, true,
       DryRunDetail::kSummary, false, {"C:\\CFG"}},
      {"diff named", {"C:\\CFG", "--dry-run=diff"}, Action::kRun, true, DryRunDetail::kDiff, false,
       {"C:\\CFG"}},
      {"full", {"C:\\CFG", "--dry-run=full"}, Action::kRun, true, DryRunDetail::kFull, false,
       {"C:\\CFG"}},
      {"after --, a file", {"--", "--quiet", "-"}, Action::kRun, false, DryRunDetail::kDiff, false,
       {"--quiet", "-"}},
      {"lone dash is a file", {"-"}, Action::kRun, false, DryRunDetail::kDiff, false, {"-"}},
      {"nothing", {}, Action::kRun, false, DryRunDetail::kDiff, false, {}},
      {"-h", {"-h"}, Action::kHelp, false, DryRunDetail::kDiff, false, {}},
      {"--help after the file", {"C:\\CFG", "/NEW", "--help"}, Action::kHelp, false,
       DryRunDetail::kDiff, false, {}},
      {"the first of them wins", {"C:\\CFG", "--version", "-h"}, Action::kVersion, false,
       DryRunDetail::kDiff, false, {}},
      {"--version over a bad option", {"--bogus", "--version"}, Action::kVersion, false,
       DryRunDetail::kDiff, false, {}},
      {"after --, --help is a file", {"--", "--help"}, Action::kRun, false, DryRunDetail::kDiff,
       false, {"--help"}},
  };
  for (const Case& c : cases) {
    // Names the row in a failure message; the checks below do not stop at a mismatch, so one row
    // can report several fields.
    SCOPED_TRACE(c.label);
    CommandLine line = ParseCommandLine(c.args);
    EXPECT_EQ(line.action, c.action);
    EXPECT_EQ(line.options.dryRun, c.dryRun);
    EXPECT_EQ(line.options.dryRunDetail, c.detail);
    EXPECT_EQ(line.options.quiet, c.quiet);
    EXPECT_EQ(line.runArgs, c.runArgs);
  }
}

TEST(CommandLine, UserTakesItsValueAnywhere) {
  CommandLine line = ParseCommandLine({"--user=bbs:bbs", "C:\\CFG", "/NEW"});
  EXPECT_EQ(line.action, Action::kRun);
  EXPECT_EQ(line.options.user, "bbs:bbs");
  // The outer parentheses are needed: without them the macro would split its arguments at the
  // comma inside the braces.
  EXPECT_EQ(line.runArgs, (std::vector<std::string>{"C:\\CFG", "/NEW"}));
}

// The messages quote different parts: an unknown option appears whole, as in "--colour=no", while
// one that takes no value is cut at the "=". The two "--user" rows cover a missing value and an
// empty one, which give the same text.
TEST(CommandLine, RefusesWhatItDoesNotKnowWithAClearMessage) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"C:\\CFG", "--dryrun"}, "unknown option '--dryrun'; did you mean '--dry-run'?"},
      {{"C:\\CFG", "--quite"}, "unknown option '--quite'; did you mean '--quiet'?"},
      {{"C:\\CFG", "--colour=no"}, "unknown option '--colour=no'"},
      {{"-x", "C:\\CFG"}, "unknown option '-x'"},
      {{"C:\\CFG", "--quiet=yes"}, "option '--quiet' takes no value"},
      {{"C:\\CFG", "--dry-run=all"}, "option '--dry-run' takes 'diff', 'summary' or 'full', not 'all'"},
      {{"C:\\CFG", "--user"}, "option '--user' needs a value (--user=USER[:GROUP])"},
      {{"C:\\CFG", "--user="}, "option '--user' needs a value (--user=USER[:GROUP])"},
  };
  for (const Case& c : cases) {
    // The last argument serves as the label, so a row must hold at least one; for the "-x" row it
    // shows the file, not the option.
    SCOPED_TRACE(c.args.back());
    CommandLine line = ParseCommandLine(c.args);
    EXPECT_EQ(line.action, Action::kUsageError);
    EXPECT_EQ(line.error, c.error);
  }
}

}  // namespace
}  // namespace merix::app
