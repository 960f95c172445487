#include "run/config_stamp.h"

namespace merix::run {

std::uint16_t StampConfigFile(support::ResilientFiles& files, platform::Clock& clock,
                              const std::string& configPath) {
  platform::DosTime now = clock.TimeOfDay();
  platform::DosDate today = clock.Today();
  return files.SetFileStamp(configPath, today.month, today.day, today.year, now.hour, now.minute,
                            now.second)
      .code();
}

}  // namespace merix::run
