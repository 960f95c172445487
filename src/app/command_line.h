// The command line: the configuration file and the DOS switches, which
// keep their DOS meaning, and the long options of the Linux program.
//
//   --dry-run[=diff|summary|full]  a whole run that changes no file; the
//                             end lists what a real run would change
//   --quiet                   nothing on standard output unless the run
//                             ends abnormally
//   --user=USER[:GROUP]       started as root: the board's work as USER
//   --help, -h, --version     anywhere before "--": the text, and no run; the
//                             first of them wins over any other argument
//   --                        every later argument is a file or a switch
//
// The run's long options may stand anywhere. Any other argument that starts with "-"
// and is not "-" alone is refused, before anything is read; an unknown
// "/X" is a DOS switch and is ignored, as batch files may pass one.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/dry_run_report.h"

namespace merix::app {

struct RunOptions {
  bool dryRun = false;
  DryRunDetail dryRunDetail = DryRunDetail::kDiff;
  bool quiet = false;
  std::string user;  // --user=USER[:GROUP]
};

struct CommandLine {
  enum class Action { kRun, kHelp, kVersion, kUsageError };
  Action action = Action::kRun;
  RunOptions options;
  std::vector<std::string> runArgs;  // the configuration file and the switches, in order
  std::string error;                 // kUsageError: what is wrong, one line
};

CommandLine ParseCommandLine(const std::vector<std::string>& args);

// kHelp or kVersion when the line asks for either before any "--"; the
// tools' command lines are asked too, before anything else is looked at.
std::optional<CommandLine::Action> InfoAsked(const std::vector<std::string>& args);

}  // namespace merix::app
