#include "support/delay.h"

#include <algorithm>

namespace merix::support {

namespace {
// Waits are cut into slices so that the screen keeps up (a resized
// terminal is redrawn) while they last.
constexpr std::int32_t kSliceMs = 100;
}  // namespace

void DelayMs(ReportScreen& screen, std::int32_t milliseconds) {
  // A pause for a person to read the screen; PauseMs skips it without one.
  screen.PauseMs(milliseconds);
}

void ErrorPause(ReportScreen& screen, platform::Clock& clock, std::int32_t milliseconds) {
  screen.Present(true);  // the failure report is on the screen before the wait
  for (std::int32_t left = milliseconds; left > 0;) {
    const std::int32_t slice = std::min(left, kSliceMs);
    clock.SleepMs(slice);
    left -= slice;
    screen.Present(false);
  }
}

}  // namespace merix::support
