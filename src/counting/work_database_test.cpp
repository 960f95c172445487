/*
 * Tests the work database from both sides: WriteWorkDatabase, which turns a download tree into a
 * file of 43-byte records, and FindWorkRecord, which looks names up in such a file by bisection.
 * The writer's tests fill a tree through Rig::Node and compare the file with bytes built apart
 * from the writer; the lookup tests put such bytes on disk and open them through the run context.
 * Both sides depend on the order CompareNames gives, tested here by itself, because bisection only
 * works on a file sorted that way. The failure tests check that the earlier database survives byte
 * for byte.
 */
#include "counting/work_database_writer.h"

#include "run/work_database.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "console/console_kit.h"
#include "counting/download_log.h"
#include "counting/download_tree.h"
#include "platform/dos_files_posix.h"
#include "run/run_context.h"
#include "support/termination.h"
#include "testkit/fakes.h"
#include "testkit/faulty_dos_files.h"
#include "testkit/run_rig.h"

namespace merix::counting {
namespace {

using merix::testing::FakeClock;
using merix::testing::FakeDisplay;
using merix::testing::FakeSystem;
using merix::testing::ReadFileBytes;
using merix::testing::TempDir;
using platform::DosOp;

struct Rig : merix::testing::RunRig {
  DownloadTree tree;

