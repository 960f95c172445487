// The program driver: start-up, command line, the phases in their order.
#pragma once

#include <string>
#include <vector>

#include "app/command_line.h"
#include "platform/clock.h"
#include "platform/display.h"
#include "platform/dos_files.h"
#include "platform/system.h"

namespace merix::app {

// The services a run uses; tests pass fakes.
struct Services {
  platform::DosFiles& files;
  platform::Clock& clock;
  platform::System& system;
  platform::Display& display;
};

// Runs the program on the configuration file and switches (the arguments
// after the program name less the long options) and returns the process
// exit code. A dry run reads through an overlay of the files and writes
// its report at the end; a quiet run shows its log only when it ends
// abnormally.
int RunProgram(Services services, const std::vector<std::string>& args,
               const RunOptions& options = {});

}  // namespace merix::app
