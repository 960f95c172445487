// The program driver: start-up, command line, the phases in their order.
#pragma once

#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/display.h"
#include "platform/dos_files.h"
#include "platform/system.h"

namespace merix {

// The services a run uses; tests pass fakes.
struct Services {
  platform::DosFiles& files;
  platform::Clock& clock;
  platform::System& system;
  platform::Display& display;
};

// Runs the program on the arguments after the program name and returns the
// process exit code.
int RunProgram(Services services, const std::vector<std::string>& args);

}  // namespace merix
