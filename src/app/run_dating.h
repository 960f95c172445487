// Run dating: the configuration file's date and time stamp is the record of
// the last run (run/config_stamp.h writes it); DecideRunMode chooses
// recreate or update from it and the work database, and runs the
// download-log phase when either is set.
#pragma once

#include <string_view>

namespace merix::run {
struct RunContext;
}

namespace merix::app {

void DecideRunMode(run::RunContext& ctx);
// year*10000 + month*100 + day + hour/100 + minute/10^4 + second/10^6 of
// the first ordinary file matching path; 0 when none.
double FileStampNumber(run::RunContext& ctx, std::string_view path);

}  // namespace merix::app
