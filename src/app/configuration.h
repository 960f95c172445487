// The configuration file: keyword lines read into RunSettings; every DLFILE
// directory is scanned at once into the list of files on disk.
#pragma once

#include <string_view>

namespace merix::run {
struct RunContext;
}

namespace merix::app {

// Reads ctx.settings.configPath (set from the first argument). Ends the run
// with 2 when the file is missing and 99 on an unknown keyword.
void LoadConfiguration(run::RunContext& ctx);
// Applies one configuration line (comment, keyword, value); false for an
// unknown keyword. Exposed for tests.
bool ApplyConfigLine(run::RunContext& ctx, std::string_view line);
void ScanDownloadDirectory(run::RunContext& ctx, std::string_view directory);

}  // namespace merix::app
