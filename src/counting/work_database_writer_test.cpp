/*
 * Checks how the work database is written: the bytes of its records, which nodes each mode takes,
 * what is left on disk after a failure, and the list shown on the screen. A test usually fills the
 * tree of a Rig through Node, calls WriteWorkDatabase and reads the file back whole, while
 * filesWritten tells how many records were numbered. The two shortcuts of the list, the annotation
 * put straight into its line and the drawing put off until needed, are each held against a plain
 * model that does the work the long way. One test goes through ProcessDownloadLog instead, to stop
 * the phase before anything is replaced.
 */
#include "counting/work_database_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "console/console_kit.h"
#include "counting/download_log.h"
#include "counting/download_tree.h"
#include "platform/dos_files_posix.h"
#include "run/annotation_line.h"
#include "run/run_context.h"
#include "support/text.h"
#include "support/termination.h"
#include "testkit/counting_rig.h"
#include "testkit/fakes.h"
#include "testkit/faulty_dos_files.h"
#include "testkit/log_lines.h"
#include "testkit/run_rig.h"
#include "testkit/work_records.h"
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
using merix::testing::WorkRecordBytes;
using platform::DosOperation;

// The mode starts as recreate, so the last-run day plays no part unless a test sets another mode.
// Every Rig has its own database path, and the unfinished file lands in the same directory, where
// the tests look for leftovers.
struct Rig : merix::testing::CountingRig {
  run::RunMode mode{true, false};
  std::uint32_t filesWritten = 0;  // the records the list numbered

  Rig() { ctx.settings.workDatabasePath = (dir.path() / "MERIX.DAT").string(); }
  // A node on disk with `count` downloads, the last dated `date`.
  void Node(const char* name, int count, const char* date, const char* time = "10:23",
            const char* diskDate = "91/01/04") {
    Downloaded(name, count, date, time, diskDate);
  }
  std::string Database() const { return ReadFileBytes(ctx.settings.workDatabasePath); }
};

// Steps through the file in records of 43 bytes, each opening with the length of its name. The
// length is read unsigned, and a tail shorter than a record is passed over, so this shows names
// and order but does not prove the file's exact size.
std::vector<std::string> NamesIn(const std::string& bytes) {
  std::vector<std::string> names;
  for (std::size_t at = 0; at + 43 <= bytes.size(); at += 43) {
    names.emplace_back(bytes.substr(at + 1, static_cast<unsigned char>(bytes[at])));
  }
  return names;
}

TEST(WriteWorkDatabase, RecordBytesExactly) {
  Rig rig;
  rig.Node("A.ZIP", 258, "01-05-1991", "10:23", "91/01/04");
  // The date has 16 characters, as many as a log field may keep, but a record takes only the first
  // 10, so the extra text must not reach the file. The four-character time shows a field that is
  // not full.
  rig.Node("B.EXE", 1, "01-05-1991-extra", "9:05", "90/12/31");
  rig.kit.SetWindow(1, 10, 80, 20);
  WriteWorkDatabase(rig.ctx, rig.tree, rig.mode, rig.filesWritten);

  // The count 258 is 0x0102 and is stored low byte first, as 02 01. The literal is split after
  // each length byte because a hex escape would otherwise swallow a following hex digit such as
  // the A of A.ZIP, and the size is given because the text holds zero bytes.
  const std::string a(
      "\x05" "A.ZIP" "\0\0\0\0\0\0\0"
      "\x02\x01"
      "\x0A" "01-05-1991"
      "\x05" "10:23" "\0"
      "\x08" "91/01/04"
      "\0",
      43);
  EXPECT_EQ(rig.Database(), a + WorkRecordBytes("B.EXE", 1, "01-05-1991", "9:05", "90/12/31"));
  EXPECT_EQ(rig.filesWritten, 2u);
  EXPECT_FALSE(
      std::filesystem::exists(rig.ctx.settings.workDatabasePath + ".$$$"));

  // One list line per record, screen only.
  EXPECT_EQ(RowText(rig.kit, 10).substr(0, 51),
            "File    1: A.ZIP        | Downloaded -> 258 Time(s)");
  EXPECT_EQ(RowText(rig.kit, 11).substr(0, 49),
            "File    2: B.EXE        | Downloaded -> 1 Time(s)");
  // The number takes columns 1 to 11 in light green (10), and the name starts at column 12 in
  // white (15). The mask leaves out the background bits.
  EXPECT_EQ(AttrAt(rig.kit, 1, 10) & 0x0F, 10);
  EXPECT_EQ(AttrAt(rig.kit, 12, 10) & 0x0F, 15);
  EXPECT_EQ(rig.display.LogText().find("Downloaded"), std::string::npos);
}

