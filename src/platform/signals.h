// Interrupt signals (SIGINT, SIGTERM, SIGHUP): recorded, so that the long
// phases end through their ESC abort; the terminal's modes are restored on
// every exit path. A signal the process was started to ignore (SIGHUP under
// nohup, SIGINT and SIGQUIT in a shell's background job) stays ignored.
#pragma once

#include <functional>
#include <optional>
#include <thread>

namespace merix::platform {

// Installs the handlers; restore runs (once) at process exit and on a
// second signal before the process dies.
void InstallSignalHandlers(std::function<void()> restore);
// True once a signal arrived and was not yet taken.
bool InterruptPending();
// Takes the pending signal (it then reads as one ESC).
bool TakeInterrupt();

// Registers fn(arg) to run after the restore above whenever it runs (at
// process exit, on a second interrupt, on a fatal signal): for state on
// disk that must not outlive the process. fn must be async-signal-safe and
// safe to run twice. Returns a slot for RemoveEmergencyCleanup, or -1 when
// every slot is taken.
// Starts a helper thread with every signal blocked, so that the handlers
// above run on the threads the program expects; nothing when the host
// gives no thread.
std::optional<std::thread> StartThreadWithoutSignals(std::function<void()> body);

int AddEmergencyCleanup(void (*fn)(void*), void* arg);
void RemoveEmergencyCleanup(int slot);

}  // namespace merix::platform
