#include "platform/signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>

namespace merix::platform {
namespace {

// Each case runs in a child process, so the handlers stay out of the rest.
void SayRestored() {
  static const char text[] = "terminal restored\n";
  ssize_t ignored = write(STDERR_FILENO, text, sizeof text - 1);
  (void)ignored;
}

TEST(SignalsDeathTest, FirstSignalIsRecordedAndTakenOnce) {
  EXPECT_EXIT(
      {
        InstallSignalHandlers(SayRestored);
        const bool before = InterruptPending();
        raise(SIGTERM);
        const bool pending = InterruptPending();
        const bool taken = TakeInterrupt();
        const bool again = TakeInterrupt() || InterruptPending();
        _exit(!before && pending && taken && !again ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "^$");
}

TEST(SignalsDeathTest, SecondSignalRestoresAndEndsWith128PlusSignal) {
  for (int s : {SIGINT, SIGTERM, SIGHUP}) {
    EXPECT_EXIT(
        {
          InstallSignalHandlers(SayRestored);
          raise(SIGINT);
          TakeInterrupt();  // taken, yet the program goes on
          raise(s);
          _exit(1);
        },
        ::testing::ExitedWithCode(128 + s), "terminal restored")
        << s;
  }
}

TEST(SignalsDeathTest, RestoreRunsAtExitAndBeforeFatalSignals) {
  EXPECT_EXIT(
      {
        InstallSignalHandlers(SayRestored);
        std::exit(3);
      },
      ::testing::ExitedWithCode(3), "terminal restored");
  EXPECT_EXIT(
      {
        InstallSignalHandlers(SayRestored);
        std::abort();
      },
      ::testing::KilledBySignal(SIGABRT), "terminal restored");
  // Output into a pipe nobody reads any more.
  EXPECT_EXIT(
      {
        InstallSignalHandlers(SayRestored);
        int fds[2];
        if (pipe(fds) != 0) _exit(1);
        close(fds[0]);
        ssize_t ignored = write(fds[1], "x", 1);
        (void)ignored;
        _exit(1);
      },
      ::testing::KilledBySignal(SIGPIPE), "terminal restored");
}

}  // namespace
}  // namespace merix::platform
