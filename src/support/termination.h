// How a run stops. EndRun (run/end_run.h) throws RunEnded with the exit
// code; a failing file operation without a message of its own throws
// RuntimeErrorExit, which the driver turns into the run-time error box.
// Both are caught only by the driver (app/driver.cpp), which carries out
// the end of the run once the phases have unwound and returns the exit
// code to main(). Unit tests catch them to check the code.
#pragma once

#include <cstdint>
#include <string>

namespace merix::support {

struct RunEnded {
  std::uint16_t code;
};

struct RuntimeErrorExit {
  std::uint16_t number;  // DOS or run-time error number: the exit code
  std::string location;  // what failed, e.g. "WRITE C:\PCB\DIR1.$$$"
};

[[noreturn]] inline void RaiseRuntimeError(std::uint16_t number, std::string location) {
  throw RuntimeErrorExit{number, std::move(location)};
}

}  // namespace merix::support
