// The DOS control characters the program acts on: Ctrl-Z ends a text file
// (nothing after it is read) and ESC is the key that aborts a long phase.
#pragma once

namespace merix::dos {

inline constexpr char kCtrlZ = '\x1A';
inline constexpr char kEsc = '\x1B';

}  // namespace merix::dos
