// Waiting: DelayMs gives the screen a frame and sleeps without burning a
// core; without a person watching it returns at once. ErrorPause always
// waits (it also spaces the retries of the resilient file layer).
#pragma once

#include <cstdint>

#include "platform/clock.h"

#include "support/report_screen.h"

namespace merix::support {

void DelayMs(ReportScreen& screen, std::int32_t milliseconds);
void ErrorPause(ReportScreen& screen, platform::Clock& clock, std::int32_t milliseconds);

}  // namespace merix::support
