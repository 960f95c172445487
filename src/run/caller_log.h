// Caller-log entries: 62-character lines, CR LF, flushed as written and
// appended over a final Ctrl-Z of the BBS caller log.
#pragma once

#include <string_view>

namespace merix::run {
struct RunContext;

// startDateText (MM-DD-YY) and startTimeText ((HH:MM)) from the clock.
void BuildStartTexts(RunContext& ctx);
void OpenCallerLog(RunContext& ctx);
void WriteCallerLogLine(RunContext& ctx, std::string_view text);
void CloseCallerLog(RunContext& ctx);

}  // namespace merix::run
