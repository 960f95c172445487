/*
 * Turns the clock's time of day into seconds, so 01:02:03.50 gives 3723.5.
 */
#include "run/run_context.h"

namespace merix::run {

double TimeOfDaySeconds(platform::Clock& clock) {
  platform::DosTime t = clock.TimeOfDay();
  return t.hour * 3600.0 + t.minute * 60.0 + t.second + t.hundredths / 100.0;
}

}  // namespace merix::run
