/*
 * Checks the generated page by exact text. The span cases go from colour-coded text through
 * ParseColourCodes and ColourHtmlPage, and Body cuts out the part inside <pre> for comparison; the
 * last test looks at the head and at a page without lines.
 */
#include "support/colour_html.h"

#include <gtest/gtest.h>

#include <string>

namespace merix::support {
namespace {

// The <pre> part of the page.
std::string Body(const std::string& page) {
  const std::size_t start = page.find("<pre>\n");
  const std::size_t end = page.find("</pre>");
  if (start == std::string::npos || end == std::string::npos) return "no <pre>: " + page;
  // "<pre>\n" is 6 characters long, so the text starts at start + 6 and the length shrinks by the
  // same 6.
  return page.substr(start + 6, end - start - 6);
}

// In the first case the second @X1E repeats the current colour, so ABCD stays one span: runs
// follow the attributes of the cells, not the codes.
TEST(ColourHtml, RunsOfOneAttributeAreSpansOfItsClasses) {
  struct Case {
    const char* label;
    std::string text;
    bool ice;
    const char* body;
  } cases[] = {
      {"one span per run", "@X1EAB@X1ECD@X4F!", false,
       "<span class=\"fE b1\">ABCD</span><span class=\"fF b4\">!</span>\n"},
      {"a bright background blinks on the dark one", "@X9Ax", false,
       "<span class=\"fA b1 k\">x</span>\n"},
      {"with iCE it is the bright background", "@X9Ax", true, "<span class=\"fA b9\">x</span>\n"},
      {"empty lines are empty", "A\r\n\r\nB\r\n", false,
       "<span class=\"f7 b0\">A</span>\n\n<span class=\"f7 b0\">B</span>\n"},
      {"markup characters are escaped", "<a href=\"x\">&amp;", false,
       "<span class=\"f7 b0\">&lt;a href=&quot;x&quot;&gt;&amp;amp;</span>\n"},
      {"code page 437 as UTF-8, the bar stays a bar", "\xDF|\xFE\xE1", false,
       "<span class=\"f7 b0\">\u2580|\u25A0\u00DF</span>\n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Body(ColourHtmlPage(ParseColourCodes(c.text), "T", c.ice)), c.body) << c.label;
}

TEST(ColourHtml, PageIsUtf8WithAnEscapedTitle) {
  const std::string page = ColourHtmlPage({}, "HOT<\xE1>", false);
  // rfind with position 0 can match only at the very start, so nothing may precede the doctype.
  EXPECT_EQ(page.rfind("<!DOCTYPE html>\n", 0), 0u) << page;
  EXPECT_NE(page.find("<meta charset=\"utf-8\">"), std::string::npos);
  EXPECT_NE(page.find("<title>HOT&lt;\u00DF&gt;</title>"), std::string::npos) << page;
  EXPECT_EQ(Body(page), "");
}

}  // namespace
}  // namespace merix::support
