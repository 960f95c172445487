/*
 * Runs log lines through a counting rig against a fake disk list, then reads back the tree's
 * nodes, their name order, the screen and the exit code. A name has to be put on disk before its
 * line is counted, since names not on disk get no node. Each test builds its own rig, so no counts
 * carry over. The cases cover how names are told apart, what survives when the disk list grows,
 * saturation, and what low memory does to new and to known names.
 */
#include "counting/download_tree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console_kit.h"
#include "platform/dos_files_posix.h"
#include "run/run_context.h"
#include "support/termination.h"
#include "testkit/counting_rig.h"
#include "testkit/fakes.h"
#include "testkit/log_lines.h"
#include "testkit/screen_cells.h"

namespace merix::counting {
namespace {

using merix::testing::AttrAt;
using merix::testing::CursorShown;
using merix::testing::RowText;

using merix::testing::FakeClock;
using merix::testing::FakeDisplay;
using merix::testing::FakeSystem;

struct Rig : merix::testing::CountingRig {
  Rig() { ctx.settings.downloadLogPath = "C:\\PCB\\MAIN\\DOWNLOAD.TXT"; }
};

// The upload line leaves the count at 2. The first line fixes dlTime, while dlDate follows the
// latest line.
TEST(DownloadTree, DownloadUploadDownloadGivesOneNodeWithLastDateAndFirstTime) {
  Rig rig;
  rig.OnDisk("FILE.ZIP", "92/11/30");
  rig.Line("D", "FILE.ZIP", "12-01-1992", "10:00");
  rig.Line("U", "FILE.ZIP", "12-02-1992", "11:00");
  rig.Line("D", "FILE.ZIP", "12-03-1992", "12:00");
  ASSERT_EQ(rig.tree.size(), 1u);
  const DownloadNode* n = rig.tree.Find("FILE.ZIP");
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->count, 2);
  EXPECT_EQ(n->dlDate.view(), "12-03-1992");
  EXPECT_EQ(n->dlTime.view(), "10:00");
  EXPECT_EQ(n->diskDate.view(), "92/11/30");
}

// An upload line still makes the node, so a name on disk can stand in the tree with a count of 0.
TEST(DownloadTree, NameFirstMetInANonDownloadLineStartsAtZero) {
  Rig rig;
  rig.OnDisk("NEW.ZIP");
  rig.Line("U", "NEW.ZIP");
  const DownloadNode* n = rig.tree.Find("NEW.ZIP");
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->count, 0);
  rig.Line("D", "NEW.ZIP");
  EXPECT_EQ(rig.tree.Find("NEW.ZIP")->count, 1);
}

TEST(DownloadTree, OnlyNamesOnDiskExactlyAsSpelledGetNodes) {
  Rig rig;
  rig.OnDisk("FILE.ZIP");
  rig.OnDisk("File.zip");
  for (int i = 0; i < 3; ++i) rig.Line("D", "GONE.ZIP");
  rig.Line("D", "file.zip");   // no such spelling on disk
  rig.Line("D", "FILE.ZIP");
  rig.Line("D", "File.zip");
  rig.Line("D", "File.zip");
  rig.Line("D", "");           // a short line names no file
  EXPECT_EQ(rig.tree.Find("GONE.ZIP"), nullptr);
  EXPECT_EQ(rig.tree.Find("file.zip"), nullptr);
  EXPECT_EQ(rig.tree.Find(""), nullptr);
  ASSERT_EQ(rig.tree.size(), 2u);
  EXPECT_EQ(rig.tree.Find("FILE.ZIP")->count, 1);
  EXPECT_EQ(rig.tree.Find("File.zip")->count, 2);
}

TEST(DownloadTree, NamesDifferingInLengthOrInTheirLastBytesAreDistinct) {
  Rig rig;
  // "A" and "A\0" can be told apart only by the length kept in the key's high word. The other
  // pairs differ in byte 8, the last of the low word, or in byte 12, the last a name can have.
  const std::vector<std::string> names = {"A", std::string("A\0", 2), "ABCDEFGH", "ABCDEFGI",
                                          "ABCDEFGH.ZIP", "ABCDEFGH.ZIQ", "ABCDEFGHIJK"};
  // The entries are added and counted as std::string, because a C string would end at the zero
  // byte in "A\0".
  for (const std::string& name : names) rig.ctx.diskFiles.Add(run::DiskFileEntry{name, "92/12/01"});
  for (std::size_t i = 0; i < names.size(); ++i) {
    merix::testing::LogEntry e;
    e.fileName = names[i];
    e.downloadIncrement = 1;
    // Name i is counted i + 1 times, so two names sharing a slot would show up as a wrong count,
    // not only as a wrong size.
    for (std::size_t k = 0; k <= i; ++k) rig.counter.Count(e);
  }
  ASSERT_EQ(rig.tree.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_NE(rig.tree.Find(names[i]), nullptr);
    EXPECT_EQ(rig.tree.Find(names[i])->count, i + 1);
  }
  EXPECT_EQ(rig.tree.Find("ABCDEFGH.ZIPX"), nullptr);  // longer than a name
}

