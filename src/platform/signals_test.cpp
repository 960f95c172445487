#include "platform/signals.h"

#include <gtest/gtest.h>
#include <errno.h>
#include <signal.h>
#include <sys/wait.h>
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

// Sends s to the calling process from another process; returns once it is
// pending here (the sender has ended), so a handler has run by then.
void SentFromElsewhere(int s) {
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    kill(parent, s);
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
}

// Writes to a pipe that nobody reads any more; true when the write failed
// with EPIPE (the signal that comes with it did not end the process).
bool WriteToClosedPipe() {
  int fds[2];
  if (pipe(fds) != 0) return false;
  close(fds[0]);
  const bool failed = write(fds[1], "x", 1) < 0 && errno == EPIPE;
  close(fds[1]);
  return failed;
}

TEST(SignalsDeathTest, SignalsTheProcessWasStartedToIgnoreStayIgnored) {
  // Under nohup, in a shell's background job, below a parent that ignores
  // SIGPIPE: no interrupt is recorded, nothing is restored or cleaned up,
  // the run goes on.
  struct Case {
    const char* label;
    int signal;
    void (*send)(int);
  } cases[] = {
      {"SIGHUP (nohup)", SIGHUP, [](int s) { raise(s); }},
      {"SIGINT (background job)", SIGINT, [](int s) { raise(s); }},
      {"SIGTERM", SIGTERM, SentFromElsewhere},
      {"SIGQUIT (background job)", SIGQUIT, SentFromElsewhere},
      {"SIGPIPE of a closed output", SIGPIPE, [](int) {
         if (!WriteToClosedPipe()) _exit(2);
       }},
      {"SIGSEGV sent from outside", SIGSEGV, SentFromElsewhere},
  };
  for (const Case& c : cases) {
    EXPECT_EXIT(
        {
          signal(c.signal, SIG_IGN);
          InstallSignalHandlers(SayRestored);
          c.send(c.signal);
          c.send(c.signal);  // a second interrupt would end the process
          _exit(InterruptPending() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "^$")
        << c.label;
  }
}

TEST(SignalsDeathTest, FatalSignalRaisedByTheProcessEndsItEvenWhereIgnored) {
  // The handler restores and cleans up, then the signal must end the
  // process: never return into the ignore it was started with.
  for (int s : {SIGABRT, SIGFPE, SIGSEGV}) {
    EXPECT_EXIT(
        {
          signal(s, SIG_IGN);
          InstallSignalHandlers(SayRestored);
          raise(s);
          _exit(1);
        },
        ::testing::KilledBySignal(s), "terminal restored")
        << s;
  }
}

}  // namespace
}  // namespace merix::platform
