// The DOS control characters the program acts on: Ctrl-Z ends a text file
// (nothing after it is read); ESC is the key that aborts a long phase, and
// the first byte of an ANSI sequence in a text file (the bulletin begins
// with one).
#pragma once

namespace merix::dos {

inline constexpr char kCtrlZ = '\x1A';
inline constexpr char kEsc = '\x1B';

}  // namespace merix::dos
