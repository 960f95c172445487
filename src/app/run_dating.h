// Run dating: the configuration file's date and time stamp is the record of
// the last run (run/config_stamp.h writes it); DecideRunMode chooses
// recreate or update from it and the work database.
#pragma once

#include <string_view>

#include "platform/clock.h"
#include "run/run_context.h"

namespace merix::app {

// Sets today's and the last run's dates (ctx.dates); returns the mode.
run::RunMode DecideRunMode(run::RunContext& ctx);
// Today as the number YYYYMMDD.
double TodayNumber(const platform::DosDate& today);
// year*10000 + month*100 + day + hour/100 + minute/10^4 + second/10^6 of
// the first ordinary file matching path; 0 when none.
double FileStampNumber(platform::DosFiles& files, std::string_view path);

}  // namespace merix::app