// The grown list makes TryPrepare build the table anew, and A.ZIP's node has to be carried over
// with its count of 1. The line for B.ZIP that came before it was on disk is not made good later,
// so B.ZIP ends at 1, not 2.
TEST(DownloadTree, NamesAddedToTheDiskListLaterAreFoundAndCountsKept) {
  Rig rig;
  rig.OnDisk("A.ZIP");
  rig.Line("D", "A.ZIP");
  rig.Line("D", "B.ZIP");  // not on disk yet
  rig.OnDisk("B.ZIP", "91/01/02");
  rig.Line("D", "B.ZIP", "12-02-1992");
  rig.Line("D", "A.ZIP", "12-03-1992");
  ASSERT_EQ(rig.tree.size(), 2u);
  EXPECT_EQ(rig.tree.Find("A.ZIP")->count, 2);
  EXPECT_EQ(rig.tree.Find("A.ZIP")->dlDate.str(), "12-03-1992");
  EXPECT_EQ(rig.tree.Find("B.ZIP")->count, 1);
  EXPECT_EQ(rig.tree.Find("B.ZIP")->diskDate.str(), "91/01/02");
}

TEST(DownloadTree, DiskDateComesFromTheFirstDiskListMatch) {
  Rig rig;
  rig.OnDisk("DUP.ZIP", "91/01/01");
  rig.OnDisk("DUP.ZIP", "92/02/02");
  // The entry found last is the first match: Index goes through the list in the order found and
  // lets a later entry overwrite the date of an earlier one.
  const run::DiskFileEntry* first = merix::testing::LatestOnDisk(rig.ctx.diskFiles, "DUP.ZIP");
  ASSERT_NE(first, nullptr);
  rig.Line("D", "DUP.ZIP");
  EXPECT_EQ(rig.tree.Find("DUP.ZIP")->diskDate.view(), first->diskDate.view());
  EXPECT_EQ(rig.tree.Find("DUP.ZIP")->diskDate.view(), "92/02/02");
}

