// The end of a run, which only the driver carries out: once a run has ended
// (its last phase done, or an end thrown from within as support::RunEnded)
// and the phases have unwound, FinishRun puts the screen back and closes
// the run.
//
// Code 0 stamps the configuration file (when entries were annotated),
// restores the screen, shows "Program Completed Normally", closes the caller
// log and the work database (erasing it under /CLEAR); any other code
// restores the screen and shows "Program Ended abnormally... Error code N
// returned.". A code-0 end of a run that left DIR files as they were
// (filesLeftBusy) names them instead of "Program Completed Normally", does
// not stamp the configuration file, and ends with 75; so does one that left
// read-only DIR files (filesLeftReadOnly). A run whose extra outputs failed
// (extraOutputsFailed) names them and ends with 92.
#pragma once

#include <cstdint>

#include "run/run_context.h"

namespace merix::app {

// Returns the exit code; a stamp that failed raises the run-time error
// report instead, after the caller log and the work database are closed.
std::uint16_t FinishRun(run::RunContext& ctx, std::uint16_t code);

}  // namespace merix::app
