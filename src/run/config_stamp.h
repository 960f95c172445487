// The configuration file's date and time stamp records the last run: a run
// that annotated entries and ends normally stamps it with the present.
#pragma once

#include <cstdint>
#include <string>

#include "platform/clock.h"
#include "support/resilient_files.h"

namespace merix::run {

// Stamps the file with the clock's present through the retrying layer:
// the file held open at held, else the one at configPath; returns the DOS
// code of a failure, else 0.
std::uint16_t StampConfigFile(support::ResilientFiles& files, platform::Clock& clock,
                              const std::string& configPath,
                              platform::Handle held = platform::kNoHandle);

}  // namespace merix::run
