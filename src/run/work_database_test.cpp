/*
 * Checks the work database's name order, record search, marks and open failure on files of 43-byte
 * records. Search tests build the file's bytes with WorkRecordBytes, pass them to SearchRig::Open,
 * which writes and then opens the file, and look names up through the run context. They judge the
 * record returned, its number, the count of reads or the bytes left on disk. A file must be opened
 * before a lookup, and the mark test closes it before comparing the bytes on disk.
 */
#include "run/work_database.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "run/run_context.h"
#include "support/termination.h"
#include "testkit/faulty_dos_files.h"
#include "testkit/run_rig.h"
#include "testkit/work_db_model.h"
#include "testkit/work_records.h"

namespace merix::run {
namespace {

using merix::testing::WorkRecordBytes;
using platform::DosOperation;

// Byte 0x81 must rank above 'Z' (0x5A); as a signed char it would be -127 and rank below. Its
// literal is split before the A, which would otherwise be read as one more hexadecimal digit.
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
    // Only the sign of the result counts: 32 folds to 1 - 0 = 1, and -32 to 0 - 1 = -1.
    EXPECT_EQ((r > 0) - (r < 0), c.sign);
  }
}

// A work database of the given records, opened as the DIR phase opens it.
struct SearchRig : merix::testing::RunRig {
  SearchRig() { ctx.settings.workDatabasePath = (dir.path() / "MERIX.DAT").string(); }
  std::string Database() const {
    return merix::testing::ReadFileBytes(ctx.settings.workDatabasePath);
  }
  // Replaces the file's bytes before opening it, so the record count comes from the new content.
  // markDatabase stands for /DB: with it, a record that is found gets its mark byte set.
  void Open(const std::string& bytes, bool markDatabase = false) {
    merix::testing::WriteFileBytes(ctx.settings.workDatabasePath, bytes);
    ctx.workDb.OpenExisting(ctx.filesOnce, ctx.settings.workDatabasePath, markDatabase);
  }
  // A running total for the rig; a test that wants the cost of one lookup takes the difference of
  // two calls.
  int Reads() const { return files.Calls(DosOperation::kRead); }
};

