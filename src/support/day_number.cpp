// Day numbers from date texts: only the digits count, the layout says which
// are month, day and year. Nothing is validated; a missing field reads as 0.

#include "support/day_number.h"

#include <cstddef>
#include <string>

#include "support/counted_string.h"

namespace merix::support {

namespace {

// The digits at 1-based digit places first..last, one DateDigit each.
std::string DigitRun(std::string_view text, int first, int last) {
  std::string run;
  for (int n = first; n <= last; ++n) run += DateDigit(text, n);
  return run;
}

}  // namespace

char DateDigit(std::string_view text, int n) {
  std::size_t found = 0;
  for (char c : text) {
    if (c >= '0' && c <= '9' && static_cast<int>(++found) == n) return c;
  }
  // Fewer than n digits: the scan stopped at the last character. It is the
  // result when the text holds anything but digits, else NUL; either way the
  // field built from it is rarely a number and then reads as 0.
  if (found < text.size()) return text.back();
  return '\0';
}

std::int16_t TextToInt(std::string_view text) {
  std::size_t i = text.find_first_not_of(' ');
  if (i == std::string_view::npos) return 0;
  bool negative = false;
  if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
  if (i == text.size()) return 0;
  long value = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
    if (value > 32768) return 0;  // out of the 16-bit range
  }
  if (negative) value = -value;
  if (value > 32767) return 0;
  return static_cast<std::int16_t>(value);
}

std::uint16_t DayNumber(std::string_view text, DateLayout dateLayout) {
  const int layout = static_cast<int>(dateLayout);
  // Digit places of month, day and year per layout; a day of 0 places is
  // day 1.
  struct Places {
    int monthFirst, dayFirst, dayLast, yearFirst, yearLast;
  };
  static constexpr Places kLayouts[] = {
      {1, 3, 4, 5, 6},  // 1 MMDDYY
      {1, 3, 4, 5, 8},  // 2 MMDDYYYY
      {1, 0, 0, 3, 4},  // 3 MMYY
      {1, 0, 0, 3, 6},  // 4 MMYYYY
      {3, 1, 2, 5, 6},  // 5 DDMMYY
      {3, 1, 2, 5, 8},  // 6 DDMMYYYY
  };
  std::string month, day, year;
  if (layout >= 1 && layout <= 6) {
    Text255 date(text);  // a date text is a counted text of up to 255
    const Places& p = kLayouts[layout - 1];
    month = DigitRun(date, p.monthFirst, p.monthFirst + 1);
    day = p.dayFirst == 0 ? std::string("1") : DigitRun(date, p.dayFirst, p.dayLast);
    year = DigitRun(date, p.yearFirst, p.yearLast);
  }
  std::int32_t m = TextToInt(month);
  std::int32_t d = TextToInt(day);
  std::int32_t y = TextToInt(year);

  // Two-digit years: 78-99 are 1978-1999, 00-77 are 2000-2077.
  if (y < 78) {
    y += 2000;
  } else if (y < 1000) {
    y += 1900;
  }

  // 1900 was no leap year; the formula below counts from 1 March 1900.
  if (y == 1900 && m == 1) return static_cast<std::uint16_t>(d - 1);
  if (y == 1900 && m == 2) return static_cast<std::uint16_t>(d + 30);

  if (m == 1 || m == 2) {
    m += 9;
    y = y - 1 - 1900;
  } else {
    m -= 3;
    y -= 1900;
  }
  std::int32_t days = (y * 1461) / 4 + (m * 153 + 2) / 5 + d + 58;
  return static_cast<std::uint16_t>(days);  // past 6 June 2079 it wraps
}

std::uint16_t LogDayNumber(std::string_view text) {
  int digits = 0;
  for (char c : text) digits += c >= '0' && c <= '9';
  return DayNumber(text, digits == 6 ? DateLayout::kMMDDYY : DateLayout::kMMDDYYYY);
}

}  // namespace merix::support
