/*
 * Checks the recognition of old annotation lines in two ways. A table gives whole lines with their
 * expected answers, and a byte-by-byte sweep compares the answers with a plain model that collects
 * a line's letters one character at a time. In the sweep each line goes through both the reusable
 * OldAnnotationTest and the one-shot IsOldAnnotation, so the two must agree with each other as
 * well as with the model.
 */
#include "dirs/annotation.h"

#include <gtest/gtest.h>

#include <string>

#include "support/text.h"

namespace merix::dirs {
namespace {

std::string Blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

struct OldCase {
  const char* label;
  std::string line;
  std::string annotation;
  bool expected;
};

TEST(IsOldAnnotation, OnlyTheAnnotationsLettersInOrderCount) {
  const std::string builtIn = Blanks(31) + "| Downloaded -> 5 Time(s)";
  const std::string templ = Blanks(31) + "| Last 05-16-1993 (5x)";
  // The template's letters are LASTX, the X coming from "(5x)", so "(17x)" with another date still
  // spells it. The built-in form spells DOWNLOADEDTIMES; a trailing "today" adds letters and a
  // bare "Downloaded" lacks some, so both fail.
  const OldCase cases[] = {
      {"the same line", builtIn, builtIn, true},
      {"another count and PIPE column", Blanks(9) + "| Downloaded -> 1234 Time(s)", builtIn, true},
      {"written in lower case", Blanks(31) + "| downloaded -> 3 time(s)", builtIn, true},
      {"code-page letter o with circumflex", Blanks(31) + "| D\x93wnloaded -> 3 Time(s)", builtIn,
       true},
      {"template with another count and date", Blanks(20) + "| Last 01-02-1992 (17x)", templ,
       true},
      {"built-in line after a switch to a template", Blanks(31) + "| Downloaded -> 3 Time(s)",
       templ, true},
      {"blank and bar only", Blanks(31) + "|", builtIn, false},
      {"nothing but digits and signs", Blanks(31) + "| 12 -> (3)", builtIn, false},
      {"an annotation with words after it", Blanks(31) + "| Downloaded -> 3 Time(s) today",
       builtIn, false},
      {"part of the words", Blanks(31) + "| Downloaded", builtIn, false},
      {"description: Windows 3.1", Blanks(31) + "| Windows 3.1", builtIn, false},
      {"description: demo.", Blanks(31) + "| demo.", builtIn, false},
      {"description: else.", Blanks(31) + "| else.", builtIn, false},
      {"description: Ems", Blanks(31) + "| Ems", builtIn, false},
      {"description: TIME", Blanks(31) + "| TIME", builtIn, false},
      {"an old template line against the built-in form", Blanks(31) + "| Last 01-02-1992 (3x)",
       builtIn, false},
      {"DATA.DAT file line", "DATA.DAT       4096  01-02-92  Data", builtIn, false},
  };
  for (const OldCase& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(IsOldAnnotation(c.line, c.annotation), c.expected);
  }
}

// The letter test done the plain way: each character upper-cased on its own.
bool ModelSpells(std::string_view line, std::string_view letters) {
  std::string mine;
  for (char c : line) {
    char up = support::UpcaseChar(c);
    if (up >= 'A' && up <= 'Z') mine += up;
  }
  // Without the check for empty letters, an annotation that has none would match a line that has
  // none.
  return !letters.empty() && mine == letters;
}

bool ModelIsOld(std::string_view line, std::string_view annotation) {
  std::string letters;
  for (char c : annotation) {
    char up = support::UpcaseChar(c);
    if (up >= 'A' && up <= 'Z') letters += up;
  }
  return ModelSpells(line, letters) || ModelSpells(line, "DOWNLOADEDTIMES");
}

// Every byte value in every place that matters of a built-in and of a
// template annotation, against the model; one test object for many lines,
// as the DIR phase uses it.
TEST(IsOldAnnotation, AgreesWithTheLetterByLetterModelForEveryByte) {
  const std::string builtIn = Blanks(31) + "| Downloaded -> 5 Time(s)";
  const std::string templ = Blanks(31) + "| Last 05-16-1993 (5x)";
  // Spells nothing itself, so a line can match here through the built-in form alone.
  const std::string withoutLetters = Blanks(31) + "| 5 -> 6";
  for (const std::string& annotation : {builtIn, templ, withoutLetters}) {
    SCOPED_TRACE(annotation);
    // The object keeps a view of annotation, not a copy, so the string has to outlive it.
    OldAnnotationTest test(annotation);
    int agreedTrue = 0;
    // The third base lacks the final S: it matches only when the byte added at its end upper-cases
    // to S.
    for (const std::string& base : {builtIn, templ, Blanks(31) + "| Downloaded -> 5 Time"}) {
      for (std::size_t at : {std::size_t{0}, std::size_t{33}, std::size_t{34}, std::size_t{40},
                             base.size()}) {
        for (int b = 0; b < 256; ++b) {
          std::string line = base;
          line.insert(at, 1, static_cast<char>(b));
          const bool expected = ModelIsOld(line, annotation);
          ASSERT_EQ(test(line), expected) << "byte " << b << " at " << at;
          ASSERT_EQ(IsOldAnnotation(line, annotation), expected) << "byte " << b << " at " << at;
          agreedTrue += expected;
        }
      }
    }
    // Guards against a sweep in which both sides answer false throughout.
    EXPECT_GT(agreedTrue, 0);
  }
}

}  // namespace
}  // namespace merix::dirs
