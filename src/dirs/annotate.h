// The DIR phase for one conference: every DIR file of the DirTable is copied
// to its ".$$$" temp file with annotation lines inserted or replaced under
// the entries found in the work database, then put in place whole.
#pragma once

namespace merix {
struct RunContext;
}

namespace merix::dirs {

void AnnotateConference(RunContext& ctx);

}  // namespace merix::dirs
