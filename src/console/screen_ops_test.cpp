/*
 * Checks number grouping against fixed strings and then against a second, simpler statement of the
 * rule, and checks the direct screen writes by reading cells back. FormatThousands has a short way
 * for whole numbers and a general way for the rest; the sweep compares both with text built from
 * RealToText, so the two ways must agree where they meet. The screen tests draw through a
 * ConsoleKit on a fake display and clock, then look at characters, attributes, window and cursor.
 */
#include "console/screen_ops.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "console/console_kit.h"
#include "support/text.h"
#include "support/version.h"
#include "testkit/fakes.h"
#include "testkit/screen_cells.h"

namespace merix::console {
namespace {

using merix::testing::AttrAt;
using merix::testing::RowText;

// The display and clock must stay declared before the kit: members are built in order of
// declaration, and the kit is built from both.
class ScreenOpsTest : public ::testing::Test {
 protected:
  testing::FakeDisplay display;
  testing::FakeClock clock;
  ConsoleKit kit{display, clock};
};

TEST(FormatThousandsTest, GroupsDigitsAndGivesUpLeadingBlanks) {
  struct Case {
    const char* label;
    double value;
    int width;
    int decimals;
    const char* expected;
  };
  // The rows without decimals take the short way, as their widths lie within 0 to 20; the two with
  // decimals take the general way.
  const Case cases[] = {
      {"one blank given up for the comma", 10240, 7, 0, " 10,240"},
      {"no blank to give up: the text grows", 9999, 4, 0, "9,999"},
      {"zero keeps its width", 0, 7, 0, "      0"},
      {"three digits need no comma", 999, 3, 0, "999"},
      {"comma right after the first digit", 1000, 0, 0, "1,000"},
      {"two groups, no room at all", 1234567, 0, 0, "1,234,567"},
      {"decimals: groups counted before the point", 1234567.5, 12, 2, "1,234,567.50"},
      {"decimals: only as many blanks given up as commas", 1234.56, 9, 1, "  1,234.6"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatThousands(c.value, c.width, c.decimals).str(), c.expected) << c.label;
  }
}

// The grouping rule, on the number as RealToText writes it in the width (at
// most 20 characters): a comma before every group of three characters left
// of the point (of the end, without decimals) that has a character other
// than a blank before it (a minus sign counts: -123 gives "-,123"), and
// for each comma one leading blank fewer while there is one.
std::string GroupedByTheRule(double value, int width, int decimals) {
  const std::string text = support::RealToText(value, width, decimals).str();
  // A text with no character but blanks gives npos here; the minimum turns that into the length,
  // so substr below stays in range.
  const std::size_t blanks = std::min(text.find_first_not_of(' '), text.size());
  const std::string number = text.substr(blanks);
  const int size = static_cast<int>(number.size());
  const int point = decimals == 0 ? size : size - decimals - 1;
  std::string grouped;
  for (int i = 0; i < size; ++i) {
    // Without i > 0, 999 would start with a comma, since 3 - 0 divides by three; without i <
    // point, one would land before the decimal point. For 1234567.50 the point is at 7, so commas
    // go in at 1 and 4.
    if (i > 0 && i < point && (point - i) % 3 == 0) grouped += ',';
    grouped += number[static_cast<std::size_t>(i)];
  }
  const std::size_t commas = grouped.size() - number.size();
  return std::string(blanks - std::min(blanks, commas), ' ') + grouped;
}

TEST(FormatThousandsTest, NumbersAgreeWithTheGroupingRule) {
  std::vector<double> values = {0, -0.0, 0.49, 0.5, 1, 9.5, 99.5, 999, 999.5, 1000, 65535, 999999,
                                1e6, 123456789, 999999999999999.0, 1e15, 1e15 + 2, 2e18, -1, -1234,
                                -0.4};
  // Digit counts change around powers of ten, and the halves test rounding: 999.5 without decimals
  // becomes 1,000 and gains a comma.
  for (double p = 1; p < 1e16; p *= 10) {
    for (double d : {-1.0, 0.0, 1.0, 0.5, -0.5}) values.push_back(p + d);
  }
  for (int v = 0; v < 20000; v += 7) values.push_back(v * 53.0);
  for (double value : values) {
    // Widths below 0 and above 20 force the general way even for values that otherwise take the
    // short one.
    for (int width = -2; width <= 24; ++width) {
      for (int decimals : {0, 2}) {
        EXPECT_EQ(FormatThousands(value, width, decimals).str(),
                  GroupedByTheRule(value, width, decimals))
            << value << " in " << width << " with " << decimals << " decimals";
      }
    }
  }
}

TEST_F(ScreenOpsTest, WriteAtRunsOnIntoTheNextRowAndLeavesTheCursor) {
  kit.MoveCursor(3, 7);
  WriteAt(kit, 75, 3, "ABCDEFGHIJ", 14, 1);
  // Columns 75 to 80 hold six characters, which leaves four for row 4.
  EXPECT_EQ(RowText(kit, 3).substr(74), "ABCDEF");
  EXPECT_EQ(RowText(kit, 4).substr(0, 5), "GHIJ ");
  for (int column = 75; column <= 80; ++column) EXPECT_EQ(AttrAt(kit, column, 3), 0x1E) << column;
  for (int column = 1; column <= 4; ++column) EXPECT_EQ(AttrAt(kit, column, 4), 0x1E) << column;
  EXPECT_NE(AttrAt(kit, 5, 4), 0x1E);
  EXPECT_EQ(kit.CursorColumn(), 3);
  EXPECT_EQ(kit.CursorRow(), 7);
}

TEST_F(ScreenOpsTest, WriteAtStopsAtTheEndOfScreenMemory) {
  const WindowCorners before = kit.Window();
  // A blinking foreground (16 and more) and a background above 7 are taken
  // as the byte foreground + 16 * background.
  WriteAt(kit, 78, 25, "12345", 0x8C, 1);
  // The third character goes to offset 3998, the last cell; the fourth would start at 4000, where
  // WriteAt stops.
  EXPECT_EQ(RowText(kit, 25).substr(77), "123");
  EXPECT_EQ(AttrAt(kit, 80, 25), 0x9C);
  // The state behind the screen memory is intact.
  EXPECT_EQ(kit.Window().x1, before.x1);
  EXPECT_EQ(kit.Window().y1, before.y1);
  EXPECT_EQ(kit.Window().x2, before.x2);
  EXPECT_EQ(kit.Window().y2, before.y2);
  EXPECT_EQ(kit.CursorColumn(), 1);
}

TEST_F(ScreenOpsTest, BannerIsCentredOnRow25WhiteOnBlue) {
  kit.SetBackground(2);
  WriteAt(kit, 1, 12, "left over", 7, 0);
  kit.MoveCursor(40, 12);
  ShowBanner(kit);

  const std::string row = RowText(kit, 25);
  const std::size_t first = row.find_first_not_of(' ');
  const std::size_t last = row.find_last_not_of(' ');
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(row.substr(first, support::kVersionText.size()), support::kVersionText);
  const std::size_t length = last - first + 1;
  // The division rounds down, so an odd blank goes to the right: a text of 61 would start after 9
  // blanks and leave 10.
  EXPECT_EQ(first, (80 - length) / 2) << row;
  for (int column = 1; column <= 80; ++column) EXPECT_EQ(AttrAt(kit, column, 25), 0x1F) << column;

  EXPECT_EQ(RowText(kit, 12), std::string(80, ' '));
  EXPECT_EQ(kit.CurrentAttribute() >> 4, 0);
  EXPECT_EQ(kit.CursorColumn(), 1);
  EXPECT_EQ(kit.CursorRow(), 1);
}

}  // namespace
}  // namespace merix::console
