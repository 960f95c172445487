#include "support/delay.h"

#include <algorithm>

#include "console/console_kit.h"

namespace merix {

namespace {
// Waits are cut into slices so that the screen keeps up (a resized
// terminal is redrawn) while they last.
constexpr std::int32_t kSliceMs = 100;
}  // namespace

void DelayMs(console::ConsoleKit& kit, std::int32_t milliseconds) {
  // A pause for a person to read the screen; PauseMs skips it without one.
  kit.PauseMs(milliseconds);
}

void ErrorPause(console::ConsoleKit& kit, platform::Clock& clock, std::int32_t milliseconds) {
  kit.Present(true);  // the failure report is on the screen before the wait
  for (std::int32_t left = milliseconds; left > 0;) {
    const std::int32_t slice = std::min(left, kSliceMs);
    clock.SleepMs(slice);
    left -= slice;
    kit.Present(false);
  }
}

}  // namespace merix
