// The report at the end of a dry run: each file a real run would change (and
// each it would write again with the bytes it holds, as unchanged), in
// the order the run first named it, by the DOS path the run used (the
// drives' host directories once at the top), what would happen to it, and
// for a text file the lines that would change: a unified diff (removed
// lines before added ones in each hunk, headers "--- a/PATH" and
// "+++ b/PATH" with the host path beside the first), or only their number.
// Without kFull, the bulletin (and any file with more than
// kMostLinesShown changed lines) is one line instead of its diff. No line
// of the list is wider than 79 columns unless a path alone is.
#pragma once

#include <string>
#include <vector>

#include "platform/overlay_dos_files.h"

namespace merix::app {

enum class DryRunDetail { kDiff, kSummary, kFull };

inline constexpr std::size_t kMostLinesShown = 300;

// The report as UTF-8 text. The files' lines are shown as the plain log
// shows text: code page 437 as UTF-8 glyphs, without their CR, so that no
// control byte of a file (a bulletin's ESC) reaches a terminal or a mail.
// summarised: DOS or host paths (any letter case) shown without their diff
// unless kFull (the bulletin and its HTML page).
std::string DryRunReport(const std::vector<platform::FileChange>& changes, DryRunDetail detail,
                         const std::vector<std::string>& summarised = {});

}  // namespace merix::app
