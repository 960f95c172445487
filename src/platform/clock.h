// Clock: the system date and time of day (local), and waiting.
#pragma once

#include <cstdint>

namespace merix::platform {

struct DosDate {
  int year = 1980;
  int month = 1;
  int day = 1;
};

struct DosTime {
  int hour = 0;
  int minute = 0;
  int second = 0;
  int hundredths = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual DosDate Today() = 0;
  virtual DosTime TimeOfDay() = 0;
  // Milliseconds on a steady clock (for frame pacing and pauses).
  virtual std::int64_t SteadyMs() = 0;
  // Sleeps without burning a core.
  virtual void SleepMs(int milliseconds) = 0;
};

// The host's local clock.
Clock& SystemClock();

}  // namespace merix::platform
