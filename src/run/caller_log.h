// Caller-log entries: 62-character lines, CR LF, flushed as written and
// appended over a final Ctrl-Z of the BBS caller log.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "console/console_kit.h"
#include "platform/clock.h"
#include "run/run_context.h"
#include "support/resilient_files.h"
#include "support/text_file.h"

namespace merix::run {

// The clock's present as the caller log dates its lines.
ClockTexts ClockTextsNow(platform::Clock& clock);
// Opens the log at path through files (ending the run when it cannot, with
// the reason on kit) and writes its start line, dated start.
void OpenCallerLog(support::TextFile& log, support::ResilientFiles& files, console::ConsoleKit& kit,
                   const std::string& path, const ClockTexts& start);
// A line of the run, when CALLERLOG asks for the caller log.
void WriteCallerLogLine(RunContext& ctx, std::string_view text);
// The closing lines (the entries updated, the end dated by clock, a line
// of stars), then the close.
void CloseCallerLog(support::TextFile& log, platform::Clock& clock, std::uint32_t entriesUpdated);

}  // namespace merix::run
