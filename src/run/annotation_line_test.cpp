/*
 * Pins the text of the annotation line down to its last character. Each row of a table fills a
 * RunSettings and a WorkRecord, and BuildAnnotation's whole result is compared, so blanks, cuts,
 * masking and macro order are checked together. ReplaceMacro is also called directly, for a value
 * that holds its own macro and for the 255-character cut, neither of which a built line can show.
 */
#include "run/annotation_line.h"

#include <gtest/gtest.h>

#include <string>

#include "run/run_context.h"

namespace merix::run {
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
  // 119 characters, of which the first 100 are taken: the macros end at character 58, so the cut
  // drops only x's. Expanded behind 31 blanks and the bar, the text passes 100 and is cut a second
  // time.
  const std::string longTemplate = "Downloaded @USERCOUNT@ times, last on @DLDATE@ at @DLTIME@ " +
                                   std::string(60, 'x');
  // Where a row is cut, the expected text shows which limit acted. PIPE 200 gives 81 blanks,
  // leaving 19 of the 100 characters for "| Downloaded -> 5 T". The count 12345 keeps five digits
  // in the built-in form, but a template takes it through a four-character string.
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
      {"a date holding the time macro shows it as '?': nothing of it is expanded", 1,
       "@DLDATE@", 3, "@DLTIME@xy", "10:15", "| ??????????"},
      {"a terminal's title sequence in the date and time shows as '?'", 1, "@DLDATE@ @DLTIME@",
       3, "\x1B]0;pwned\a", "\x1B[5m", "| ??0??????? ??5?"},
      {"what dates and times are made of stays", 1, "@DLDATE@ @DLTIME@", 3, "16.05/93 -",
       " 9:05", "| 16.05/93 -  9:05"},
      {"a control byte or a letter in the time shows as '?'", 1, "@DLTIME@", 3, "05-16-1993",
       "1\r\n5a", "| 1??5?"},
      {"template cut to 100 when taken: its macro is broken", 1,
       std::string(95, 'a') + "@DLTIME@", 3, "05-16-1993", "10:15",
       "| " + std::string(95, 'a') + "@DL"},
      {"template expansion cut to 100", 32, longTemplate, 7, "05-16-1993", "10:15",
       (Blanks(31) + "| Downloaded 7 times, last on 05-16-1993 at 10:15 " + std::string(60, 'x'))
           .substr(0, 100)},
  };
  for (const BuildCase& c : cases) {
    SCOPED_TRACE(c.label);
    RunSettings settings;
    settings.pipeColumn = static_cast<std::int16_t>(c.pipe);
    settings.userString = c.userString;
    WorkRecord r;
    // The name does not reach the line: BuildAnnotation reads the record's count, date and time.
    r.SetFileName("PKZ204G.EXE");
    r.SetCount(c.count);
    r.SetDlDate(c.date);
    r.SetDlTime(c.time);
    EXPECT_EQ(BuildAnnotation(settings, r).str(), c.expected);
  }
}

TEST(ReplaceMacro, ValueHoldingTheMacroIsExpandedWithinTenReplacements) {
  support::Text255 text = "<@A@>";
  // Each pass searches from the left again and finds the macro just behind the x it added, so ten
  // passes leave ten x's and one macro.
  ReplaceMacro(text, "@A@", "x@A@");
  EXPECT_EQ(text.str(), "<" + std::string(10, 'x') + "@A@>");
}

TEST(ReplaceMacro, ExpansionStopsAt255Characters) {
  support::Text255 text = "@A@@A@";
  // The first replacement gives 128 + 3 = 131 characters, the second 256, of which the last is
  // dropped.
  ReplaceMacro(text, "@A@", std::string(128, 'y'));
  EXPECT_EQ(text.str(), std::string(255, 'y'));
}

}  // namespace
}  // namespace merix::run
