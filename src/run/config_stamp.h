// The configuration file's date and time stamp records the last run: a run
// that annotated entries and ends normally stamps it with the present.
#pragma once

namespace merix {
struct RunContext;

void StampConfigFile(RunContext& ctx);

}  // namespace merix