TEST(WriteWorkDatabase, ModesAndMinimumCount) {
  struct Case {
    const char* label;
    bool recreate, update;
    std::int16_t minDlCount;
    std::vector<std::string> names;
  };
  // With both flags set the recreate rules win, since the writer looks only at the recreate flag.
  // A minimum of 0 or below lets in a node that was never downloaded.
  const Case cases[] = {
      {"recreate, min 1", true, false, 1, {"NEW.ZIP", "OLD.ZIP", "SAME.ZIP"}},
      {"recreate, min 0 takes count 0", true, false, 0,
       {"NEW.ZIP", "OLD.ZIP", "SAME.ZIP", "Z0.ZIP"}},
      {"recreate, min -1 takes all", true, false, -1,
       {"NEW.ZIP", "OLD.ZIP", "SAME.ZIP", "Z0.ZIP"}},
      {"recreate, min 3", true, false, 3, {"OLD.ZIP"}},
      {"update: same day qualifies, day before not", false, true, 1, {"NEW.ZIP", "SAME.ZIP"}},
      {"update, min 0", false, true, 0, {"NEW.ZIP", "SAME.ZIP", "Z0.ZIP"}},
      {"both flags: recreate rules, once each", true, true, 1,
       {"NEW.ZIP", "OLD.ZIP", "SAME.ZIP"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Rig rig;
    rig.mode = {c.recreate, c.update};
    rig.ctx.dates.lastRunText = "01-05-1991";
    rig.ctx.settings.minDlCount = c.minDlCount;
    // The nodes go in out of name order, while the expected lists are sorted, so the order of the
    // output is tested too. Against the last-run day 01-05-1991, SAME.ZIP falls on the day and
    // stays, and OLD.ZIP, one day earlier, drops out in update mode.
    rig.Node("SAME.ZIP", 1, "01-05-1991");
    rig.Node("Z0.ZIP", 0, "01-06-1991");
    rig.Node("OLD.ZIP", 3, "01-04-1991");
    rig.Node("NEW.ZIP", 2, "02-01-1991");
    WriteWorkDatabase(rig.ctx, rig.tree, rig.mode, rig.filesWritten);
    EXPECT_EQ(NamesIn(rig.Database()), c.names);
    EXPECT_EQ(rig.filesWritten, c.names.size());
  }
}

TEST(WriteWorkDatabase, NoQualifyingNodeLeavesAnEmptyDatabaseInPlace) {
  Rig rig;
  // An old record is put there first, so that an empty result can only come from the replacement
  // having taken place.
  merix::testing::WriteFileBytes(rig.ctx.settings.workDatabasePath, WorkRecordBytes("OLD.ZIP", 9, "x"));
  rig.Node("ZERO.ZIP", 0, "01-05-1991");
  WriteWorkDatabase(rig.ctx, rig.tree, rig.mode, rig.filesWritten);
  EXPECT_EQ(rig.Database(), "");
  EXPECT_EQ(rig.filesWritten, 0u);
}

TEST(WriteWorkDatabase, FailedWriteKeepsTheOldDatabase) {
  struct Case {
    const char* label;
    DosOperation op;
    std::uint16_t code;
    std::uint16_t expected;
  };
  // The failures hit different steps: the create in the writer's constructor, the write when
  // Finish flushes the single record, the replace at the commit. A write failing with code 0
  // brings no DOS code of its own and must end as 101; the others keep their number.
  const Case cases[] = {
      {"disk full", DosOperation::kWrite, 0, 101},
      {"write error", DosOperation::kWrite, 29, 29},
      {"create denied", DosOperation::kCreate, 5, 5},
      {"replace fails", DosOperation::kReplace, 5, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Rig rig;
    const std::string old = WorkRecordBytes("OLD.ZIP", 9, "01-01-1991");
    merix::testing::WriteFileBytes(rig.ctx.settings.workDatabasePath, old);
    rig.Node("NEW.ZIP", 2, "01-05-1991");
    rig.files.FailOperation(c.op, c.code);
    try {
      WriteWorkDatabase(rig.ctx, rig.tree, rig.mode, rig.filesWritten);
      // Reached only when the writer returns normally, which would otherwise let the case pass
      // without testing the error.
      ADD_FAILURE() << "no run-time error";
    } catch (const support::RuntimeErrorExit& e) {
      EXPECT_EQ(e.number, c.expected);
    }
    EXPECT_EQ(rig.Database(), old);
    EXPECT_FALSE(
        std::filesystem::exists(rig.ctx.settings.workDatabasePath + ".$$$"));
  }
}

TEST(WorkDatabase, AbortedPhaseLeavesTheOldDatabaseAsItWas) {
  Rig rig;
  const std::string old = WorkRecordBytes("OLD.ZIP", 9, "01-01-1991") + WorkRecordBytes("OTHER.ZIP", 2, "01-02-1991");
  merix::testing::WriteFileBytes(rig.ctx.settings.workDatabasePath, old);
  rig.ctx.settings.downloadLogPath = (rig.dir.path() / "DOWNLOAD.TXT").string();
  rig.dir.Write("DOWNLOAD.TXT", "(D),A B,01-05-1991,10:23,NEW.ZIP,Z,0,2400\r\n");
  rig.ctx.diskFiles.Add(run::DiskFileEntry{"NEW.ZIP", "91/01/04"});
  rig.ctx.args = {"C:\\PCB\\MERIX.CFG"};
  rig.ctx.settings.configPath = "C:\\PCB\\MERIX.CFG";
  // Key 27 is Esc, waiting before the phase begins, so the phase is expected to end with exit code
  // 86 and not to touch the database.
  rig.display.keys = {27};
  try {
    ProcessDownloadLog(rig.ctx, rig.mode);
    ADD_FAILURE() << "the phase was not aborted";
  } catch (const support::RunEnded& end) {
    EXPECT_EQ(end.code, 86);
  }
  EXPECT_EQ(rig.Database(), old);
  EXPECT_FALSE(
      std::filesystem::exists(rig.ctx.settings.workDatabasePath + ".$$$"));
}

TEST(WriteWorkDatabase, ListNumbersKeepFourColumnsAndGrowPastThem) {
  Rig rig;
  rig.Node("A.ZIP", 2, "01-05-1991");
  rig.Node("B.ZIP", 3, "01-05-1991");
  // The writer adds to the counter it is given and does not reset it, so the two records become
  // 9999 and 10000. The fifth digit pushes the rest of the line one column to the right.
  rig.filesWritten = 9998;
  rig.kit.SetWindow(1, 10, 80, 20);
  WriteWorkDatabase(rig.ctx, rig.tree, rig.mode, rig.filesWritten);
  EXPECT_EQ(RowText(rig.kit, 10).substr(0, 49), "File 9999: A.ZIP        | Downloaded -> 2 Time(s)");
  EXPECT_EQ(RowText(rig.kit, 11).substr(0, 50), "File 10000: B.ZIP        | Downloaded -> 3 Time(s)");
  EXPECT_EQ(RowText(rig.kit, 11).substr(50), std::string(30, ' '));
}

// The list text made the long way, from the annotation line: the name
// padded to 13, the line with its blanks trimmed off (ListText writes the
// built-in form straight into its line).
std::string ListTextModel(const run::RunSettings& settings, const run::WorkRecord& record) {
  std::string name(record.FileName());
  if (name.size() < 13) name.append(13 - name.size(), ' ');
  return name +
         std::string(support::TrimBlanks(run::BuildAnnotation(settings, record).view()).view()) +
         "\r\n";
}

TEST(WriteWorkDatabase, ListTextIsTheAnnotationLineWithoutItsBlanks) {
  struct Form {
    const char* label;
    const char* userString;
  };
  const Form forms[] = {
      {"built-in", ""},
      {"template", "@USERCOUNT@ on @DLDATE@ at @DLTIME@   "},
      {"template without macros", "  seen  "},
      {"long template", "@DLDATE@ @DLDATE@ @DLDATE@ @DLDATE@ @DLDATE@ @DLDATE@ @DLDATE@ @DLDATE@ @DLDATE@"},
  };
  // PIPE from below the first column to past the line's capacity, where the
  // blanks before the bar leave the annotation a short room.
  const int pipes[] = {-3, 0, 1, 2, 32, 70, 72, 74, 75, 76, 77, 78, 79, 80, 81, 82, 83, 120};
  // The counts step through one to five digits up to 65535, the most a 16-bit count holds, and
  // LONGNAME.ZIP fills all 12 characters of a name.
  const std::pair<const char*, std::uint16_t> records[] = {
      {"A.ZIP", 0}, {"LONGNAME.ZIP", 1}, {"X", 9}, {"MID.EXE", 10}, {"FOUR", 1234}, {"B", 12345}, {"TOP.ARC", 65535}};
  for (const Form& form : forms) {
    for (int pipe : pipes) {
      run::RunSettings settings;
      settings.userString = form.userString;
      settings.pipeColumn = static_cast<std::int16_t>(pipe);
      // One ListText serves all the records, so anything left over from a longer line before would
      // show up as a difference.
      ListText text(settings);
      for (const auto& [name, count] : records) {
        run::WorkRecord record;
        record.SetFileName(name);
        record.SetCount(count);
        record.SetDlDate("12-31-1992");
        record.SetDlTime("23:59");
        EXPECT_EQ(text.Of(record), ListTextModel(settings, record))
            << form.label << ", PIPE " << pipe << ", " << name << " " << count;
      }
    }
  }
}

TEST(WriteWorkDatabase, ListLeavesWhatDrawingEveryLineLeaves) {
  // The list drawn only as far as it stays in sight against every line
  // drawn as it is written: the same window, cursor, colours and bells at
  // the end, and when a failed write stops the list half-way.
  struct Case {
    const char* label;
    int records;
    const char* userString;
    bool failedWrite;
  };
  const Case cases[] = {
      {"none", 0, "", false},
      {"fewer than the window's rows", 4, "", false},
      {"as many as its rows", 11, "", false},
      {"one more", 12, "", false},
      {"many", 300, "", false},
      {"lines that wrap to two rows", 40, "@DLDATE@ @DLDATE@ @DLDATE@ @DLDATE@ @DLDATE@ @DLDATE@ @DLDATE@", false},
      {"a bell in every line", 30, "\a@USERCOUNT@", false},
      {"the write of the first block fails", 1500, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Rig rig;
    rig.ctx.settings.userString = c.userString;
    for (int i = 0; i < c.records; ++i) {
      // Numbers from 10000 up all have five digits, so name order is the same as the order of i.
      rig.Node(("F" + std::to_string(10000 + i) + ".ZIP").c_str(), 1 + i % 7, "01-05-1991");
    }
    // Something in the window already, and the cursor in its middle.
    testing::FakeDisplay display;
    // The model has a display of its own, so that its bells are counted apart from those of the
    // list under test.
    console::ConsoleKit model{display, rig.clock};
    for (console::ConsoleKit* kit : {&rig.kit, &model}) {
      kit->SetWindow(1, 1, 80, 25);
      kit->SetForeground(console::kYellow);
      kit->SetBackground(console::kBlack);
      kit->ClearWindow();
      kit->SetWindow(1, 10, 80, 20);
      kit->Out("before\r\nthe list\r\n\r\n");
    }
    // The 1024th record fills the first block, and its write fails before that record is counted
    // or listed, which leaves 1023 of the 1500 on the screen.
    if (c.failedWrite) rig.files.FailOperation(DosOperation::kWrite, 0);
    try {
      WriteWorkDatabase(rig.ctx, rig.tree, rig.mode, rig.filesWritten);
    } catch (const support::RuntimeErrorExit&) {
      EXPECT_TRUE(c.failedWrite);
    }
    ListText text(rig.ctx.settings);
    // A failed write stops the list before the record whose block it was.
    const int shown = c.failedWrite ? 1023 : c.records;
    for (int n = 1; n <= shown; ++n) {
      run::WorkRecord record;
      // The nth node stands for the nth record only because every node here qualifies: the mode is
      // recreate and each count is at least 1.
      const DownloadNode* node = rig.tree.InOrder()[static_cast<std::size_t>(n - 1)];
      record.SetFileName(node->fileName.view());
      record.SetCount(node->count);
      record.SetDlDate(node->dlDate.view().substr(0, 10));
      record.SetDlTime(node->dlTime.view());
      record.SetDiskDate(node->diskDate.view());
      model.SetForeground(console::kLightGreen);
      model.Out("File " + support::RightAligned(n, 4) + ": ");
      model.SetForeground(console::kWhite);
      model.Out(ListTextModel(rig.ctx.settings, record));
    }
    EXPECT_EQ(rig.filesWritten, static_cast<std::uint32_t>(shown));
    // Each cell is a character byte followed by its attribute byte, 160 bytes to a row: index 1601
    // is the attribute of cell 1 in row 11. The assertion stops at the first difference, which
    // keeps one shifted line from reporting thousands.
    for (int i = 0; i < platform::kScreenBytes; ++i) {
      ASSERT_EQ(rig.kit.ScreenMemory()[i], model.ScreenMemory()[i])
          << "cell " << i / 2 % 80 + 1 << ", row " << i / 160 + 1 << (i % 2 ? " attribute" : "");
    }
    // Equal cells are not enough, because whatever is written next starts from the cursor and
    // colours left behind.
    EXPECT_EQ(rig.kit.CursorColumn(), model.CursorColumn());
    EXPECT_EQ(rig.kit.CursorRow(), model.CursorRow());
    EXPECT_EQ(rig.kit.CurrentAttribute(), model.CurrentAttribute());
    EXPECT_EQ(rig.display.bells, display.bells);
  }
}

}  // namespace
}  // namespace merix::counting
