/*
 * Runs the bulletin writer against a scratch directory, a fake display and a file layer that can
 * be told to fail, and compares the bytes it leaves behind. A test builds a Rig, puts counts into
 * its tree, adjusts settings or arms a failure, then calls WriteHotFilesBulletin and reads the
 * files, screen row or log back. Settings and failures have to be in place before that call, since
 * it does all its work in one go. Exact layout comes first, then names and limits, then failed
 * writes, the HTML page and the message on the screen.
 */
#include "counting/bulletin.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console_kit.h"
#include "counting/download_tree.h"
#include "platform/dos_files_posix.h"
#include "run/caller_log.h"
#include "run/run_context.h"
#include "support/colour_html.h"
#include "support/termination.h"
#include "testkit/counting_rig.h"
#include "testkit/fakes.h"
#include "testkit/screen_cells.h"

namespace merix::counting {
namespace {

using merix::testing::AttrAt;
using merix::testing::RowText;

using merix::testing::FakeClock;
using merix::testing::FakeDisplay;
using merix::testing::FakeSystem;
using merix::testing::ReadFileBytes;
using merix::testing::TempDir;

const std::string kRule = "@X0F" + std::string(78, '\xDF') + "@X07\r\n";
// Spelled out rather than built from support::kVersionText, so a new version text has to be
// changed here and in ExactBytes too.
const std::string kFooter = std::string("@X0F\xFE MERIX Ver 2.2\xE1") +
                            std::string(kBulletinCredit) + "\r\n";

// Date, time and a minimum of 5 are fixed so that headings and classes are predictable: a count's
// class follows from count - 5.
struct Rig : merix::testing::CountingRig {
  Rig() {
    ctx.settings.bulletinPath = (dir.path() / "HOTFILES").string();
    ctx.settings.minDownloadText = "5";
    ctx.dates.todayText = "05-17-1993";
    ctx.start.time = "(14:30)";
  }
  std::string Bulletin() const { return ReadFileBytes(ctx.settings.bulletinPath); }
  // What follows the rule line.
  std::string Body() const {
    std::string b = Bulletin();
    std::size_t at = b.find(kRule);
    // A bulletin without the rule gives an empty body, so a comparison with expected entries fails
    // instead of running on the heading lines.
    return at == std::string::npos ? "" : b.substr(at + kRule.size());
  }
};

// Pins the heading lines, which Body() cuts off. Centring to 86 counts the bytes of the colour
// codes: the first heading has 77, so 9 blanks are split 4 before and 5 after; the second has 64,
// so 11 and 11.
TEST(HotFilesBulletin, ExactBytes) {
  struct Case {
    const char* label;
    bool noTag;
    std::string_view credit;
  };
  const Case cases[] = {{"full credit", false, kBulletinCredit},
                        {"/NOTAG", true, kBulletinShortCredit}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Rig rig;
    rig.ctx.switches.noTag = c.noTag;
    // Added out of name order on purpose: A.ZIP must still come out first, and C.ZIP, one short of
    // the minimum, must leave no gap between the two.
    rig.Downloaded("LONGNAME.ZIP", 30);
    rig.Downloaded("C.ZIP", 4);
    rig.Downloaded("A.ZIP", 5);
    WriteHotFilesBulletin(rig.ctx, rig.tree);
    const std::string expected =
        "\x1B[2J\r\n"
        "    @X0AThis HOT FILES list was last updated on @X0F05-17-1993@X0A at@X0F (14:30)"
        "     \r\n"
        "           @X0Aand includes files downloaded (@X0F5@X0A) times or more.@X07"
        "           \r\n"
        "\r\n"
        "@X0DRank    FileName   Cnt  Rank    FileName   Cnt Rank    FileName    Cnt@X07\r\n" +
        kRule +
        "@X0B            A.ZIP    5  "
        "@X0F**** LONGNAME.ZIP   30  "
        "\r\n"
        "\r\n"
        "@X0F\xFE MERIX Ver 2.2\xE1" +
        std::string(c.credit) + "\r\n";
    EXPECT_EQ(rig.Bulletin(), expected);
    // Either credit has to end in @X07, or the footer's colour would stay in force after the
    // bulletin.
    EXPECT_EQ(c.credit.substr(c.credit.size() - 4), "@X07");
  }
}

TEST(HotFilesBulletin, ClassBoundariesAndSevenEntries) {
  Rig rig;
  // Against the minimum of 5 these are excesses of -1, 0, 3, 7, 12, 13, 24 and 25, at the edges of
  // the classes. Adding 100 keeps the names equally long, so name order is also count order.
  for (int count : {4, 5, 8, 12, 17, 18, 29, 30}) {
    rig.Downloaded("N" + std::to_string(100 + count) + ".ZIP", count);
  }
  WriteHotFilesBulletin(rig.ctx, rig.tree);
  // Count 4 is below MIN_DOWNLOAD 5 and takes no place in the lines of three.
  EXPECT_EQ(rig.Body(),
            "@X0B         N105.ZIP    5  @X0A   *     N108.ZIP    8  @X0C  **     N112.ZIP   12\r\n"
            "@X0C  **     N117.ZIP   17  @X0E ***     N118.ZIP   18  @X0E ***     N129.ZIP   29\r\n"
            "@X0F****     N130.ZIP   30  \r\n"
            "\r\n" +
                kFooter);
  EXPECT_NE(RowText(rig.kit, 7).find("Writing out the Popular Files Report...."),
            std::string::npos);
  // The low four bits are the foreground colour. The text starts in column 1 although the cursor
  // is put in column 2, because it begins with a carriage return.
  EXPECT_EQ(AttrAt(rig.kit, 1, 7) & 0x0F, 11);
}

TEST(HotFilesBulletin, SixEntriesEndTheirLineThenTwoEmptyLines) {
  Rig rig;
  // A count of 7 is an excess of 2, the last one without a star. The sixth entry ends its own
  // line, so both closing line ends show as empty lines; after seven entries the first of them
  // only ends the open line.
  for (char c = 'A'; c <= 'F'; ++c) rig.Downloaded(std::string(1, c) + ".ZIP", 7);
  WriteHotFilesBulletin(rig.ctx, rig.tree);
  EXPECT_EQ(rig.Body(),
            "@X0B            A.ZIP    7  @X0B            B.ZIP    7  @X0B            C.ZIP    7\r\n"
            "@X0B            D.ZIP    7  @X0B            E.ZIP    7  @X0B            F.ZIP    7\r\n"
            "\r\n"
            "\r\n" +
                kFooter);
}

TEST(HotFilesBulletin, NamesAndCountsFromOneToTheirWidestFillTheirColumns) {
  Rig rig;
  // A name of 12 and a count of 5 digits fill their columns completely and so stand with no blank
  // between them.
  rig.Downloaded("ABCDEFGH.ZIP", 65540);  // the count stops at 65535
  rig.Downloaded("Q", 10);
  rig.Downloaded("R.Z", 12345);
  WriteHotFilesBulletin(rig.ctx, rig.tree);
  EXPECT_EQ(rig.Body(),
            "@X0F**** ABCDEFGH.ZIP65535  @X0A   *            Q   10  @X0F****          R.Z12345\r\n"
            "\r\n"
            "\r\n" +
                kFooter);
}

TEST(HotFilesBulletin, NoNameCarriesALiveCode) {
  struct Case {
    const char* label;
    const char* name;
    const char* shown;
  };
  const Case cases[] = {
      {"a colour code", "@X8F&.ZIP", "?X8F&.ZIP"},
      {"a lower-case colour code", "A@x8F.ZIP", "A?x8F.ZIP"},
      {"a code completed by the count's digits", "A.@X", "A.?X"},
      {"a macro between two marks", "@CLS@.ZIP", "?CLS?.ZIP"},
      {"a single mark is no code and stays", "MAIL@.ZIP", "MAIL@.ZIP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Rig rig;
    // Five digits leave no blank after the name, so an unchanged "A.@X" would run into the count
    // and read as the code @X12.
    rig.Downloaded(c.name, 12345);
    WriteHotFilesBulletin(rig.ctx, rig.tree);
    // Colour code, marker, name and count, 26 bytes; the name is padded by its shown length, which
    // the replacement does not change.
    EXPECT_EQ(rig.Body().substr(0, 4 + 5 + 12 + 5),
              "@X0F**** " + std::string(12 - std::string(c.shown).size(), ' ') + c.shown + "12345");
  }
}

TEST(HotFilesBulletin, NoQualifyingEntry) {
  Rig rig;
  rig.Downloaded("A.ZIP", 4);
  WriteHotFilesBulletin(rig.ctx, rig.tree);
  EXPECT_EQ(rig.Body(), "\r\n\r\n" + kFooter);
  // The message is shown only for an entry that reaches the minimum, so a bulletin without entries
  // never draws it.
  EXPECT_EQ(RowText(rig.kit, 7).find("Writing out"), std::string::npos);
}

TEST(HotFilesBulletin, MinDownloadMissingListsEveryNode) {
  Rig rig;
  rig.ctx.settings.minDownloadText = "";
  rig.Downloaded("A.ZIP", 0);
  WriteHotFilesBulletin(rig.ctx, rig.tree);
  std::string b = rig.Bulletin();
  // With no digits the heading has 63 bytes, and the odd blank of the 23 goes to the right: 11
  // before, 12 after.
  EXPECT_NE(b.find("\r\n" + std::string(11, ' ') +
                   "@X0Aand includes files downloaded (@X0F@X0A) times or more.@X07" +
                   std::string(12, ' ') + "\r\n"),
            std::string::npos)
      << b;
  EXPECT_EQ(rig.Body(), "@X0B            A.ZIP    0  \r\n\r\n" + kFooter);
}

TEST(HotFilesBulletin, WrittenOnlyWhenBltIsSetAndNotedInTheCallerLog) {
  struct Case {
    const char* label;
    bool blt;
  };
  for (const Case& c : {Case{"BLT set", true}, Case{"BLT empty", false}}) {
    SCOPED_TRACE(c.label);
    Rig rig;
    if (!c.blt) rig.ctx.settings.bulletinPath.clear();
    rig.ctx.settings.callerLogEnabled = true;
    rig.ctx.settings.callerLogPath = (rig.dir.path() / "CALLER").string();
    rig.ctx.start.date = "05-17-93";
    run::OpenCallerLog(rig.ctx.callerLog, rig.ctx.filesWithRetry, rig.ctx.console,
                       rig.ctx.settings.callerLogPath, rig.ctx.start);
    rig.Downloaded("A.ZIP", 9);
    WriteHotFilesBulletin(rig.ctx, rig.tree);
    rig.ctx.callerLog.Close();
    EXPECT_EQ(std::filesystem::exists(rig.dir.path() / "HOTFILES"), c.blt);
    std::string line = "      Popular Files Bulletin Updated.";
    line += std::string(62 - line.size(), ' ') + "\r\n";
    // With BLT empty the writer returns before its caller log step, so the line is missing even
    // though the caller log is on.
    EXPECT_EQ(ReadFileBytes(rig.dir.path() / "CALLER").find(line) != std::string::npos, c.blt);
  }
}

TEST(HotFilesBulletin, UncreatableFileRaisesTheRunTimeError) {
  Rig rig;
  // The directories in between do not exist, so the file cannot be created. Unlike a failed page,
  // a failed bulletin is passed on to the caller.
  rig.ctx.settings.bulletinPath = (rig.dir.path() / "NO" / "SUCH" / "HOTFILES").string();
  rig.Downloaded("A.ZIP", 9);
  try {
    WriteHotFilesBulletin(rig.ctx, rig.tree);
    ADD_FAILURE() << "no run-time error";
  } catch (const support::RuntimeErrorExit& e) {
    EXPECT_NE(e.number, 0);
  }
}

TEST(HotFilesBulletin, FailedWriteKeepsTheOldBulletin) {
  struct Case {
    const char* label;
    platform::DosOperation op;
    std::uint16_t code;
    std::uint16_t expected;
  };
  // The code is what the file layer reports, expected is the run-time error that arrives: failed
  // writes and syncs become 101, while create and replace keep their own 5.
  const Case cases[] = {
      {"disk full", platform::DosOperation::kWrite, 0, 101},
      {"write error", platform::DosOperation::kWrite, 29, 101},
      {"create denied", platform::DosOperation::kCreate, 5, 5},
      {"sync fails", platform::DosOperation::kSync, 29, 101},
      {"replace fails", platform::DosOperation::kReplace, 5, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Rig rig;
    const std::string old = "@X0Fan older bulletin\r\n";
    merix::testing::WriteFileBytes(rig.ctx.settings.bulletinPath, old);
    rig.Downloaded("A.ZIP", 9);
    rig.files.FailOperation(c.op, c.code);
    try {
      WriteHotFilesBulletin(rig.ctx, rig.tree);
      ADD_FAILURE() << "no run-time error";
    } catch (const support::RuntimeErrorExit& e) {
      EXPECT_EQ(e.number, c.expected);
    }
    // The new text takes the bulletin's name only once it is complete, so a failure at any of
    // these steps leaves the old bytes, and the temporary file goes as well.
    EXPECT_EQ(rig.Bulletin(), old);
    EXPECT_FALSE(std::filesystem::exists(rig.ctx.settings.bulletinPath + ".$$$"));
  }
}

TEST(HotFilesBulletin, BltHtmlWritesThePageOfTheBulletinBesideIt) {
  Rig rig;
  rig.ctx.settings.bulletinHtmlPath = (rig.dir.path() / "hot.html").string();
  rig.Downloaded("A.ZIP", 9);
  rig.Downloaded("B<&>.ZIP", 30);
  WriteHotFilesBulletin(rig.ctx, rig.tree);
  const std::string page = ReadFileBytes(rig.ctx.settings.bulletinHtmlPath);
  // Titled as `merix --html HOTFILES` titles it, and named in the log.
  EXPECT_EQ(page,
            support::ColourHtmlPage(support::ParseColourCodes(rig.Bulletin()), "HOTFILES", false));
  EXPECT_EQ(rig.display.log.back(), "HTML page written: " + rig.ctx.settings.bulletinHtmlPath);
  // The name is padded to 12 before it is escaped, so the longer entities do not shift the
  // columns.
  EXPECT_NE(page.find("<span class=\"fF b0\">****     B&lt;&amp;&gt;.ZIP   30"), std::string::npos)
      << page;
  EXPECT_FALSE(std::filesystem::exists(rig.ctx.settings.bulletinHtmlPath + ".$$$"));
  // Without BLTHTML no page is written.
  Rig plain;
  plain.Downloaded("A.ZIP", 9);
  WriteHotFilesBulletin(plain.ctx, plain.tree);
  EXPECT_EQ(std::filesystem::directory_iterator(plain.dir.path())->path().filename(), "HOTFILES");
}

TEST(HotFilesBulletin, PageThatCannotBeWrittenIsNamedForTheEndAndKeepsTheOldPage) {
  struct Case {
    const char* label;
    platform::DosOperation op;
    std::uint16_t code;
    std::string expected;
  };
  const Case cases[] = {
      {"disk full", platform::DosOperation::kWrite, 0, "error 101"},
      {"create denied", platform::DosOperation::kCreate, 5, "error 5"},
      {"replace fails", platform::DosOperation::kReplace, 5, "error 5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Rig rig;
    rig.ctx.settings.bulletinHtmlPath = (rig.dir.path() / "hot.html").string();
    merix::testing::WriteFileBytes(rig.ctx.settings.bulletinHtmlPath, "old page");
    rig.Downloaded("A.ZIP", 9);
    // The failure is tied to the page's name; the bulletin, written before it, must go through.
    rig.files.FailOperation(c.op, c.code, 0, -1, "hot.html");
    WriteHotFilesBulletin(rig.ctx, rig.tree);
    // Stops here if nothing was noted, as the next check reads the first element.
    ASSERT_EQ(rig.ctx.extraOutputsFailed.size(), 1u);
    EXPECT_EQ(rig.ctx.extraOutputsFailed[0].rfind(
                  "HTML page " + rig.ctx.settings.bulletinHtmlPath + ", " + c.expected + " (", 0),
              0u)
        << rig.ctx.extraOutputsFailed[0];
    EXPECT_NE(rig.Bulletin().find("A.ZIP"), std::string::npos) << "the bulletin is in place";
    EXPECT_EQ(ReadFileBytes(rig.ctx.settings.bulletinHtmlPath), "old page");
    EXPECT_FALSE(std::filesystem::exists(rig.ctx.settings.bulletinHtmlPath + ".$$$"));
  }
}

TEST(HotFilesBulletin, WritingMessageStaysOnItsRowWhateverDrawsOverIt) {
  // The message is drawn again for an entry only when it would change the
  // screen: after something else wrote over its row, it is back, and the
  // cursor and colours are as it leaves them.
  Rig rig;
  // At 28 bytes an entry this is about 126,000 bytes, nearly two blocks of 64 KiB, so some 2,000
  // entries still follow the first write and can bring the message back. Counts of 5 to 7 keep
  // them in one class.
  for (int i = 0; i < 4500; ++i) rig.Downloaded("F" + std::to_string(100000 + i) + ".ZIP", 5 + i % 3);
  rig.kit.SetWindow(1, 1, 80, 25);
  rig.kit.ClearWindow();
  // Before the bulletin's first block is written, some 64 KiB in, with
  // entries still to come: over the message, with other colours and the
  // cursor elsewhere.
  rig.files.BeforeOperation(
      platform::DosOperation::kWrite,
      [&] {
        rig.kit.MoveCursor(1, 7);
        rig.kit.SetForeground(console::kLightRed);
        rig.kit.Out("a report over the message ");
        rig.kit.MoveCursor(5, 12);
      },
      "HOTFILES", 0, 1);
  WriteHotFilesBulletin(rig.ctx, rig.tree);
  EXPECT_EQ(RowText(rig.kit, 7).substr(0, 41), "Writing out the Popular Files Report.... ");
  EXPECT_EQ(AttrAt(rig.kit, 1, 7) & 0x0F, console::kLightCyan);
  EXPECT_EQ(rig.kit.CursorRow(), 7);
  // The message is 40 characters from column 1, which leaves the cursor in 41 and covers the whole
  // of the shorter report text.
  EXPECT_EQ(rig.kit.CursorColumn(), 41);
  EXPECT_EQ(rig.kit.CurrentAttribute() & 0x0F, console::kLightCyan);
  EXPECT_NE(rig.Bulletin().find("F104499.ZIP"), std::string::npos);
}

}  // namespace
}  // namespace merix::counting
