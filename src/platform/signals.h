// Interrupt signals (SIGINT, SIGTERM, SIGHUP): recorded, so that the long
// phases end through their ESC abort; the terminal's modes are restored on
// every exit path.
#pragma once

#include <functional>

namespace merix::platform {

// Installs the handlers; restore runs (once) at process exit and on a
// second signal before the process dies.
void InstallSignalHandlers(std::function<void()> restore);
// True once a signal arrived and was not yet taken.
bool InterruptPending();
// Takes the pending signal (it then reads as one ESC).
bool TakeInterrupt();

}  // namespace merix::platform