TEST(FindWorkRecord, Bisection) {
  // The names must rise, since a bisection of unsorted records can miss a name that is there.
  const std::string three =
      WorkRecordBytes("B.ZIP", 1, "d") + WorkRecordBytes("D.ZIP", 2, "d") + WorkRecordBytes("F.ZIP", 3, "d");
  struct Case {
    const char* label;
    std::string file;
    const char* key;
    bool found;
    unsigned count;  // of the record found
  };
  // The key "d.zip" ranks after "F.ZIP" because lower-case bytes are higher, so it must miss. The
  // stored " C.ZIP  " counts as "C.ZIP": blanks around a stored name take no part in the
  // comparison, and the record fits between A and E.
  const Case cases[] = {
      {"one record, found", WorkRecordBytes("ONLY.ZIP", 7, "d"), "ONLY.ZIP", true, 7},
      {"one record, not found", WorkRecordBytes("ONLY.ZIP", 7, "d"), "OTHER.ZIP", false, 0},
      {"first of three", three, "B.ZIP", true, 1},
      {"middle of three", three, "D.ZIP", true, 2},
      {"last of three", three, "F.ZIP", true, 3},
      {"before all", three, "A.ZIP", false, 0},
      {"after all", three, "G.ZIP", false, 0},
      {"between two", three, "C.ZIP", false, 0},
      {"case differs", three, "d.zip", false, 0},
      {"stored name with blanks", WorkRecordBytes("A.ZIP", 1, "d") + WorkRecordBytes(" C.ZIP  ", 5, "d") +
                                      WorkRecordBytes("E.ZIP", 1, "d"),
       "C.ZIP", true, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SearchRig rig;
    rig.Open(c.file);
    std::optional<WorkRecord> record = rig.ctx.workDb.FindWorkRecord(rig.ctx.filesOnce, c.key);
    EXPECT_EQ(record.has_value(), c.found);
    // EXPECT_EQ lets the test go on after a failure, so the record is checked again before it is
    // dereferenced.
    if (c.found && record) {
      EXPECT_EQ(record->Count(), c.count);
    }
  }
}

// The search finds what a bisection of the file finds, record for record,
// on files it can search through its hash of names and on files it cannot.
TEST(FindWorkRecord, FindsWhatABisectionFinds) {
  // Record i is named after i * 3, giving N0000.ZIP to N0897.ZIP, so two out of three numbers in
  // between are missing. Every seventh name has a blank on each side; those 11 characters and the
  // NUL fit in name[13].
  std::string rising;  // 300 names rising strictly, some blank-padded
  char name[13];
  for (int i = 0; i < 300; ++i) {
    std::snprintf(name, sizeof name, i % 7 == 0 ? " N%04d.ZIP " : "N%04d.ZIP", i * 3);
    rising += WorkRecordBytes(name, static_cast<unsigned>(i), "01-05-1991");
  }
  // Records 10 (N0030.ZIP) and 200 (N0600.ZIP) trade places. Both replacements copy from the
  // untouched `rising`, so the first does not spoil the source of the second.
  std::string swapped = rising;  // two records out of order
  swapped.replace(43 * 10, 43, rising.substr(43 * 200, 43));
  swapped.replace(43 * 200, 43, rising.substr(43 * 10, 43));
  std::string twice = rising;  // a name twice, once with blanks around it
  // Record 101 held N0303.ZIP and now repeats the name of record 100, N0300.ZIP, with count 999.
  // The count tells which of the two a search returned.
  twice.replace(43 * 101, 43, WorkRecordBytes(" N0300.ZIP", 999, "01-05-1991"));
  const std::string odd = WorkRecordBytes("", 1, "d") + WorkRecordBytes("" "A", 2, "d") +
                          WorkRecordBytes("A", 3, "d") + WorkRecordBytes("AB", 4, "d") +
                          WorkRecordBytes("a", 5, "d") + WorkRecordBytes("ZZZZZZZZZZZZZZ", 6, "d");
  struct Case {
    const char* label;
    std::string file;
  };
  const Case cases[] = {
      {"names rising strictly", rising},
      {"two records swapped", swapped},
      {"a name twice", twice},
      {"empty, high-byte, case and cut names, not in order", odd},
      {"the same names in order", WorkRecordBytes("", 1, "d") + WorkRecordBytes("A", 3, "d") +
                                      WorkRecordBytes("AB", 4, "d") + WorkRecordBytes("a", 5, "d") +
                                      WorkRecordBytes("" "A", 2, "d")},
      {"a partial record at the end", rising.substr(0, 43 * 50 + 20)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Fixed keys cover the odd names, the ends and the gaps; the key of twelve Z's is what the
    // 12-character name field keeps of the fourteen given above.
    std::vector<std::string> keys = {"", "A", "AB", "a", "" "A", "ZZZZZZZZZZZZ", "N0000.ZIP ",
                                     "N0300.ZIP", "N0301.ZIP", "N0897.ZIP", "N9999.ZIP"};
    for (int i = 0; i < 900; ++i) {
      std::snprintf(name, sizeof name, "N%04d.ZIP", i);
      keys.emplace_back(name);
    }
    // One rig serves all keys of a case, so later lookups also run on whatever state the earlier
    // ones left in the database.
    SearchRig rig;
    rig.Open(c.file);
    for (const std::string& key : keys) {
      SCOPED_TRACE(key);
      // The model works on the raw bytes and gives a negative number for a miss. Its answer is the
      // standard even for unsorted files, where a name that is present may rightly not be found.
      const std::int64_t expected = merix::testing::ModelBisect(c.file, key);
      std::int64_t number = -1;
      std::optional<WorkRecord> record = rig.ctx.workDb.FindWorkRecord(rig.ctx.filesOnce, key, &number);
      ASSERT_EQ(record.has_value(), expected >= 0);
      if (!record) continue;
      EXPECT_EQ(number, expected);
      // Comparing all 43 bytes, not just the name, tells apart two records of the same name.
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(record->bytes.data()), 43),
                c.file.substr(static_cast<std::size_t>(expected) * 43, 43));
    }
  }
}

// NoteMatched returns true only on the first note of a record, until ForgetMatched clears it.
// Records are numbered from 0, so with two records number 2 is out of range and gives false.
TEST(FindWorkRecord, EachRecordIsNotedMatchedOnce) {
  SearchRig rig;
  rig.Open(WorkRecordBytes("A.ZIP", 1, "d") + WorkRecordBytes("B.ZIP", 2, "d"));
  EXPECT_TRUE(rig.ctx.workDb.NoteMatched(1));
  EXPECT_FALSE(rig.ctx.workDb.NoteMatched(1));
  EXPECT_TRUE(rig.ctx.workDb.NoteMatched(0));
  rig.ctx.workDb.ForgetMatched(1);
  EXPECT_TRUE(rig.ctx.workDb.NoteMatched(1));
  EXPECT_FALSE(rig.ctx.workDb.NoteMatched(2));  // no such record
}

TEST(FindWorkRecord, EmptyFileReadsNothing) {
  SearchRig rig;
  rig.Open("");
  EXPECT_FALSE(rig.ctx.workDb.FindWorkRecord(rig.ctx.filesOnce, "A.ZIP"));
  EXPECT_EQ(rig.Reads(), 0);
}

