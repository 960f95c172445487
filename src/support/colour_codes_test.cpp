/*
 * Checks how text with colour codes is parsed into cells. Each case runs through ParseColourCodes,
 * and Cells turns the resulting lines back into one readable string, which is compared with the
 * expected one. A wrong colour, character or line break thus shows up in the same comparison.
 */
#include "support/colour_codes.h"

#include <gtest/gtest.h>

#include <string>

namespace merix::support {
namespace {

// The cells as text: "{AA}" where the attribute changes (also at the start
// of every line), then the characters; lines joined by "/".
std::string Cells(const std::vector<ColourLine>& lines) {
  std::string out;
  for (std::size_t n = 0; n < lines.size(); ++n) {
    if (n > 0) out += '/';
    // No attribute byte equals -1, so the first cell of a line always writes its colour, even when
    // it carries over from the line before.
    int shown = -1;
    for (const ColourCell& cell : lines[n]) {
      if (cell.attribute != shown) {
        char code[8];
        std::snprintf(code, sizeof code, "{%02X}", cell.attribute);
        out += code;
        shown = cell.attribute;
      }
      out += static_cast<char>(cell.character);
    }
  }
  return out;
}

TEST(ColourCodes, TextBecomesCellsOfTheCodesColours) {
  struct Case {
    const char* label;
    std::string text;
    const char* cells;
  } cases[] = {
      {"grey on black before any code", "AB", "{07}AB"},
      {"background first, then foreground", "@X1EAB@X4Fc", "{1E}AB{4F}c"},
      {"a blinking background is kept in the byte", "@X9Ax", "{9A}x"},
      {"lower-case digits are text", "@X1ex", "{07}@X1ex"},
      {"a lower-case x is text", "@x1Ex", "{07}@x1Ex"},
      {"a code cut short is text", "a@X1", "{07}a@X1"},
      {"@X00 saves, @XFF restores", "@X1EA@X00@X4FB@XFFC", "{1E}A{4F}B{1E}C"},
      {"@XFF without a save restores grey", "@X1EA@XFFB", "{1E}A{07}B"},
      {"a later save replaces the earlier", "@X1E@X00@X2F@X00@X30@XFFz", "{2F}z"},
      {"the colour carries over a line end", "@X0AA\r\nB", "{0A}A/{0A}B"},
      {"LF alone ends a line, CR takes no cell", "A\nB\rC", "{07}A/{07}BC"},
      {"a final line end adds no line", "A\r\nB\r\n", "{07}A/{07}B"},
      {"empty lines stay", "A\r\n\r\nB", "{07}A//{07}B"},
      {"a code after the last line end makes a line", "A\r\n@X07", "{07}A/"},
      {"Ctrl-Z ends the text", "A\r\n\x1A" "B\r\n", "{07}A"},
      {"an ANSI sequence takes no cell", "\x1B[2J\r\n\x1B[1;37mA", "/{07}A"},
      {"a lone ESC is a cell", "\x1BZ", "{07}\x1BZ"},
      {"a tab reaches the next multiple of 8", "AB\tC", "{07}AB      C"},
      {"code page 437 bytes are cells", "\xDF|\xFE", "{07}\xDF|\xFE"},
  };
  // In "@X1E@X00@X2F@X00@X30@XFFz" the second save overwrites 1E with 2F, so z gets 2F. A trailing
  // "/" in an expected string means an empty last line; no lines at all and a single empty line
  // both give "".
  for (const Case& c : cases) EXPECT_EQ(Cells(ParseColourCodes(c.text)), c.cells) << c.label;
}

}  // namespace
}  // namespace merix::support
