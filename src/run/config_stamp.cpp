#include "run/config_stamp.h"

#include "run/run_context.h"

namespace merix::run {

std::uint16_t StampConfigFile(RunContext& ctx) {
  platform::DosTime now = ctx.clock.TimeOfDay();
  platform::DosDate today = ctx.clock.Today();
  return ctx.filesWithRetry.SetFileStamp(ctx.settings.configPath, today.month, today.day,
                                         today.year, now.hour, now.minute, now.second)
      .code();
}

}  // namespace merix::run
