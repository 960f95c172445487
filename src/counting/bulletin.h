// The HOT FILES bulletin: the files of the download tree downloaded at least
// MIN_DOWNLOAD times, three to a line in name order, each with a colour and
// a star marker that grow with how far its count passes the minimum, in the
// BBS's "@X" colour codes.
#pragma once

#include <string_view>

namespace merix::run {
struct RunContext;
}

namespace merix::counting {

class DownloadTree;

// The footer's credit texts (after the version text).
inline constexpr std::string_view kBulletinCredit =
    " - counted from the download log, updated every day.@X07";
inline constexpr std::string_view kBulletinShortCredit = "@X07";

// Writes the bulletin to BLT (nothing when BLT is not set), with BLTHTML
// also its HTML page (support/colour_html.h), and notes it in the caller
// log. Each file takes its name only when it is complete.
void WriteHotFilesBulletin(run::RunContext& ctx, const DownloadTree& tree);

}  // namespace merix::counting
