#include "run/config_stamp.h"

#include "run/run_context.h"

namespace merix {

std::uint16_t StampConfigFile(RunContext& ctx) {
  platform::DosTime now = ctx.clock.TimeOfDay();
  platform::DosDate today = ctx.clock.Today();
  return ctx.resilient.SetFileStamp(ctx.settings.configPath, today.month, today.day, today.year,
                             now.hour, now.minute, now.second);
}

}  // namespace merix
