// The configuration file: keyword lines read into RunSettings; every DLFILE
// directory is scanned at once into the list of files on disk.
#pragma once

#include <string_view>

namespace merix {
struct RunContext;

// Reads ctx.settings.configPath (set from the first argument). Ends the run
// with 2 when the file is missing and 99 on an unknown keyword.
void LoadConfiguration(RunContext& ctx);
// Applies one configuration line (comment, keyword, value); false for an
// unknown keyword. Exposed for tests.
bool ApplyConfigLine(RunContext& ctx, std::string_view line);
void ScanDownloadDirectory(RunContext& ctx, std::string_view directory);

}  // namespace merix
