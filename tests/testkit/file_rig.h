// Resilient file access on a fresh temp directory, for the tests of the file
// layer: real files through the POSIX file services wrapped so a test can
// make chosen operations fail, the console on a recording display, and a
// clock set by hand (the three-second report pauses cost no time).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "console/console_kit.h"
#include "platform/dos_files_posix.h"
#include "support/resilient_files.h"
#include "testkit/fakes.h"
#include "testkit/faulty_dos_files.h"

namespace merix::testing {

struct FileRig {
  explicit FileRig(std::int16_t retryCount) : files{faulty, kit, clock, retryCount} {}

  // The host path of a file below the temp directory.
  std::string Path(const std::string& relative) const { return dir.str() + "/" + relative; }
  // Another layer over the same services, display and clock, that tries
  // each call retryCount times.
  support::ResilientFiles Retrying(std::int16_t retryCount) {
    return support::ResilientFiles(faulty, kit, clock, retryCount);
  }
  // The DOS failure reports the console logged.
  std::vector<std::string> Reports() const { return display.LinesStartingWith(" DOS error ["); }

  TempDir dir;
  FakeSystem system;
  platform::PosixDosFiles posix{system};
  FaultyDosFiles faulty{posix};
  FakeDisplay display;
  FakeClock clock;
  console::ConsoleKit kit{display, clock};
  support::ResilientFiles files;
};

}  // namespace merix::testing
