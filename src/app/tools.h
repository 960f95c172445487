// The tools that stand in the place of the configuration file and do another
// job than a run:
//   --show FILE [--ice]             a file in @X colour codes, as a caller sees it
//   --html FILE [--ice] [-o OUT]    the same as an HTML page (standard output
//                                   without -o, or with -o -)
//   --show-db FILE [--format=F]     the work database as a table (F: table),
//                                   or as data (F: json, csv)
// FILE and OUT are DOS paths like every path of a run. Started as root, a
// tool keeps the walk of a drive path beneath the mapped drives and does its
// work as the board's user (--user=USER[:GROUP], else the owner of FILE's
// directory when not root), as a run does. Exit code 0; 64 for a command
// line the tool does not take; 80 when the board's user cannot be had; 90
// for an OUT that is no regular file; the DOS error code when FILE cannot
// be read or OUT cannot be written (5 also for a link off the board).
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/dos_files.h"
#include "platform/system.h"

namespace merix::app {

// Runs the tool when the first argument names one and returns its exit
// code; otherwise nothing.
std::optional<int> RunToolIfAsked(const std::vector<std::string>& args,
                                  platform::DosFiles& files, platform::System& system,
                                  std::ostream& out, std::ostream& err);

}  // namespace merix::app
