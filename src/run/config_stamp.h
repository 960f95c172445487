// The configuration file's date and time stamp records the last run: a run
// that annotated entries and ends normally stamps it with the present.
#pragma once

#include <cstdint>

namespace merix::run {
struct RunContext;

// Returns the DOS code of a failure, else 0.
std::uint16_t StampConfigFile(RunContext& ctx);

}  // namespace merix::run
