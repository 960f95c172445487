// The report at the end of a dry run: each file a real run would change,
// what would happen to it, and for a text file the lines that would change
// (a unified diff, or only their number).
#pragma once

#include <string>
#include <vector>

#include "platform/overlay_dos_files.h"

namespace merix {

enum class DryRunDetail { kDiff, kSummary };

// The report as text. utf8: the files' code page 437 text is shown as
// UTF-8 without the lines' CR (for a terminal); otherwise lines keep their
// bytes.
std::string DryRunReport(const std::vector<platform::FileChange>& changes, DryRunDetail detail,
                         bool utf8);

}  // namespace merix
