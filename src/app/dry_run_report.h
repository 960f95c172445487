// The report at the end of a dry run: each file a real run would change,
// what would happen to it, and for a text file the lines that would change
// (a unified diff, or only their number).
#pragma once

#include <string>
#include <vector>

#include "platform/overlay_dos_files.h"

namespace merix::app {

enum class DryRunDetail { kDiff, kSummary };

// The report as UTF-8 text. The files' lines are shown as the plain log
// shows text: code page 437 as UTF-8 glyphs, without their CR, so that no
// control byte of a file (a bulletin's ESC) reaches a terminal or a mail.
std::string DryRunReport(const std::vector<platform::FileChange>& changes, DryRunDetail detail);

}  // namespace merix::app
