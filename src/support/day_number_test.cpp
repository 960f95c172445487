/*
 * Checks the conversion of date texts to 16-bit day numbers, from whole dates down to picking one
 * digit and reading one number. Each test sends a table of texts through one function and names a
 * failing row by its label. General dates are compared with literal numbers and log dates with
 * counts from the chrono calendar, so these expectations do not depend on the conversion itself.
 * Only the fallback texts of the log dates are compared with DayNumber's own result.
 */
#include "support/day_number.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace merix::support {
namespace {

// The literals can be worked out by hand. For 12-25-1991, 91 years of 365 days plus the 22 leap
// days of 1904 to 1988 give 33237 for 1 January 1991, and 358 more days give 33595.
TEST(DayNumber, DatesInEveryLayout) {
  struct Case {
    const char* label;
    std::string text;
    DateLayout layout;
    // The range ends at 65535, 6 June 2079. The next day would be 65536, which 16 bits hold as 0,
    // so a later date can have a smaller number than an earlier one.
    std::uint16_t expected;
  } const cases[] = {
      {"MMDDYYYY", "12-25-1991", DateLayout::kMMDDYYYY, 33595},
      {"MMDDYY with another separator", "12/25/91", DateLayout::kMMDDYY, 33595},
      {"MMYY is day 1", "12-91", DateLayout::kMMYY, 33571},
      {"MMYYYY is day 1", "12/1991", DateLayout::kMMYYYY, 33571},
      {"DDMMYY", "25.12.91", DateLayout::kDDMMYY, 33595},
      {"DDMMYYYY", "25-12-1991", DateLayout::kDDMMYYYY, 33595},
      {"digits without separators", "12251991", DateLayout::kMMDDYYYY, 33595},
      {"leap day of 2000", "02-29-2000", DateLayout::kMMDDYYYY, 36583},
      {"the day after it", "03-01-2000", DateLayout::kMMDDYYYY, 36584},
      {"1 January 1900 is day 0", "01-01-1900", DateLayout::kMMDDYYYY, 0},
      {"28 February 1900", "02-28-1900", DateLayout::kMMDDYYYY, 58},
      {"1 March 1900: 1900 had no leap day", "03-01-1900", DateLayout::kMMDDYYYY, 59},
      {"two-digit 78 is 1978", "01-01-78", DateLayout::kMMDDYY, 28489},
      {"two-digit 77 is 2077", "12-31-77", DateLayout::kMMDDYY, 65013},
      {"year 0099 of four digits is 1999", "01-01-0099", DateLayout::kMMDDYYYY, 36159},
      {"6 June 2079 is the last day", "06-06-2079", DateLayout::kMMDDYYYY, 65535},
      {"the day after wraps to 0", "06-07-2079", DateLayout::kMMDDYYYY, 0},
      {"and goes on from there", "06-08-2079", DateLayout::kMMDDYYYY, 1},
      {"no validation: month 13 is next January", "13-01-1991", DateLayout::kMMDDYYYY, 33602},
      {"a year that ends the text reads as 0: 2000", "12-25-", DateLayout::kMMDDYY, 36883},
      {"too few digits and nothing else: year 0, 2000", "1225", DateLayout::kMMDDYY, 36883},
  };
  for (const Case& c : cases) EXPECT_EQ(DayNumber(c.text, c.layout), c.expected) << c.label;
}

// The day number of a calendar date, from the standard calendar.
std::uint16_t CalendarDay(int y, unsigned m, unsigned d) {
  using namespace std::chrono;
  // Subtracting two sys_days gives whole days, with leap years already counted by the library. The
  // date must be a real one, since no table row here relies on a day or month rolling over.
  const auto days = sys_days{year{y} / month{m} / day{d}} - sys_days{year{1900} / January / 1};
  // The cast keeps the low 16 bits. The latest date passed in, 31 December 2077, is day 65013, so
  // nothing wraps here.
  return static_cast<std::uint16_t>(days.count());
}

// The count of digits picks the layout, not the length of the text: "12-25-93 x" is ten characters
// long, like "12-25-1993", but has six digits and so a two-digit year.
TEST(DayNumber, DownloadLogDates) {
  struct Case {
    const char* label;
    std::string text;
    std::uint16_t expected;
  } const cases[] = {
      {"eight digits", "12-25-1993", CalendarDay(1993, 12, 25)},
      {"six digits: the two-digit year", "12-25-93", CalendarDay(1993, 12, 25)},
      {"six digits, last day of 1999", "12-31-99", CalendarDay(1999, 12, 31)},
      {"six digits, first day of 2000", "01-01-00", CalendarDay(2000, 1, 1)},
      {"six digits, 29 February 2000", "02-29-00", CalendarDay(2000, 2, 29)},
      {"six digits, 1 March 2000", "03-01-00", CalendarDay(2000, 3, 1)},
      {"six digits, 78 is 1978", "01-01-78", CalendarDay(1978, 1, 1)},
      {"six digits, 77 is 2077", "12-31-77", CalendarDay(2077, 12, 31)},
      {"eight digits across 1999/2000", "01-01-2000", CalendarDay(2000, 1, 1)},
      {"eight digits, 29 February 2028", "02-29-2028", CalendarDay(2028, 2, 29)},
      {"six digits with a tail", "12-25-93 x", CalendarDay(1993, 12, 25)},
  };
  for (const Case& c : cases) EXPECT_EQ(LogDayNumber(c.text), c.expected) << c.label;

  // Every other text reads as it always did, with the four-digit layout.
  for (std::string text : {"", "1-5-93", "12-25-199", "12-2", "--", "12-25-19934"}) {
    // None of these texts has exactly six digits: "1-5-93" has four, "12-25-199" seven and
    // "12-25-19934" nine. The quotes in the message make the empty text visible when it fails.
    EXPECT_EQ(LogDayNumber(text), DayNumber(text, DateLayout::kMMDDYYYY)) << '"' << text << '"';
  }
}

TEST(DayNumber, DateDigit) {
  struct Case {
    const char* label;
    std::string text;
    int n;
    // A char and not a number, because a text with too few digits can give back a separator or
    // NUL. Callers cannot take the result for a digit unchecked.
    char expected;
  } const cases[] = {
      {"first digit", "12-25-1991", 1, '1'},
      {"separators are not counted", "12-25-1991", 3, '2'},
      {"last digit", "12-25-1991", 8, '1'},
      {"too few digits: the last character the scan stopped at", "1-", 2, '-'},
      {"too few digits, all digits: NUL", "12", 3, '\0'},
      {"empty text: NUL", "", 1, '\0'},
  };
  for (const Case& c : cases) EXPECT_EQ(DateDigit(c.text, c.n), c.expected) << c.label;
}

// Blanks are accepted before the number but not after it. Text that is not a number and values
// outside 16 bits both give 0, so a caller cannot tell a failure from a real zero.
TEST(DayNumber, TextToInt) {
  struct Case {
    const char* label;
    // A std::string can hold the row with an embedded NUL. That row passes the length 2
    // explicitly, as a plain literal would end at the NUL and test "1" instead.
    std::string text;
    std::int16_t expected;
  } const cases[] = {
      {"plain", "1991", 1991},
      {"leading zeros", "07", 7},
      {"leading blanks", "  42", 42},
      {"negative", "-7", -7},
      {"largest", "32767", 32767},
      {"smallest", "-32768", -32768},
      {"above the range", "32768", 0},
      {"below the range", "-32769", 0},
      {"empty", "", 0},
      {"blanks only", "   ", 0},
      {"trailing letter", "4a", 0},
      {"trailing blank", "12 ", 0},
      {"a NUL from a missing digit", std::string("1\0", 2), 0},
      {"sign alone", "-", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(TextToInt(c.text), c.expected) << c.label;
}

}  // namespace
}  // namespace merix::support