// Record numbers here pass 32767, the largest signed 16-bit value, so a search that kept its
// bounds or middle in 16 bits would fail in the upper part. Counts up to 39999 still fit the
// unsigned 16-bit field.
TEST(FindWorkRecord, MoreThan32767RecordsWithFewReads) {
  constexpr int kRecords = 40000;
  std::string bytes;
  bytes.reserve(kRecords * 43);
  char name[13];
  for (int i = 0; i < kRecords; ++i) {
    std::snprintf(name, sizeof name, "F%05d.ZIP", i);
    bytes += WorkRecordBytes(name, static_cast<unsigned>(i), "01-05-1991");
  }
  SearchRig rig;
  rig.Open(bytes);
  ASSERT_EQ(rig.ctx.workDb.RecordCount(), kRecords);

  // Both ends, the middle and the three numbers around the 16-bit sign boundary.
  for (int i : {0, 1, 20000, 32766, 32767, 32768, 39998, 39999}) {
    std::snprintf(name, sizeof name, "F%05d.ZIP", i);
    SCOPED_TRACE(name);
    int before = rig.Reads();
    std::optional<WorkRecord> record = rig.ctx.workDb.FindWorkRecord(rig.ctx.filesOnce, name);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->Count(), static_cast<unsigned>(i));
    // 2^15 = 32768 is at most 40000 and 2^16 is more, so the logarithm rounds down to 15 and a
    // bisection needs at most 16 probes.
    EXPECT_LE(rig.Reads() - before, 16);  // floor(log2(40000)) + 1
  }
  // The misses fall before all records, between the first two, just before F32767.ZIP (a prefix
  // ranks first) and after all.
  for (const char* missing : {"A.ZIP", "F00000.ZIQ", "F32767", "G.ZIP"}) {
    SCOPED_TRACE(missing);
    EXPECT_FALSE(rig.ctx.workDb.FindWorkRecord(rig.ctx.filesOnce, missing));
  }

  // F20000.ZIP was already looked up in the loop above, so its records have been read.
  int before = rig.Reads();
  EXPECT_TRUE(rig.ctx.workDb.FindWorkRecord(rig.ctx.filesOnce, "F20000.ZIP"));
  EXPECT_EQ(rig.Reads(), before) << "a repeated lookup is answered from the records read";
}

TEST(FindWorkRecord, DbMarkChangesOnlyByte42OfTheRecordFound) {
  const std::string file = WorkRecordBytes("B.ZIP", 1, "01-05-1991") + WorkRecordBytes("D.ZIP", 2, "01-06-1991") +
                           WorkRecordBytes("F.ZIP", 3, "01-07-1991");
  {
    SCOPED_TRACE("with /DB");
    SearchRig rig;
    rig.Open(file, true);
    std::optional<WorkRecord> record = rig.ctx.workDb.FindWorkRecord(rig.ctx.filesOnce, "D.ZIP");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->DbMark(), 0x2A);
    EXPECT_FALSE(rig.ctx.workDb.FindWorkRecord(rig.ctx.filesOnce, "C.ZIP"));  // not found: nothing written
    rig.ctx.workDb.Close(rig.ctx.filesOnce);
    std::string expected = file;
    // D.ZIP is record 1, so its mark lies at byte 43 + 42 = 85. Comparing the whole file also
    // proves that the miss on C.ZIP and the neighbouring records left no trace.
    expected[43 + 42] = '\x2A';
    EXPECT_EQ(rig.Database(), expected);
  }
  {
    SCOPED_TRACE("without /DB");
    SearchRig rig;
    rig.Open(file, false);
    std::optional<WorkRecord> record = rig.ctx.workDb.FindWorkRecord(rig.ctx.filesOnce, "D.ZIP");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->DbMark(), 0);
    rig.ctx.workDb.Close(rig.ctx.filesOnce);
    EXPECT_EQ(rig.Database(), file);
    EXPECT_EQ(rig.files.Calls(DosOperation::kWrite), 0);
  }
}

// A missing file must end in a RuntimeErrorExit with number 2; ADD_FAILURE catches the case where
// the open simply returns.
TEST(WorkDatabase, OpenFailureRaisesTheRunTimeError) {
  SearchRig rig;  // no file
  try {
    rig.ctx.workDb.OpenExisting(rig.ctx.filesOnce, rig.ctx.settings.workDatabasePath, false);
    ADD_FAILURE() << "opened a missing file";
  } catch (const support::RuntimeErrorExit& e) {
    EXPECT_EQ(e.number, 2);
  }
}

}  // namespace
}  // namespace merix::run
