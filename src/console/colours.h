// The sixteen text colours of the console, and the attribute byte they make:
// foreground in bits 0-3, background (the first eight colours) in bits 4-6,
// blink in bit 7. SetForeground takes a colour plus kBlink for blinking text.
#pragma once

#include <cstdint>

namespace merix::console {

inline constexpr int kBlack = 0;
inline constexpr int kBlue = 1;
inline constexpr int kGreen = 2;
inline constexpr int kCyan = 3;
inline constexpr int kRed = 4;
inline constexpr int kMagenta = 5;
inline constexpr int kBrown = 6;
inline constexpr int kLightGray = 7;
inline constexpr int kDarkGray = 8;
inline constexpr int kLightBlue = 9;
inline constexpr int kLightGreen = 10;
inline constexpr int kLightCyan = 11;
inline constexpr int kLightRed = 12;
inline constexpr int kLightMagenta = 13;
inline constexpr int kYellow = 14;
inline constexpr int kWhite = 15;

inline constexpr int kBlink = 0x80;

// The attribute byte of foreground (kBlink included) on background.
constexpr std::uint8_t Attribute(int foreground, int background) {
  return static_cast<std::uint8_t>(foreground + 16 * background);
}

// The ESC and abort warnings: blinking light red on black.
inline constexpr std::uint8_t kBlinkingLightRed = Attribute(kBlink + kLightRed, kBlack);

}  // namespace merix::console
