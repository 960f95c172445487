#include "dirs/annotation.h"

#include <gtest/gtest.h>

#include <string>

#include "dirs/dirs_test_bed.h"

namespace merix::dirs {
namespace {

std::string Blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }
std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

struct BuildCase {
  const char* label;
  int pipe;
  std::string userString;
  std::uint16_t count;
  std::string date;
  std::string time;
  std::string expected;
};

TEST(BuildAnnotation, BuiltInAndTemplateForms) {
  const std::string longTemplate = "Downloaded @USERCOUNT@ times, last on @DLDATE@ at @DLTIME@ " +
                                   std::string(60, 'x');
  const BuildCase cases[] = {
      {"default, count 5", 32, "", 5, "05-16-1993", "10:15",
       Blanks(31) + "| Downloaded -> 5 Time(s)"},
      {"PIPE 1: no blanks", 1, "", 5, "05-16-1993", "10:15", "| Downloaded -> 5 Time(s)"},
      {"PIPE 0 counts as 1", 0, "", 5, "05-16-1993", "10:15", "| Downloaded -> 5 Time(s)"},
      {"PIPE 200: 81 blanks, cut to 100", 200, "", 5, "05-16-1993", "10:15",
       Blanks(81) + "| Downloaded -> 5 T"},
      {"five-digit count shown whole", 32, "", 12345, "05-16-1993", "10:15",
       Blanks(31) + "| Downloaded -> 12345 Time(s)"},
      {"count above the signed range", 10, "", 65535, "05-16-1993", "10:15",
       Blanks(9) + "| Downloaded -> 65535 Time(s)"},
      {"template, five-digit count cut to four", 32, "@USERCOUNT@ downloads", 12345,
       "05-16-1993", "10:15", Blanks(31) + "| 1234 downloads"},
      {"template, date twice", 5, "@DLDATE@ and @DLDATE@", 3, "05-16-1993", "10:15",
       Blanks(4) + "| 05-16-1993 and 05-16-1993"},
      {"template, eleven times: the last stays", 1, Repeat("@DLTIME@", 11), 3, "05-16-1993",
       "10:15", "| " + Repeat("10:15", 10) + "@DLTIME@"},
      {"template, lower-case macro stays", 1, "at @dltime@ @DLTIME@", 3, "05-16-1993", "10:15",
       "| at @dltime@ 10:15"},
      {"template, time cut to five", 1, "@DLTIME@", 3, "05-16-1993", "10:15:", "| 10:15"},
      {"time replaced before date: a date holding the time macro keeps it", 1, "@DLDATE@", 3,
       "@DLTIME@xy", "10:15", "| @DLTIME@xy"},
      {"template cut to 100 when taken: its macro is broken", 1,
       std::string(95, 'a') + "@DLTIME@", 3, "05-16-1993", "10:15",
       "| " + std::string(95, 'a') + "@DL"},
      {"template expansion cut to 100", 32, longTemplate, 7, "05-16-1993", "10:15",
       (Blanks(31) + "| Downloaded 7 times, last on 05-16-1993 at 10:15 " + std::string(60, 'x'))
           .substr(0, 100)},
  };
  for (const BuildCase& c : cases) {
    SCOPED_TRACE(c.label);
    testing::DirsTestBed bed;
    bed.ctx.settings.pipeColumn = static_cast<std::int16_t>(c.pipe);
    bed.ctx.settings.userString = c.userString;
    counting::WorkRecord& r = bed.ctx.workDb.currentRecord;
    r.SetFileName("PKZ204G.EXE");
    r.SetCount(c.count);
    r.SetDlDate(c.date);
    r.SetDlTime(c.time);
    BuildAnnotation(bed.ctx);
    EXPECT_EQ(bed.ctx.annotationLine.str(), c.expected);
  }
}

TEST(ReplaceMacro, ValueHoldingTheMacroIsExpandedWithinTenReplacements) {
  Text255 text = "<@A@>";
  ReplaceMacro(text, "@A@", "x@A@");
  EXPECT_EQ(text.str(), "<" + std::string(10, 'x') + "@A@>");
}

TEST(ReplaceMacro, ExpansionStopsAt255Characters) {
  Text255 text = "@A@@A@";
  ReplaceMacro(text, "@A@", std::string(128, 'y'));
  EXPECT_EQ(text.str(), std::string(255, 'y'));
}

TEST(LetterSet, UpperCasesThroughTheCodePage) {
  auto bit = [](char c) { return std::uint32_t{1} << (c - 'A'); };
  EXPECT_EQ(LetterSet("a-B 1"), bit('A') | bit('B'));
  // 0x98 (y with diaeresis) is Y; 0x94 (o with diaeresis) becomes an
  // accented capital, which is no letter A to Z.
  EXPECT_EQ(LetterSet("\x98\x94"), bit('Y'));
  EXPECT_EQ(LetterSet("| 12 -> ()"), 0u);
}

struct OldCase {
  const char* label;
  std::string line;
  std::string annotation;
  bool expected;
};

TEST(IsOldAnnotation, OnlyTheAnnotationsLettersInOrderCount) {
  const std::string builtIn = Blanks(31) + "| Downloaded -> 5 Time(s)";
  const std::string templ = Blanks(31) + "| Last 05-16-1993 (5x)";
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

}  // namespace
}  // namespace merix::dirs
