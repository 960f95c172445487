// A run context on a fresh temp directory, for the tests of the phases:
// real files through the POSIX file services wrapped so a test can make
// chosen operations fail, a recording display, a clock set by hand.
#pragma once

#include <string>
#include <string_view>

#include "console/console_kit.h"
#include "platform/dos_files_posix.h"
#include "run/run_context.h"
#include "testkit/fakes.h"
#include "testkit/faulty_dos_files.h"

namespace merix::testing {

struct RunRig {
  TempDir dir;
  FakeSystem system;
  FakeClock clock;
  FakeDisplay display;
  platform::PosixDosFiles posix{system};
  FaultyDosFiles files{posix};
  console::ConsoleKit kit{display, clock};
  run::RunContext ctx{files, clock, system, kit, 1};

  // The host path of a file below the temp directory.
  std::string Path(const std::string& relative) const { return dir.str() + "/" + relative; }
};

// The disk list's entry that gives a name its date: the first with exactly
// this name searched from the most recently added one backwards; nullptr
// when none has it.
inline const run::DiskFileEntry* LatestOnDisk(const run::DiskFileList& list,
                                              std::string_view name) {
  for (std::size_t i = list.size(); i-- > 0;) {
    if (list.InOrderFound(i).fileName.view() == name) return &list.InOrderFound(i);
  }
  return nullptr;
}

}  // namespace merix::testing