TEST(DownloadTree, WalksInNameOrderWhateverTheArrivalOrder) {
  struct Case {
    const char* label;
    std::vector<std::string> arrival;
  };
  // Names compare as unsigned bytes: a prefix comes before the longer name, capitals before small
  // letters, and \x81 last. Signed bytes would put \x81 first.
  const std::vector<std::string> sorted = {"AB", "ABC", "B.ZIP", "FILE1.ZIP", "FILE2.ZIP",
                                           "FILE3.ZIP", "a.zip", "\x81Z.ZIP"};
  const Case cases[] = {
      {"sorted", sorted},
      {"reversed", {sorted.rbegin(), sorted.rend()}},
      {"mixed", {"FILE2.ZIP", "\x81Z.ZIP", "ABC", "a.zip", "FILE1.ZIP", "AB", "FILE3.ZIP",
                 "B.ZIP"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Rig rig;
    for (const auto& name : sorted) rig.OnDisk(name.c_str());
    for (const auto& name : c.arrival) rig.Line("D", name.c_str());
    EXPECT_EQ(rig.Names(), sorted);
  }
}

// 20000 names give a table of 20000 + 12000 + 8 = 32008 slots. The zero-padded number makes each
// name exactly 12 bytes, the longest allowed, and makes name order the same as number order.
TEST(DownloadTree, ManyNamesArrivingSortedStayInOrder) {
  Rig rig;
  std::vector<std::string> names;
  for (int i = 0; i < 20000; ++i) {
    char name[13];
    std::snprintf(name, sizeof name, "F%07d.ZIP", i);
    names.emplace_back(name);
    rig.OnDisk(name);
  }
  for (const auto& n : names) rig.Line("D", n.c_str());
  EXPECT_EQ(rig.Names(), names);
}

TEST(DownloadTree, CountSaturatesAt65535) {
  Rig rig;
  rig.OnDisk("HOT.ZIP");
  // Five lines more than the count can hold; a 16-bit count that wrapped would show 4.
  for (int i = 0; i < 65540; ++i) rig.Line("D", "HOT.ZIP");
  EXPECT_EQ(rig.tree.Find("HOT.ZIP")->count, 65535);
  // A full count does not freeze the node: a later line still moves its last date.
  rig.Line("U", "HOT.ZIP", "01-02-1993");
  EXPECT_EQ(rig.tree.Find("HOT.ZIP")->count, 65535);
  EXPECT_EQ(rig.tree.Find("HOT.ZIP")->dlDate.view(), "01-02-1993");
}

TEST(DownloadTree, MemoryFloorEndsTheRunWith89AtANewName) {
  struct Case {
    const char* label;
    const char* name;
  };
  // Low memory ends the run at an uncounted name even if that name is not on disk and would get no
  // node.
  const Case cases[] = {{"name on disk", "FILE.ZIP"}, {"name not on disk", "GONE.ZIP"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Rig rig;
    rig.OnDisk("FILE.ZIP");
    rig.system.freeMemory = 400;
    // The end of the run arrives as a RunEnded exception, so reaching the line after the count is
    // the failure.
    try {
      rig.Line("D", c.name);
      ADD_FAILURE() << "the run went on";
    } catch (const support::RunEnded& end) {
      EXPECT_EQ(end.code, 89);
    }
    std::string log = rig.display.LogText();
    EXPECT_NE(log.find("Need more memory to process your DOWNLOAD.TXT file!\n"
                       "At: "),
              std::string::npos)
        << log;
    EXPECT_EQ(rig.display.bells, 1);
    EXPECT_TRUE(CursorShown(rig.kit));
    EXPECT_TRUE(rig.tree.empty());
  }
}

// The opposite of the case above: the name has its node before memory runs low, so the second line
// needs no new one and is counted.
TEST(DownloadTree, MemoryFloorDoesNotStopCountingKnownNames) {
  Rig rig;
  rig.OnDisk("FILE.ZIP");
  rig.Line("D", "FILE.ZIP");
  rig.system.freeMemory = 400;
  rig.Line("D", "FILE.ZIP");
  EXPECT_EQ(rig.tree.Find("FILE.ZIP")->count, 2);
}

TEST(DownloadTree, NewNodeShowsTheFreeMemoryMeasuredBeforeIt) {
  Rig rig;
  rig.OnDisk("FILE.ZIP");
  rig.system.freeMemory = 123456;
  rig.Line("D", "FILE.ZIP");
  EXPECT_EQ(rig.counter.FreeMemory(), 123456u);
  EXPECT_EQ(RowText(rig.kit, 2).substr(1, 31), "Memory Available: 123,456 Bytes");
  // The low four bits of an attribute are the text colour: 10, light green, for the label and 15,
  // white, for the number.
  EXPECT_EQ(AttrAt(rig.kit, 2, 2) & 0x0F, 10);
  EXPECT_EQ(AttrAt(rig.kit, 21, 2) & 0x0F, 15);
  EXPECT_EQ(rig.display.LogText().find("Memory Available"), std::string::npos)
      << "screen only";
}

TEST(DownloadTree, NameOrderTakesInNamesCountedSinceItWasLastAskedFor) {
  Rig rig;
  rig.OnDisk("B.ZIP");
  rig.OnDisk("A.ZIP");
  rig.OnDisk("C.ZIP");
  rig.Line("D", "B.ZIP");
  EXPECT_EQ(rig.Names(), (std::vector<std::string>{"B.ZIP"}));
  rig.Line("D", "C.ZIP");
  rig.Line("D", "A.ZIP");
  EXPECT_EQ(rig.Names(), (std::vector<std::string>{"A.ZIP", "B.ZIP", "C.ZIP"}));
  rig.OnDisk("D.ZIP");  // a longer disk list: the table is made again
  // This adds no node, so the node count stays at 3 and cannot by itself tell InOrder that its
  // pointers are stale. Remaking the table has to drop the kept order, or the pointers would lead
  // into the old table.
  rig.Line("D", "A.ZIP");
  EXPECT_EQ(rig.Names(), (std::vector<std::string>{"A.ZIP", "B.ZIP", "C.ZIP"}));
  EXPECT_EQ(rig.tree.InOrder().front()->count, 2) << "the order shows the nodes where they are now";
}

}  // namespace
}  // namespace merix::counting
