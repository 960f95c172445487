// The DIR phase for one conference: every DIR file of the DirTable is copied
// to its ".$$$" temp file with annotation lines inserted or replaced under
// the entries found in the work database, then put in place whole.
#pragma once

#include <string_view>

#include "console/console_kit.h"
#include "support/counted_string.h"

namespace merix::run {
struct RunContext;
}

namespace merix::dirs {

void AnnotateConference(run::RunContext& ctx);

// The ESC abort before the next DIR file: "Program Aborted!", then the run
// ends with kAbortBetweenDirFiles.
[[noreturn]] void AbortBetweenFiles(console::ConsoleKit& kit);

// Whether a line beginning with c ends the header of a DIR file: "!", "#",
// "$", "&", "(", ")", "*", the digits, the capitals A to Z and "^".
bool IsEntryStartChar(char c);

// The file name an entry's first line stands for: its first 12 characters,
// cut three characters after the first dot, blanks trimmed from both ends.
support::CountedString<12> EntryKeyOf(std::string_view firstLine);

}  // namespace merix::dirs
