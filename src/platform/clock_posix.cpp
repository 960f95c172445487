// The host's clock: local date and time of day from the real-time clock,
// milliseconds from the monotonic clock, and sleeping with nanosleep.
#include <time.h>

#include <cerrno>

#include "platform/clock.h"

namespace merix::platform {
namespace {

struct LocalNow {
  struct tm local {};
  long nanoseconds = 0;
};

class HostClock : public Clock {
 public:
  DosDate Today() override {
    LocalNow now = Now();
    return DosDate{now.local.tm_year + 1900, now.local.tm_mon + 1, now.local.tm_mday};
  }

  DosTime TimeOfDay() override {
    LocalNow now = Now();
    // A leap second shows as 59, as DOS never shows 60.
    int second = now.local.tm_sec > 59 ? 59 : now.local.tm_sec;
    return DosTime{now.local.tm_hour, now.local.tm_min, second,
                   static_cast<int>(now.nanoseconds / 10000000)};
  }

  std::int64_t SteadyMs() override {
    struct timespec ts {};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
  }

  // The DIR phase reads the time for every entry: the local time of a
  // second is worked out once, and later reads in the same second reuse it.
  LocalNow Now() {
    LocalNow now;
    struct timespec ts {};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    if (!convertedValid_ || ts.tv_sec != convertedSecond_) {
      ::localtime_r(&ts.tv_sec, &converted_);
      convertedSecond_ = ts.tv_sec;
      convertedValid_ = true;
    }
    now.local = converted_;
    now.nanoseconds = ts.tv_nsec;
    return now;
  }

  // Sleeps the whole time: a signal that interrupts the sleep does not
  // shorten it.
  void SleepMs(int milliseconds) override {
    if (milliseconds <= 0) return;
    struct timespec left {};
    left.tv_sec = milliseconds / 1000;
    left.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000;
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
  }

 private:
  struct tm converted_ {};
  time_t convertedSecond_ = 0;
  bool convertedValid_ = false;
};

}  // namespace

Clock& SystemClock() {
  static HostClock clock;
  return clock;
}

}  // namespace merix::platform
