// Caller-log entries: 62-character lines, CR LF, flushed as written and
// appended over a final Ctrl-Z of the BBS caller log.
#pragma once

#include <string_view>

#include "platform/clock.h"
#include "run/run_context.h"

namespace merix::run {

// The clock's present as the caller log dates its lines.
ClockTexts ClockTextsNow(platform::Clock& clock);
// Opens the log (ending the run when it cannot) and writes its start line,
// dated ctx.start.
void OpenCallerLog(RunContext& ctx);
void WriteCallerLogLine(RunContext& ctx, std::string_view text);
void CloseCallerLog(RunContext& ctx);

}  // namespace merix::run
