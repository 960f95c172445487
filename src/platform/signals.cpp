#include "platform/signals.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

namespace merix::platform {

namespace {

std::atomic<bool> g_pending{false};
std::atomic<int> g_interrupts{0};
// Never freed: the exit chain and late signals may still call it.
std::function<void()>* g_restore = nullptr;
bool g_installed = false;

// Signals that end the process at once (a fault, an abort, a closed output
// pipe, a quit): the terminal is put back first, then the signal takes its
// previous course.
constexpr int kFatalSignals[] = {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGPIPE, SIGQUIT};
struct sigaction g_previous[sizeof kFatalSignals / sizeof kFatalSignals[0]];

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
  RunRestore();
  for (std::size_t i = 0; i < sizeof kFatalSignals / sizeof kFatalSignals[0]; ++i) {
    if (kFatalSignals[i] == signalNumber) sigaction(signalNumber, &g_previous[i], nullptr);
  }
  // A fault repeats when the handler returns; a sent signal is sent again.
  if (info == nullptr || info->si_code <= 0) raise(signalNumber);
}

extern "C" void OnExit() { RunRestore(); }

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
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &interrupt, nullptr);

  struct sigaction fatal {};
  fatal.sa_sigaction = OnFatal;
  sigemptyset(&fatal.sa_mask);
  fatal.sa_flags = SA_SIGINFO | SA_ONSTACK;  // runs on an alternate stack when there is one
  for (std::size_t i = 0; i < sizeof kFatalSignals / sizeof kFatalSignals[0]; ++i) {
    sigaction(kFatalSignals[i], &fatal, &g_previous[i]);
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
