/*
 * Checks the wording of error numbers and the shaded box drawn for a run-time error. The first
 * test compares plain strings. The second draws each box on a fresh fake console and reads it back
 * in two ways, as screen rows and as the plain log, because the box has to look the same in both.
 */
#include "support/error_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console_kit.h"
#include "testkit/fakes.h"
#include "testkit/screen_cells.h"

namespace merix::support {
namespace {

using merix::testing::RowText;

TEST(ErrorText, ClassWordsAndMessages) {
  struct Case {
    const char* label;
    // Signed 16-bit, as ErrorText takes it, so 65535 arrives as -1 and falls outside the class
    // ranges.
    std::int16_t code;
    std::string expected;
  } const cases[] = {
      {"0 has no class", 0, "UNKNOWN ERROR: 0"},
      {"65535 reads as -1", static_cast<std::int16_t>(65535), "UNKNOWN ERROR: -1"},
      {"other negatives", -5, "UNKNOWN ERROR: -5"},
      {"1 is a DOS code without a message", 1, "DOS ERROR: 1"},
      {"file not found", 2, "DOS ERROR: File not found"},
      {"access denied", 5, "DOS ERROR: File access denied"},
      {"rename across drives", 17, "DOS ERROR: Can't rename across drives"},
      {"top of the DOS range", 99, "DOS ERROR: 99"},
      {"first I/O code", 100, "I/O ERROR: Disk read error"},
      {"write error", 101, "I/O ERROR: Disk write error"},
      {"bad numeric format", 106, "I/O ERROR: Bad numeric format"},
      {"top of the I/O range", 149, "I/O ERROR: 149"},
      {"first critical code", 150, "CRITICAL ERROR: Disk is write-protected"},
      {"longest message", 155, "CRITICAL ERROR: Bad drive request structure length"},
      {"last critical message", 162, "CRITICAL ERROR: Hardware failure"},
      {"top of the critical range", 199, "CRITICAL ERROR: 199"},
      {"first fatal code", 200, "FATAL ERROR: Division by zero"},
      {"range check", 201, "FATAL ERROR: Range check"},
      {"last fatal message", 207, "FATAL ERROR: Bad floating point operation"},
      {"top of the fatal range", 249, "FATAL ERROR: 249"},
      {"above every class", 250, "UNKNOWN ERROR: 250"},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorText(c.code), c.expected) << c.label;
}

// Box lines are 60 columns, but two may be longer. The location line stops at 79: its fixed parts
// take 51, leaving 28 for the location, so a longer one keeps 12 characters, "..." and the last
// 13. The message for 155 makes a line of 5 + 6 + 50 = 61 columns, which replaces the right border
// entirely.
TEST(RuntimeErrorBox, DrawsTheShadedBox) {
  const std::string shades5(5, '\xB1');
  // The width is written out again here, so a change of the box's width in the drawing code fails
  // this test.
  const std::string border(60, '\xB1');
  struct Case {
    const char* label;
    std::uint16_t number;
    std::string location;
    std::string thirdLine;
    // The blanks fill the line up to column 55, where the right border begins: 5 shades, 6 blanks
    // and the 24 characters of "FATAL ERROR: Range check" make 35, so 20 blanks follow.
    std::string fourthLine;
  } const cases[] = {
      {"range check at a write", 201, "WRITE C:\\PCB\\DIR1.$$$",
       shades5 + "      Runtime error 201 at location WRITE C:\\PCB\\DIR1.$$$     " + shades5,
       shades5 + "      FATAL ERROR: Range check" + std::string(20, ' ') + shades5},
      {"a small number is right-aligned in three columns", 2, "OPEN DLOG.TXT",
       shades5 + "      Runtime error   2 at location OPEN DLOG.TXT     " + shades5,
       shades5 + "      DOS ERROR: File not found" + std::string(19, ' ') + shades5},
      {"a long location is shortened in its middle, to one column short of the screen", 3,
       "OPEN C:\\PCB\\A_RATHER_LONG_DIRECTORY\\MERIX.DAT",
       shades5 + "      Runtime error   3 at location OPEN C:\\PCB\\...ORY\\MERIX.DAT     " + shades5,
       shades5 + "      DOS ERROR: Path not found" + std::string(19, ' ') + shades5},
      {"a long message runs over the right border", 155, "READ A",
       shades5 + "      Runtime error 155 at location READ A     " + shades5,
       shades5 + "      CRITICAL ERROR: Bad drive request structure length"},
  };
  for (const Case& c : cases) {
    // New for each case, so the bell count and the log hold one box only.
    testing::FakeDisplay display;
    testing::FakeClock clock;
    console::ConsoleKit kit(display, clock);
    ShowRuntimeErrorBox(kit, c.number, c.location);

    // The box starts with BEL and a line end, which leaves row 1 without shading and puts the top
    // border on row 2.
    EXPECT_EQ(RowText(kit, 1).find('\xB1'), std::string::npos) << c.label << ": the bell line";
    EXPECT_EQ(RowText(kit, 2).substr(0, 61), border + ' ') << c.label;
    // The extra blank at the end proves that the line stops there; without it, a line that ran on
    // would still match.
    EXPECT_EQ(RowText(kit, 3).substr(0, c.thirdLine.size() + 1), c.thirdLine + ' ') << c.label;
    EXPECT_EQ(RowText(kit, 4).substr(0, c.fourthLine.size() + 1), c.fourthLine + ' ') << c.label;
    EXPECT_EQ(RowText(kit, 5).substr(0, 61), border + ' ') << c.label;
    // Five line ends, counting the one after the bell, take the cursor from row 1 to row 6.
    EXPECT_EQ(kit.CursorRow(), 6) << c.label << ": every line ended";
    EXPECT_LE(c.thirdLine.size(), 79u) << c.label;
    EXPECT_EQ(display.bells, 1) << c.label;
    // The empty first entry is the bell's line. The message line is one entry because it is
    // composed whole before it is written.
    EXPECT_EQ(display.log, (std::vector<std::string>{"", border, c.thirdLine, c.fourthLine, border}))
        << c.label << ": the plain log holds the box as it is shown";
  }
}

}  // namespace
}  // namespace merix::support