  Rig() {
    ctx.settings.workDatabasePath = (dir.path() / "MERIX.DAT").string();
    // With recreate set the writer selects by count alone and ignores the last run's date, so a
    // test that wants the date rule must change this first.
    ctx.dates.recreate = true;
  }
  // A node on disk with `count` downloads, the last dated `date`.
  void Node(const char* name, int count, const char* date, const char* time = "10:23",
            const char* diskDate = "91/01/04") {
    ctx.diskFiles.Add(DiskFileEntry{name, diskDate});
    LogEntry e;
    e.fileName = name;
    e.dlDate = date;
    e.dlTime = time;
    // The first insert adds no download, so the node exists even when count is 0. The inserts
    // after it add one each: a count of 258 takes 259 inserts.
    e.downloadIncrement = 0;
    tree.Insert(ctx, e);
    e.downloadIncrement = 1;
    for (int i = 0; i < count; ++i) tree.Insert(ctx, e);
  }
  std::string Database() const { return ReadFileBytes(ctx.settings.workDatabasePath); }
};

// One record built byte by byte.
std::string Rec(std::string_view name, unsigned count, std::string_view dlDate,
                std::string_view dlTime = "10:23", std::string_view diskDate = "91/01/04",
                unsigned char mark = 0) {
  // The zero fill matters: bytes behind a text shorter than its field must be zero to match what
  // the writer leaves there.
  std::string r(43, '\0');
  // A text field is a length byte and then the characters. Nothing is checked here, so a text too
  // long runs into the next field: there is room for 12 characters of name, 10 of download date, 6
  // of time and 8 of disk date.
  auto put = [&r](std::size_t offset, std::string_view v) {
    r[offset] = static_cast<char>(v.size());
    std::memcpy(&r[offset + 1], v.data(), v.size());
  };
  put(0, name);
  // The count is stored low byte first: 258 is 0x0102 and becomes 02 01.
  r[13] = static_cast<char>(count & 0xFF);
  r[14] = static_cast<char>(count >> 8);
  put(15, dlDate);
  put(26, dlTime);
  put(33, diskDate);
  r[42] = static_cast<char>(mark);
  return r;
}

std::vector<std::string> NamesIn(const std::string& bytes) {
  std::vector<std::string> names;
  // Takes whole records only and keeps file order, so comparing the result also checks the
  // sorting.
  for (std::size_t at = 0; at + 43 <= bytes.size(); at += 43) {
    names.emplace_back(bytes.substr(at + 1, static_cast<unsigned char>(bytes[at])));
  }
  return names;
}

TEST(CompareNames, UnsignedBytesShorterFirstCaseSignificant) {
  struct Case {
    const char* label;
    std::string a, b;
    int sign;
  };
  const Case cases[] = {
      {"equal", "FILE.ZIP", "FILE.ZIP", 0},
      {"first difference decides", "FILE1.ZIP", "FILE2.ZIP", -1},
      {"shorter prefix first", "AB", "ABC", -1},
      {"longer after prefix", "ABC", "AB", 1},
      {"upper case before lower", "FILE.ZIP", "file.zip", -1},
      {"high bytes unsigned", "\x81" "A", "ZZ", 1},
      {"blank before letters", " A", "A", -1},
      {"empty first", "", "A", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    int r = CompareNames(c.a, c.b);
    // Only the sign is compared, as the size of the result carries no meaning: a 5 and a 1 both
    // become 1.
    EXPECT_EQ((r > 0) - (r < 0), c.sign);
  }
}

TEST(WriteWorkDatabase, RecordBytesExactly) {
  Rig rig;
  // 258 needs both count bytes, so swapped bytes would show; 1 would not tell as much about the
  // high byte.
  rig.Node("A.ZIP", 258, "01-05-1991", "10:23", "91/01/04");
  // The date is longer than its field: the writer must keep the first 10 characters and not spill
  // into the time.
  rig.Node("B.EXE", 1, "01-05-1991-extra", "9:05", "90/12/31");
  // Eleven rows hold both list lines without scrolling, so they can be read back from rows 10 and
  // 11.
  rig.kit.SetWindow(1, 10, 80, 20);
  WriteWorkDatabase(rig.ctx, rig.tree);

  // Spelled out without Rec, so the layout is pinned independently. The length 43 keeps the zero
  // bytes, at which a plain C string would end, and the literals are split because "\x05A" would
  // be read as one hex escape.
  const std::string a(
      "\x05" "A.ZIP" "\0\0\0\0\0\0\0"
      "\x02\x01"
      "\x0A" "01-05-1991"
      "\x05" "10:23" "\0"
      "\x08" "91/01/04"
      "\0",
      43);
  EXPECT_EQ(rig.Database(), a + Rec("B.EXE", 1, "01-05-1991", "9:05", "90/12/31"));
  EXPECT_EQ(rig.ctx.counters.filesWritten, 2u);
  EXPECT_FALSE(std::filesystem::exists(WorkDatabaseTempPath(rig.ctx.settings.workDatabasePath)));

  // One list line per record, screen only.
  EXPECT_EQ(rig.kit.RowText(10).substr(0, 51),
            "File    1: A.ZIP        | Downloaded -> 258 Time(s)");
  EXPECT_EQ(rig.kit.RowText(11).substr(0, 49),
            "File    2: B.EXE        | Downloaded -> 1 Time(s)");
  // The low four bits are the foreground: light green for "File    1: ", which fills columns 1 to
  // 11, and white from the name in column 12.
  EXPECT_EQ(rig.kit.AttrAt(1, 10) & 0x0F, 10);
  EXPECT_EQ(rig.kit.AttrAt(12, 10) & 0x0F, 15);
  EXPECT_EQ(rig.display.LogText().find("Downloaded"), std::string::npos);
}

TEST(WriteWorkDatabase, ModesAndMinimumCount) {
  struct Case {
    const char* label;
    bool recreate, update;
    std::int16_t minDlCount;
    std::vector<std::string> names;
  };
  // Traced for update with minimum 1: Z0.ZIP has 0 downloads and drops out; OLD.ZIP has 3 but is
  // dated a day before the last run; SAME.ZIP stays, since only earlier days are skipped.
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
    rig.ctx.dates.recreate = c.recreate;
    rig.ctx.dates.update = c.update;
    rig.ctx.dates.lastRunText = "01-05-1991";
    rig.ctx.settings.minDlCount = c.minDlCount;
    // Inserted out of name order on purpose, while the expected lists are sorted.
    rig.Node("SAME.ZIP", 1, "01-05-1991");
    rig.Node("Z0.ZIP", 0, "01-06-1991");
    rig.Node("OLD.ZIP", 3, "01-04-1991");
    // February 1 when read month first; read day first it would fall before the last run and be
    // lost in the update cases.
    rig.Node("NEW.ZIP", 2, "02-01-1991");
    WriteWorkDatabase(rig.ctx, rig.tree);
    EXPECT_EQ(NamesIn(rig.Database()), c.names);
    EXPECT_EQ(rig.ctx.counters.filesWritten, c.names.size());
  }
}

TEST(WriteWorkDatabase, NoQualifyingNodeLeavesAnEmptyDatabaseInPlace) {
  Rig rig;
  merix::testing::WriteFileBytes(rig.ctx.settings.workDatabasePath, Rec("OLD.ZIP", 9, "x"));
  // Below the minimum, so no record is gathered and nothing is written, yet the empty file must
  // still replace the old one.
  rig.Node("ZERO.ZIP", 0, "01-05-1991");
  WriteWorkDatabase(rig.ctx, rig.tree);
  EXPECT_EQ(rig.Database(), "");
  EXPECT_EQ(rig.ctx.counters.filesWritten, 0u);
}

TEST(WriteWorkDatabase, FailedWriteKeepsTheOldDatabase) {
  struct Case {
    const char* label;
    DosOp op;
    std::uint16_t code;
    std::uint16_t expected;
  };
  // Code 0 lets the write report success, so 101 has to come from the writer's own comparison of
  // bytes written with bytes asked for. The other codes must reach the run-time error unchanged.
  const Case cases[] = {
      {"disk full", DosOp::kWrite, 0, 101},
      {"write error", DosOp::kWrite, 29, 29},
      {"create denied", DosOp::kCreate, 5, 5},
      {"replace fails", DosOp::kReplace, 5, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Rig rig;
    const std::string old = Rec("OLD.ZIP", 9, "01-01-1991");
    merix::testing::WriteFileBytes(rig.ctx.settings.workDatabasePath, old);
    // One record is far below a full block, so the write is first tried when the writer finishes.
    rig.Node("NEW.ZIP", 2, "01-05-1991");
    rig.files.FailOperation(c.op, c.code);
    try {
      WriteWorkDatabase(rig.ctx, rig.tree);
      ADD_FAILURE() << "no run-time error";
    } catch (const RuntimeErrorExit& e) {
      EXPECT_EQ(e.number, c.expected);
    }
    // Holds because records go to the temp path and the target is touched only by the final
    // replace.
    EXPECT_EQ(rig.Database(), old);
    EXPECT_FALSE(
        std::filesystem::exists(WorkDatabaseTempPath(rig.ctx.settings.workDatabasePath)));
  }
}

TEST(WorkDatabase, AbortedPhaseLeavesTheOldDatabaseAsItWas) {
  Rig rig;
  const std::string old = Rec("OLD.ZIP", 9, "01-01-1991") + Rec("OTHER.ZIP", 2, "01-02-1991");
  merix::testing::WriteFileBytes(rig.ctx.settings.workDatabasePath, old);
  rig.ctx.settings.downloadLogPath = (rig.dir.path() / "DOWNLOAD.TXT").string();
  // Names a file that is on disk, so the log does hold a download when the waiting key ends the
  // phase.
  rig.dir.Write("DOWNLOAD.TXT", "(D),A B,01-05-1991,10:23,NEW.ZIP,Z,0,2400\r\n");
  rig.ctx.diskFiles.Add(DiskFileEntry{"NEW.ZIP", "91/01/04"});
  rig.ctx.args = {"C:\\PCB\\MERIX.CFG"};
  rig.ctx.settings.configPath = "C:\\PCB\\MERIX.CFG";
  rig.display.keys = {27};
  try {
    ProcessDownloadLog(rig.ctx);
    ADD_FAILURE() << "the phase was not aborted";
  } catch (const RunEnded& end) {
    EXPECT_EQ(end.code, 86);
  }
  EXPECT_EQ(rig.Database(), old);
  EXPECT_FALSE(std::filesystem::exists(WorkDatabaseTempPath(rig.ctx.settings.workDatabasePath)));
}

// A work database of the given records, opened as the DIR phase opens it.
struct SearchRig : Rig {
  void Open(const std::string& bytes, bool markDatabase = false) {
    merix::testing::WriteFileBytes(ctx.settings.workDatabasePath, bytes);
    ctx.switches.markDatabase = markDatabase;
    ctx.workDb.OpenExisting(ctx);
  }
  // Counts from the start of the rig, so the cost of one lookup is a difference of two calls.
  int Reads() const { return files.Calls(DosOp::kRead); }
};

TEST(FindWorkRecord, Bisection) {
  const std::string three =
      Rec("B.ZIP", 1, "d") + Rec("D.ZIP", 2, "d") + Rec("F.ZIP", 3, "d");
  struct Case {
    const char* label;
    std::string file;
    const char* key;
    bool found;
    unsigned count;  // of the record found
  };
  // Each record has its own count, which tells which one was returned. In the last case the stored
  // name must be compared without its blanks: with them it would sort before C.ZIP and never equal
  // it.
  const Case cases[] = {
      {"one record, found", Rec("ONLY.ZIP", 7, "d"), "ONLY.ZIP", true, 7},
      {"one record, not found", Rec("ONLY.ZIP", 7, "d"), "OTHER.ZIP", false, 0},
      {"first of three", three, "B.ZIP", true, 1},
      {"middle of three", three, "D.ZIP", true, 2},
      {"last of three", three, "F.ZIP", true, 3},
      {"before all", three, "A.ZIP", false, 0},
      {"after all", three, "G.ZIP", false, 0},
      {"between two", three, "C.ZIP", false, 0},
      {"case differs", three, "d.zip", false, 0},
      {"stored name with blanks", Rec("A.ZIP", 1, "d") + Rec(" C.ZIP  ", 5, "d") +
                                      Rec("E.ZIP", 1, "d"),
       "C.ZIP", true, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SearchRig rig;
    rig.Open(c.file);
    std::optional<WorkRecord> record = rig.ctx.workDb.FindWorkRecord(rig.ctx, c.key);
    EXPECT_EQ(record.has_value(), c.found);
    // EXPECT_EQ does not stop the test, so the record is checked again before it is used.
    if (c.found && record) {
      EXPECT_EQ(record->Count(), c.count);
    }
  }
}

TEST(FindWorkRecord, EmptyFileReadsNothing) {
  SearchRig rig;
  rig.Open("");
  EXPECT_FALSE(rig.ctx.workDb.FindWorkRecord(rig.ctx, "A.ZIP"));
  EXPECT_EQ(rig.Reads(), 0);
}

TEST(FindWorkRecord, MoreThan32767RecordsWithFewReads) {
  constexpr int kRecords = 40000;
  std::string bytes;
  bytes.reserve(kRecords * 43);
  char name[13];
  for (int i = 0; i < kRecords; ++i) {
    // Five digits with leading zeros make number order and name order the same, as bisection
    // needs; the count repeats the index to identify the record.
    std::snprintf(name, sizeof name, "F%05d.ZIP", i);
    bytes += Rec(name, static_cast<unsigned>(i), "01-05-1991");
  }
  SearchRig rig;
  rig.Open(bytes);
  ASSERT_EQ(rig.ctx.workDb.RecordCount(), kRecords);

  // Both ends, the middle, and the indexes around 32767, where a signed 16-bit index would
  // overflow.
  for (int i : {0, 1, 20000, 32766, 32767, 32768, 39998, 39999}) {
    std::snprintf(name, sizeof name, "F%05d.ZIP", i);
    SCOPED_TRACE(name);
    int before = rig.Reads();
    std::optional<WorkRecord> record = rig.ctx.workDb.FindWorkRecord(rig.ctx, name);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->Count(), static_cast<unsigned>(i));
    EXPECT_LE(rig.Reads() - before, 16);  // floor(log2(40000)) + 1
  }
  // Before the first record, between the first two, a prefix that sorts just ahead of F32767.ZIP,
  // and after the last.
  for (const char* missing : {"A.ZIP", "F00000.ZIQ", "F32767", "G.ZIP"}) {
    SCOPED_TRACE(missing);
    EXPECT_FALSE(rig.ctx.workDb.FindWorkRecord(rig.ctx, missing));
  }

  int before = rig.Reads();
  EXPECT_TRUE(rig.ctx.workDb.FindWorkRecord(rig.ctx, "F20000.ZIP"));
  EXPECT_EQ(rig.Reads(), before) << "a repeated lookup is answered from the records read";
}

TEST(FindWorkRecord, DbMarkChangesOnlyByte42OfTheRecordFound) {
  const std::string file = Rec("B.ZIP", 1, "01-05-1991") + Rec("D.ZIP", 2, "01-06-1991") +
                           Rec("F.ZIP", 3, "01-07-1991");
  {
    SCOPED_TRACE("with /DB");
    SearchRig rig;
    rig.Open(file, true);
    std::optional<WorkRecord> record = rig.ctx.workDb.FindWorkRecord(rig.ctx, "D.ZIP");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->DbMark(), 0x2A);
    EXPECT_FALSE(rig.ctx.workDb.FindWorkRecord(rig.ctx, "C.ZIP"));  // not found: nothing written
    rig.ctx.workDb.Close(rig.ctx);
    std::string expected = file;
    // The second record starts at byte 43, so its mark is at offset 85; all other bytes must stay
    // as they were.
    expected[43 + 42] = '\x2A';
    EXPECT_EQ(rig.Database(), expected);
  }
  {
    SCOPED_TRACE("without /DB");
    SearchRig rig;
    rig.Open(file, false);
    std::optional<WorkRecord> record = rig.ctx.workDb.FindWorkRecord(rig.ctx, "D.ZIP");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->DbMark(), 0);
    rig.ctx.workDb.Close(rig.ctx);
    EXPECT_EQ(rig.Database(), file);
    // Equal bytes alone would not reveal a record written back unchanged.
    EXPECT_EQ(rig.files.Calls(DosOp::kWrite), 0);
  }
}

TEST(WorkDatabase, OpenFailureRaisesTheRunTimeError) {
  SearchRig rig;  // no file
  try {
    rig.ctx.workDb.OpenExisting(rig.ctx);
    ADD_FAILURE() << "opened a missing file";
  } catch (const RuntimeErrorExit& e) {
    // 2 is the DOS code for a file not found.
    EXPECT_EQ(e.number, 2);
  }
}

}  // namespace
}  // namespace merix::counting
