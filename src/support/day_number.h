// Day numbers: days since 1 January 1900 (day 0), unsigned 16-bit, from a
// date text whose digits the layout names (non-digits are skipped).
//   1 MMDDYY  2 MMDDYYYY  3 MMYY (day 1)  4 MMYYYY (day 1)  5 DDMMYY  6 DDMMYYYY
// Two-digit years 78-99 mean 1978-1999, 00-77 mean 2000-2077.
#pragma once

#include <cstdint>
#include <string_view>

namespace merix {

std::uint16_t DayNumber(std::string_view text, int layout);
char DateDigit(std::string_view text, int n);
std::int16_t TextToInt(std::string_view text);

}  // namespace merix
