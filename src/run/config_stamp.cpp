/*
 * Stamps the configuration file with the present date and time, through the held handle if there
 * is one, else by path.
 */
#include "run/config_stamp.h"

namespace merix::run {

std::uint16_t StampConfigFile(support::ResilientFiles& files, platform::Clock& clock,
                              const std::string& configPath, platform::Handle held) {
  platform::DosTime now = clock.TimeOfDay();
  platform::DosDate today = clock.Today();
  // A held handle wins over the path, so configPath goes unused then.
  if (held != platform::kNoHandle) {
    return files.SetOpenFileStamp(held, today.month, today.day, today.year, now.hour, now.minute,
                                  now.second)
        .code();
  }
  return files.SetFileStamp(configPath, today.month, today.day, today.year, now.hour, now.minute,
                            now.second)
      .code();
}

}  // namespace merix::run
