#include <iostream>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/driver.h"
#include "app/info.h"
#include "app/tools.h"
#include "platform/clock.h"
#include "platform/dos_files_posix.h"
#include "platform/file_trust.h"
#include "platform/host_display.h"
#include "platform/system.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (auto code = merix::app::PrintInfoIfAsked(args, std::cout)) return *code;
  merix::platform::System& system = merix::platform::HostSystem();
  merix::platform::Clock& clock = merix::platform::SystemClock();
  merix::platform::PosixDosFiles files(system);
  // Started as root, the tools and the run walk the board's paths without
  // leaving it.
  files.KeepToTheBoard(merix::platform::RunningAsRoot());
  if (auto code = merix::app::RunToolIfAsked(args, files, system, std::cout, std::cerr))
    return *code;
  // A run: its command line is checked whole before any file is read.
  const merix::app::CommandLine line = merix::app::ParseCommandLine(args);
  if (line.action != merix::app::CommandLine::Action::kRun) {
    return merix::app::AnswerCommandLine(line, std::cout, std::cerr);
  }
  auto display = merix::platform::MakeHostDisplay(system, clock);
  return merix::app::RunProgram({files, clock, system, *display}, line.runArgs, line.options);
}
