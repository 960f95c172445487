#include "platform/signals.h"
#include "platform/stamp_right.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <system_error>
#include <cstdlib>
#include <iterator>

namespace merix::platform {

namespace {

std::atomic<bool> g_pending{false};
std::atomic<int> g_interrupts{0};
// Never freed: the exit chain and late signals may still call it.
std::function<void()>* g_restore = nullptr;
bool g_installed = false;

// Signals that end the process at once: the terminal is put back and the
// cleanups run first, then the signal ends the process. Faults (and an
// abort) are caught whatever was inherited: the kernel ends a faulting
// process even where the fault's signal is ignored. A quit or a closed
// output pipe that the process was started to ignore (a shell's background
// job, a parent that ignores SIGPIPE) stays ignored: no handler is put in.
constexpr int kFaultSignals[] = {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr int kEndingSignals[] = {SIGPIPE, SIGQUIT};
constexpr std::size_t kFatalCount = std::size(kFaultSignals) + std::size(kEndingSignals);

struct Fatal {
  int signal = 0;
  struct sigaction previous {};
  bool inheritedIgnore = false;
};
Fatal g_fatal[kFatalCount];
std::size_t g_fatalCount = 0;

struct Cleanup {
  std::atomic<void (*)(void*)> fn{nullptr};
  std::atomic<void*> arg{nullptr};
};
Cleanup g_cleanups[8];

void RunRestore() {
  if (g_restore != nullptr && *g_restore) (*g_restore)();
  for (Cleanup& cleanup : g_cleanups) {
    auto fn = cleanup.fn.load();
    void* arg = cleanup.arg.load();
    if (fn != nullptr && arg != nullptr) fn(arg);
  }
}

extern "C" void OnInterrupt(int signalNumber) {
  if (g_interrupts.fetch_add(1) >= 1) {
    // The first request was not followed quickly enough: end now.
    RunRestore();
    _exit(128 + signalNumber);
  }
  g_pending.store(true);
}

extern "C" void OnFatal(int signalNumber, siginfo_t* info, void*) {
  const Fatal* fatal = nullptr;
  for (std::size_t i = 0; i < g_fatalCount; ++i) {
    if (g_fatal[i].signal == signalNumber) fatal = &g_fatal[i];
  }
  // A fault is raised by the kernel (si_code above 0); anything else was
  // sent, by this process (raise, abort) or by another one.
  const bool sent = info == nullptr || info->si_code <= 0;
  const bool fromElsewhere = sent && info != nullptr && info->si_pid != getpid();
  // Sent from outside to a process started to ignore it: ignored.
  if (fatal != nullptr && fatal->inheritedIgnore && fromElsewhere) return;

  RunRestore();
  // The signal then ends the process: a fault repeats when the handler
  // returns and meets the handler found at start (a sanitizer's report) or
  // the default; a sent signal is sent again to the default, never to an
  // ignore or to a handler that might return.
  struct sigaction next {};
  next.sa_handler = SIG_DFL;
  sigemptyset(&next.sa_mask);
  if (!sent && fatal != nullptr && !fatal->inheritedIgnore) next = fatal->previous;
  sigaction(signalNumber, &next, nullptr);
  if (sent) raise(signalNumber);
}

extern "C" void OnExit() { RunRestore(); }

// Whether the process was started with signal s ignored.
bool Ignored(int s) {
  struct sigaction current {};
  return sigaction(s, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) == 0 &&
         current.sa_handler == SIG_IGN;
}

void InstallFatal(int s, const struct sigaction& handler) {
  Fatal& fatal = g_fatal[g_fatalCount];
  fatal.signal = s;
  fatal.inheritedIgnore = Ignored(s);
  if (sigaction(s, &handler, &fatal.previous) == 0) ++g_fatalCount;
}

}  // namespace

void InstallSignalHandlers(std::function<void()> restore) {
  if (g_restore == nullptr) {
    g_restore = new std::function<void()>(std::move(restore));
  } else {
    *g_restore = std::move(restore);
  }
  if (g_installed) return;
  g_installed = true;

  struct sigaction interrupt {};
  interrupt.sa_handler = OnInterrupt;
  sigemptyset(&interrupt.sa_mask);
  interrupt.sa_flags = SA_RESTART;  // waits (poll, sleeps) still wake up
  for (int s : {SIGINT, SIGTERM, SIGHUP}) {
    if (!Ignored(s)) sigaction(s, &interrupt, nullptr);
  }

  struct sigaction fatal {};
  fatal.sa_sigaction = OnFatal;
  sigemptyset(&fatal.sa_mask);
  fatal.sa_flags = SA_SIGINFO | SA_ONSTACK;  // runs on an alternate stack when there is one
  for (int s : kFaultSignals) InstallFatal(s, fatal);
  for (int s : kEndingSignals) {
    if (!Ignored(s)) InstallFatal(s, fatal);
  }
  std::atexit(OnExit);
}

bool InterruptPending() { return g_pending.load(); }

bool TakeInterrupt() { return g_pending.exchange(false); }

int AddEmergencyCleanup(void (*fn)(void*), void* arg) {
  for (int i = 0; i < static_cast<int>(sizeof g_cleanups / sizeof g_cleanups[0]); ++i) {
    Cleanup& cleanup = g_cleanups[i];
    if (cleanup.fn.load() != nullptr) continue;
    cleanup.arg.store(arg);
    cleanup.fn.store(fn);
    return i;
  }
  return -1;
}

void RemoveEmergencyCleanup(int slot) {
  if (slot < 0 || slot >= static_cast<int>(sizeof g_cleanups / sizeof g_cleanups[0])) return;
  g_cleanups[slot].fn.store(nullptr);
  g_cleanups[slot].arg.store(nullptr);
}

}  // namespace merix::platform

namespace merix::platform {

std::optional<std::thread> StartThreadWithoutSignals(std::function<void()> body) {
  // A new thread takes the signal mask of the thread that makes it.
  sigset_t all;
  sigset_t previous;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &previous);
  std::optional<std::thread> thread;
  try {
    thread.emplace([body = std::move(body)] {
      DropStampRightOfThisThread();
      body();
    });
  } catch (const std::system_error&) {
  }
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return thread;
}

}  // namespace merix::platform
