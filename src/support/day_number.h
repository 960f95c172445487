// Day numbers: days since 1 January 1900 (day 0), unsigned 16-bit, from a
// date text whose digits the layout names (non-digits are skipped); the
// layouts without a day take day 1. Two-digit years 78-99 mean 1978-1999,
// 00-77 mean 2000-2077.
#pragma once

#include <cstdint>
#include <string_view>

namespace merix::support {

enum class DateLayout { kMMDDYY = 1, kMMDDYYYY, kMMYY, kMMYYYY, kDDMMYY, kDDMMYYYY };

std::uint16_t DayNumber(std::string_view text, DateLayout layout);
// The day of a download-log date: MM-DD-YYYY, or MM-DD-YY when the text
// holds exactly six digits (as older nodes write it); any other text reads
// as MM-DD-YYYY.
std::uint16_t LogDayNumber(std::string_view text);
char DateDigit(std::string_view text, int n);
std::int16_t TextToInt(std::string_view text);

}  // namespace merix::support
