// Text utilities: search, cutting, shaping, case and number texts.
//
// Positions are 1-based as in every text of the program. Results are texts
// of up to 255 characters (Text255); assigning them to a narrower
// CountedString cuts them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "support/counted_string.h"

namespace merix::support {

// Field splitter: every delimiter ends a field, so adjacent delimiters give
// empty fields. `position` is in and out: callers start with 1 and stop
// after the call that returns 0.
Text255 NextFieldKeepEmpty(std::string_view source, std::string_view delimiters,
                           std::uint8_t& position);

Text255 CopyText(std::string_view text, int start, int count);
void DeleteText(Text255& text, int start, int count);
template <std::size_t N>
void DeleteText(CountedString<N>& text, int start, int count) {
  Text255 t = text;
  DeleteText(t, start, count);
  text = t;
}
std::size_t FindCharFromEnd(std::string_view text, char character, int n);

Text255 TrimBlanks(std::string_view text);  // blanks (0x20) off both ends
Text255 TrimRight(std::string_view text);   // trailing characters <= 0x20 off
Text255 CentreText(std::string_view text, int width);
Text255 CentreInPlace(std::string_view text, char fill, int width);
Text255 FitRight(std::string_view text, int width);
Text255 PadLeft(std::string_view text, int width);

char UpcaseChar(char character);              // code page 437 table
Text255 UpcaseText(std::string_view text);    // first 80 characters
void UpcaseAsciiInPlace(std::string& text);   // a..z only

// Number texts of any length (not cut to 255): value in decimal with "0" in
// front of 0 to 9 (months, days, hours, minutes), and value in decimal with
// blanks in front up to width, never cut.
std::string TwoDigits(int value);
std::string RightAligned(long long value, std::size_t width);

Text255 WordToText(std::uint16_t value);
Text255 RealToText(double value, int width, int decimals);
double TextToReal(std::string_view text);
std::int16_t DigitsToInt(std::string_view text);

}  // namespace merix::support
