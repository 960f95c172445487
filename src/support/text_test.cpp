/*
 * Pins down the edge behaviour of text routines that work on counted texts of limited length:
 * splitting into fields, searching, cutting, padding, upper-casing and conversion between numbers
 * and text. Most tests run a table of inputs and expected results through one loop, and the row's
 * label is printed when a comparison fails. The splitter tables go through Split, which repeats
 * the call loop and records where each call left the position. Positions in texts count from 1,
 * and 0 stands for "none" or "finished". The tests share no state.
 */
#include "support/text.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace merix::support {
namespace {

// ---- Field splitters ------------------------------------------------------

using Splitter = Text255 (*)(std::string_view, std::string_view, std::uint8_t&);
using Fields = std::vector<std::pair<std::string, int>>;  // field, position after

// Walks a source as callers do: position 1, stop after the call giving 0.
Fields Split(Splitter splitter, std::string_view source, std::string_view delimiters) {
  Fields fields;
  std::uint8_t position = 1;
  // The body runs before the test, so an empty source still gives one empty field. The limit of
  // 300 lies above the 255 positions a byte can hold; a splitter that never returned 0 would thus
  // end in a failed comparison instead of an endless loop.
  do {
    Text255 field = splitter(source, delimiters, position);
    // The splitter changes position through its reference, so the pair must be built after the
    // call has finished. It then holds the start of the next field, or 0 after the last one.
    fields.emplace_back(field.str(), position);
  } while (position != 0 && fields.size() < 300);
  return fields;
}

struct SplitCase {
  const char* label;
  Splitter splitter;
  std::string source;
  std::string delimiters;
  // Each pair is a field and the position after it. For "a,,b,": "a" ends at the comma in column
  // 2, leaving 3; the empty field ends at column 3, leaving 4; "b" leaves 6, one past the end; the
  // call from 6 gives the last empty field and 0.
  Fields expected;
};

TEST(TextSplitters, WalkSourcesIntoFields) {
  // 255 characters with the comma last. Elsewhere a trailing delimiter yields one more empty
  // field, but here the next start would be 256, so the walk stops without it.
  const std::string line255 = std::string(254, 'x') + ",";
  const SplitCase cases[] = {
      {"keep-empty: adjacent and trailing delimiters give empty fields", NextFieldKeepEmpty,
       "a,,b,", ",", {{"a", 3}, {"", 4}, {"b", 6}, {"", 0}}},
      {"keep-empty: a leading delimiter gives an empty first field", NextFieldKeepEmpty, ",a",
       ",", {{"", 2}, {"a", 0}}},
      {"a set of several delimiters", NextFieldKeepEmpty, "A B,C", " ,",
       {{"A", 3}, {"B", 5}, {"C", 0}}},
      {"empty source", NextFieldKeepEmpty, "", ",", {{"", 0}}},
      {"empty delimiter set gives the rest", NextFieldKeepEmpty, "a,b", "", {{"a,b", 0}}},
      {"a delimiter in column 255 ends the walk: 256 does not fit the position",
       NextFieldKeepEmpty, line255, ",", {{std::string(254, 'x'), 0}}},
  };
  for (const SplitCase& c : cases) {
    EXPECT_EQ(Split(c.splitter, c.source, c.delimiters), c.expected) << c.label;
  }
}

TEST(TextSplitters, StartPositions) {
  // 0 is both the end mark and a valid start, so calling again after the last field begins over at
  // the first one.
  std::uint8_t position = 0;  // counts as 1
  EXPECT_EQ(NextFieldKeepEmpty("ab,cd", ",", position), "ab");
  EXPECT_EQ(position, 4);
  EXPECT_EQ(NextFieldKeepEmpty("ab,cd", ",", position), "cd");
  EXPECT_EQ(position, 0);

  // The source has 5 characters; 6 is where a trailing delimiter would leave the position, and it
  // gives an empty field and the end, not an error.
  position = 6;  // past the end
  EXPECT_EQ(NextFieldKeepEmpty("ab,cd", ",", position), "");
  EXPECT_EQ(position, 0);

  position = 200;  // far past the end, keep-empty
  EXPECT_EQ(NextFieldKeepEmpty("ab", ",", position), "");
  EXPECT_EQ(position, 0);
}

// ---- Search and cutting ---------------------------------------------------

TEST(TextSearch, FindCharFromEnd) {
  // n counts matches from the end, while the result counts columns from the start: the backslashes
  // stand in columns 3 and 7, so n = 1 gives 7 and n = 2 gives 3. With no such match the result is
  // 0, which is never a column.
  struct Case {
    const char* label;
    std::string text;
    int n;
    std::size_t expected;
  } const cases[] = {
      {"last backslash", "C:\\PCB\\DIR1", 1, 7},
      {"second from the end", "C:\\PCB\\DIR1", 2, 3},
      {"fewer matches than n", "C:\\PCB\\DIR1", 3, 0},
      {"n of 0", "C:\\PCB\\DIR1", 0, 0},
      {"empty text", "", 1, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindCharFromEnd(c.text, '\\', c.n), c.expected) << c.label;
  }
}

// A start below 1 is moved to 1 and the count stays whole: start -5 with count 3 still copies
// "abc". DeleteText treats such a start differently.
TEST(TextCutting, CopyText) {
  struct Case {
    const char* label;
    int start, count;
    std::string expected;
  } const cases[] = {
      {"inside", 2, 3, "bcd"},
      {"start 0 counts as 1", 0, 2, "ab"},
      {"negative start counts as 1", -5, 3, "abc"},
      {"count cut to what remains", 3, 100, "cdef"},
      {"last character", 6, 1, "f"},
      {"start past the end", 7, 1, ""},
      {"count 0", 2, 0, ""},
      {"negative count", 2, -1, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(CopyText("abcdef", c.start, c.count), c.expected) << c.label;
}

// The range is laid out from the given start, and the part before column 1 is used up without
// deleting anything. Start -1 with count 4 covers -1, 0, 1 and 2, so only "ab" goes; CopyText
// would take four characters.
TEST(TextCutting, DeleteText) {
  struct Case {
    const char* label;
    int start, count;
    std::string expected;
  } const cases[] = {
      {"inside", 2, 2, "adef"},
      {"start 0 shortens the count by one", 0, 2, "bcdef"},
      {"start -1 with count 2 leaves nothing to delete", -1, 2, "abcdef"},
      {"start -1 with count 4 deletes two", -1, 4, "cdef"},
      {"count cut to what remains", 5, 10, "abcd"},
      {"last character", 6, 1, "abcde"},
      {"start past the end", 7, 1, "abcdef"},
      {"count 0", 1, 0, "abcdef"},
      {"everything", 1, 6, ""},
  };
  for (const Case& c : cases) {
    // DeleteText works in place, so each row needs a fresh text.
    Text255 text("abcdef");
    DeleteText(text, c.start, c.count);
    EXPECT_EQ(text, c.expected) << c.label;
  }
  // The same call must accept a counted text of another capacity, here filled to its limit.
  // Columns 3 and 4 go and "5678" closes up.
  CountedString<8> narrow("12345678");
  DeleteText(narrow, 3, 2);
  EXPECT_EQ(narrow, "125678") << "narrow counted text";
}


// ---- Shaping --------------------------------------------------------------

TEST(TextShaping, Trimming) {
  EXPECT_EQ(TrimBlanks("  a b  "), "a b");
  EXPECT_EQ(TrimBlanks("\ta\r "), "\ta\r") << "only blanks are trimmed";
  EXPECT_EQ(TrimBlanks("    "), "");
  // The length is passed because the text holds a NUL, where a plain literal would end.
  EXPECT_EQ(TrimRight(std::string_view(" ab \t\r\x01\0", 8)), " ab") << "every code up to 0x20 goes";
  // Where char is signed these bytes are negative, and a signed comparison with 0x20 would trim
  // them too.
  EXPECT_EQ(TrimRight("ab\x80\xFF"), "ab\x80\xFF") << "bytes above 0x7F are characters";
  EXPECT_EQ(TrimRight("\x20\x1A"), "");
}

// Centring puts half the gap, rounded down, on the left: "HOT" in 86 leaves 83, so 41 go left and
// 42 right. Only FitRight cuts text that is too long; the centring calls and PadLeft return it
// whole.
TEST(TextShaping, PaddingAndCentring) {
  struct Case {
    const char* label;
    Text255 actual;
    std::string expected;
  } const cases[] = {
      {"centre: odd extra blank to the right", CentreText("ab", 5), " ab  "},
      {"centre: even gap", CentreText("ab", 6), "  ab  "},
      {"centre: already that long", CentreText("abcdef", 5), "abcdef"},
      {"centre in place with a fill", CentreInPlace("abc", '*', 8), "**abc***"},
      {"centre in place: width 86 of a bulletin line", CentreInPlace("HOT", ' ', 86),
       std::string(41, ' ') + "HOT" + std::string(42, ' ')},
      {"pad left", PadLeft("7", 3), "  7"},
      {"pad left: longer text not cut", PadLeft("1234", 3), "1234"},
      {"pad left: width above 80 counts as 80", PadLeft("a", 100), std::string(79, ' ') + "a"},
      {"fit: padded", FitRight("abc", 5), "abc  "},
      {"fit: cut", FitRight("abcdef", 3), "abc"},
      {"fit: exact", FitRight("abc", 3), "abc"},
      {"fit: width 0", FitRight("abc", 0), ""},
      {"fit: negative width", FitRight("abc", -3), ""},
      {"fit: width above 80 counts as 80", FitRight(std::string(100, 'x'), 90),
       std::string(80, 'x')},
      {"fit: caller-log width", FitRight("Program Completed", 62),
       "Program Completed" + std::string(45, ' ')},
  };
  for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected) << c.label;
  EXPECT_EQ(CentreInPlace("ab", '-', 400).size(), 255u) << "width beyond the capacity";
}

// ---- Case ------------------------------------------------------------------

TEST(TextCase, UpcaseCharMapsCodePage437Letters) {
  // Pairs of code and expected capital. A letter whose accented capital exists in the page maps to
  // it (0x82 to 0x90); otherwise it falls back to the plain letter (0x83 to 0x41).
  const std::pair<unsigned, unsigned> mapped[] = {
      {0x61, 0x41}, {0x7A, 0x5A}, {0x81, 0x9A}, {0x82, 0x90}, {0x83, 0x41}, {0x84, 0x8E},
      {0x85, 0x41}, {0x86, 0x8F}, {0x87, 0x80}, {0x88, 0x45}, {0x89, 0x45}, {0x8A, 0x45},
      {0x8B, 0x49}, {0x8C, 0x49}, {0x8D, 0x49}, {0x91, 0x92}, {0x93, 0x4F}, {0x94, 0x99},
      {0x95, 0x4F}, {0x96, 0x55}, {0x97, 0x55}, {0x98, 0x59}, {0xA0, 0x41}, {0xA1, 0x49},
      {0xA2, 0x4F}, {0xA3, 0x55}, {0xA4, 0xA5}, {0xA6, 0x41}, {0xA7, 0x4F},
  };
  for (auto [from, to] : mapped) {
    // Without the cast to unsigned char, a result such as 0x8E would compare as a negative number
    // where char is signed.
    EXPECT_EQ(static_cast<unsigned char>(UpcaseChar(static_cast<char>(from))), to)
        << std::hex << "from 0x" << from;
  }
  // Includes 0x60 and 0x7B, the codes just outside a..z, and capitals that the mapping produces,
  // which must not move again.
  const unsigned unchanged[] = {0x00, 0x40, 0x41, 0x5A, 0x5B, 0x60, 0x7B, 0x80, 0x8E, 0x8F,
                                0x90, 0x92, 0x99, 0x9A, 0x9B, 0x9F, 0xA5, 0xA8, 0xE1, 0xFF};
  for (unsigned c : unchanged) {
    EXPECT_EQ(static_cast<unsigned char>(UpcaseChar(static_cast<char>(c))), c)
        << std::hex << "0x" << c << " stays";
  }
}

TEST(TextCase, UpcaseTexts) {
  EXPECT_EQ(UpcaseText("/notag \x84"), "/NOTAG \x8E");
  EXPECT_EQ(UpcaseText(std::string(100, 'a')), std::string(80, 'A')) << "first 80 only";
  // 0x84 stays here although UpcaseText turns it into 0x8E, and "{" is the code right after "z".
  std::string keyword = "min_dlcount\x84{";
  UpcaseAsciiInPlace(keyword);
  EXPECT_EQ(keyword, "MIN_DLCOUNT\x84{") << "only a..z";
}

// ---- Numbers ---------------------------------------------------------------

TEST(TextNumbers, IntegerTexts) {
  EXPECT_EQ(WordToText(65535), "65535");
  EXPECT_EQ(WordToText(7), "7");
}

// The halves used are exact in binary, so they are true ties; rounding to even would give 2 and
// 0.12. The width is a minimum, but the finished text is cut to its first 20 characters: 123 in
// width 30 has 27 blanks in front, so no digit survives.
TEST(TextNumbers, RealToTextRoundsAndAligns) {
  struct Case {
    const char* label;
    double value;
    int width, decimals;
    std::string expected;
  } const cases[] = {
      {"half rounds away from zero", 0.5, 0, 0, "1"},
      {"2.5 rounds up, not to even", 2.5, 0, 0, "3"},
      {"negative half", -2.5, 0, 0, "-3"},
      {"exact half at two decimals", 0.125, 0, 2, "0.13"},
      {"below half", 12.4999, 0, 0, "12"},
      {"carry through nines", 99.96, 0, 1, "100.0"},
      {"right-aligned in the width", 7.0, 5, 1, "  7.0"},
      {"wider than the width", 12345.0, 2, 0, "12345"},
      {"a stamp as YYYYMMDD", 20240131.235958, 4, 0, "20240131"},
      {"percentage", 37.5, 2, 0, "38"},
      {"negative percentage", -12.0, 2, 0, "-12"},
      {"a negative value rounding to zero has no sign", -0.4, 0, 0, "0"},
      {"at most 20 characters", 123.0, 30, 0, std::string(20, ' ')},
      {"a long number cut to 20", 1e25, 0, 0, "10000000000000000905"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RealToText(c.value, c.width, c.decimals), c.expected) << c.label;
  }
}

// After leading blanks the whole rest must be a decimal number. Anything else gives 0.0, so the
// result alone can't tell bad text from a zero.
TEST(TextNumbers, TextToReal) {
  struct Case {
    const char* label;
    std::string text;
    double expected;
  } const cases[] = {
      {"leading blanks", "   20240131", 20240131.0},
      {"fraction", "12.5", 12.5},
      {"sign", "-3", -3.0},
      {"plus sign", "+4", 4.0},
      {"exponent", "1e3", 1000.0},
      {"empty", "", 0.0},
      {"only blanks", "   ", 0.0},
      {"trailing letters", "12a", 0.0},
      {"trailing blank", "12 ", 0.0},
      {"hexadecimal is not decimal", "0x10", 0.0},
      {"infinity is not a number text", "inf", 0.0},
      {"sign without digits", "-", 0.0},
      {"exponent without digits", "1e", 0.0},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(TextToReal(c.text), c.expected) << c.label;
}

// Digits are gathered from the first 128 characters into one value; above 2147483647 the result is
// 0, otherwise the low 16 bits are read as signed. 40000 gives 40000 - 65536 = -25536, while
// 3000000000 gives 0 and not its low bits, 24064. The limit is on the value, not on the number of
// digits, so leading zeros do no harm.
TEST(TextNumbers, DigitsToInt) {
  struct Case {
    const char* label;
    std::string text;
    std::int16_t expected;
  } const cases[] = {
      {"separators dropped", "1,234", 1234},
      {"sign dropped", "-5", 5},
      {"no digit", "abc", 0},
      {"empty", "", 0},
      {"65536 wraps to 0", "65536", 0},
      {"65537 wraps to 1", "65537", 1},
      {"low 16 bits read as signed", "40000", -25536},
      {"largest 32-bit value keeps its low bits", "2147483647", -1},
      {"beyond the signed 32-bit range gives 0", "3000000000", 0},
      {"far beyond 32 bits gives 0", "99999999999", 0},
      {"leading zeros do not overflow", "000000000000001", 1},
      {"digits spread through the text", "a1b2c3", 123},
      {"only the first 128 characters count", std::string(128, ' ') + "5", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(DigitsToInt(c.text), c.expected) << c.label;
}

// Both widths are minimums, so a longer number pushes a column out of line but keeps its digits.
// The sign counts towards the width: -5 in 3 gets one blank.
TEST(TextNumbers, TwoDigitsAndRightAligned) {
  struct Case {
    const char* label;
    std::string text;
    std::string expected;
  } const cases[] = {
      {"zero padded", TwoDigits(0), "00"},
      {"nine padded", TwoDigits(9), "09"},
      {"ten as it is", TwoDigits(10), "10"},
      {"three digits not cut", TwoDigits(123), "123"},
      {"right-aligned in four", RightAligned(7, 4), "   7"},
      {"exactly the width", RightAligned(1234, 4), "1234"},
      {"wider than the width, never cut", RightAligned(123456, 4), "123456"},
      {"negative keeps its sign", RightAligned(-5, 3), " -5"},
      {"width 0", RightAligned(42, 0), "42"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, c.expected) << c.label;
}

}  // namespace
}  // namespace merix::support
