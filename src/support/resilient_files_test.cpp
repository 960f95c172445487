/*
 * Pins down what callers of the retrying file layer may rely on when DOS calls fail: how many
 * attempts are made, which lines appear on the console, how long the run pauses and what result
 * comes back. Most tests put a file in the rig's directory, inject a fault for one operation, make
 * the call through the layer and then compare call counts, report lines and slept time. Faults,
 * call counters, console log and slept time belong to the rig and build up during a test, so a
 * loop over cases clears them or measures a difference.
 */
#include "support/resilient_files.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos_codes.h"
#include "testkit/file_rig.h"

namespace merix::support {
namespace {

using platform::DosOperation;
using platform::OpenMode;
using platform::SeekMethod;

// Real files in a temp directory, with faults injected on top.
class ResilientRig : public ::testing::Test, protected testing::FileRig {
 protected:
  ResilientRig() : FileRig(3) {}
  // A seek of 0 bytes from the current position moves nothing and returns where the handle stands.
  // It goes through the layer like other seeks, so an injected seek fault would make it give -1.
  std::int64_t Position(platform::Handle handle) { return Seek(handle, 0, SeekMethod::kFromCurrent); }
  // The position a seek reached, -1 when it failed.
  std::int64_t Seek(platform::Handle handle, std::int64_t offset, SeekMethod method) {
    std::uint64_t position = 0;
    return files.SeekFile(handle, offset, method, &position).ok()
               ? static_cast<std::int64_t>(position)
               : -1;
  }
  // The bytes a read gave, -1 when it failed.
  long Read(platform::Handle handle, void* buffer, std::size_t count) {
    return Read(files, handle, buffer, count);
  }
  // Takes the layer as an argument so that a handle opened by the fixture's own layer can be read
  // through one with another retry count.
  static long Read(ResilientFiles& layer, platform::Handle handle, void* buffer,
                   std::size_t count) {
    std::size_t got = 0;
    return layer.ReadBlock(handle, buffer, count, &got).ok() ? static_cast<long>(got) : -1;
  }
  std::size_t Write(platform::Handle handle, const std::string& text) {
    // Starts at 0 because the status is dropped: the tests tell a failed write from a full one by
    // this count alone.
    std::size_t written = 0;
    (void)files.WriteBlock(handle, text.data(), text.size(), &written);
    return written;
  }

};

// Text that is not wholly a number gives the default 5, as does 0, while a negative count is kept
// and later means no attempts at all. Values outside 16 bits stop at the nearer limit: 40000 gives
// 32767 instead of wrapping to -25536.
TEST(RetryCountTest, ReadsTheEnvironmentValue) {
  struct Case {
    const char* label;
    std::optional<std::string> value;
    std::int16_t expected;
  };
  const Case cases[] = {
      {"unset", std::nullopt, 5},
      {"zero", "0", 5},
      {"one", "1", 1},
      {"negative", "-2", -2},
      {"leading blank", " 3", 3},
      {"leading tab", "\t7", 7},
      {"plus sign", "+4", 4},
      {"not a number", "x", 5},
      {"empty", "", 5},
      {"trailing junk", "3x", 5},
      {"sign only", "-", 5},
      {"above 16 bits", "40000", 32767},
      {"far above 16 bits", "99999999999999999999", 32767},
      {"below 16 bits", "-40000", -32768},
      {"largest", "32767", 32767},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RetryCountFromEnvironment(c.value), c.expected) << c.label;
  }
}

// Calls the report directly, so no file or fault is needed. Code 2 on an open gets its line here
// although OpenWithRetry stays silent about it: the exception belongs to the open, not to the
// report.
TEST_F(ResilientRig, ReportLineNamesErrorFileAndOperation) {
  struct Case {
    DosOperation operation;
    std::uint16_t code;
    const char* line;
  };
  const Case cases[] = {
      {DosOperation::kOpen, 2, " DOS error [FILE NOT FOUND] on file [C:\\PCB\\DIR1] during [OPEN]"},
      {DosOperation::kCreate, 3,
       " DOS error [DIR NOT FOUND] on file [C:\\PCB\\DIR1] during [CREAT]"},
      {DosOperation::kRead, 5, " DOS error [ACCESS DENIED] on file [C:\\PCB\\DIR1] during [READ]"},
      {DosOperation::kWrite, 39, " DOS error [39] on file [C:\\PCB\\DIR1] during [WRITE]"},
      {DosOperation::kSeek, 6, " DOS error [6] on file [C:\\PCB\\DIR1] during [LSEEK]"},
  };
  for (const auto& c : cases) {
    // The log and the slept time add up over calls, so both start afresh for the exact comparisons
    // below.
    display.log.clear();
    clock.sleptMs = 0;
    const Status status = files.ReportDosError(c.operation, c.code, "C:\\PCB\\DIR1");
    EXPECT_FALSE(status.ok());
    EXPECT_EQ(display.log, std::vector<std::string>{c.line});
    EXPECT_EQ(clock.sleptMs, 3000) << c.line;
    // The status hands the DOS code on, so a caller can still act on the cause after it was shown.
    EXPECT_EQ(status.code(), c.code);
  }
  display.log.clear();
  clock.sleptMs = 0;
  // Code 0 is success: no line, no pause and an ok status, so a caller can pass on a call's result
  // without testing it first.
  const Status none = files.ReportDosError(DosOperation::kOpen, 0, "C:\\PCB\\DIR1");
  EXPECT_TRUE(none.ok());
  EXPECT_TRUE(display.log.empty());
  EXPECT_EQ(clock.sleptMs, 0);
  EXPECT_EQ(none.code(), 0);
}

TEST_F(ResilientRig, ReportKeepsALongNameWhole) {
  // The directory does not exist, so the create fails with a genuine code 3. With 90 letters and
  // "/CALLER" the name has at least 97 characters, more than an 80-column line holds.
  std::string longName = Path(std::string(90, 'd') + "/CALLER");
  EXPECT_EQ(files.CreateFile(longName).handle, platform::kNoHandle);
  // One report also shows that the failed create was not repeated.
  ASSERT_EQ(Reports().size(), 1u);
  EXPECT_EQ(Reports()[0], " DOS error [DIR NOT FOUND] on file [" + longName + "] during [CREAT]");
}

// How an open ends for each kind of failure: attempts made, reports shown.
TEST_F(ResilientRig, OpenRetriesTransientFailuresOnly) {
  dir.Write("CALLER", "log");
  // Writing a file below NODE makes NODE a directory, which a case below tries to open as a file.
  dir.Write("NODE/README", "x");
  struct Case {
    const char* label;
    std::string name;
    std::int16_t retryCount;
    std::uint16_t faultCode;  // 0: no fault injected
    // The number of opens the fault hits: 2 refuses the first two and lets the third through, -1
    // refuses them all.
    int faultTimes;
    bool opens;
    // Counts the opens that reached the services beneath; 0 means the layer gave up without
    // trying.
    int attempts;
    std::vector<std::string> reportWords;  // the error text of each report
  };
  // Codes 5 and 32 are tried again up to the retry count; 2 and 3 end at once, and only 3 is
  // reported. In the sharing case the first attempt fails with 32, is reported and followed by a
  // pause, and the second opens: two attempts, one report, 3000 ms.
  const std::vector<Case> cases = {
      {"plain open", Path("CALLER"), 3, 0, 0, true, 1, {}},
      {"denied every time", Path("CALLER"), 3, 5, -1, false, 3,
       {"ACCESS DENIED", "ACCESS DENIED", "ACCESS DENIED"}},
      {"denied twice, then free", Path("CALLER"), 3, 5, 2, true, 3,
       {"ACCESS DENIED", "ACCESS DENIED"}},
      {"sharing violation once", Path("CALLER"), 5, 32, 1, true, 2, {"32"}},
      {"single attempt", Path("CALLER"), 1, 5, -1, false, 1, {"ACCESS DENIED"}},
      {"negative count", Path("CALLER"), -2, 0, 0, false, 0, {}},
      {"missing file", Path("NOFILE"), 3, 0, 0, false, 1, {}},
      {"missing directory", Path("NODIR/CALLER"), 3, 0, 0, false, 1, {"DIR NOT FOUND"}},
      {"directory in place of a file", Path("NODE"), 2, 0, 0, false, 2,
       {"ACCESS DENIED", "ACCESS DENIED"}},
      {"empty name", "", 3, 0, 0, false, 0, {}},
      {"blanks only", "   \r\n", 3, 0, 0, false, 0, {}},
  };
  for (const auto& c : cases) {
    faulty.ClearFaults();
    if (c.faultCode != 0) faulty.FailOperation(DosOperation::kOpen, c.faultCode, 0, c.faultTimes);
    // The counter is not reset between cases, so the attempts are taken as a difference.
    int before = faulty.Calls(DosOperation::kOpen);
    display.log.clear();
    clock.sleptMs = 0;
    ResilientFiles layer = Retrying(c.retryCount);

    platform::Handle handle = layer.OpenWithRetry(c.name, OpenMode::kRead).handle;

    EXPECT_EQ(handle != platform::kNoHandle, c.opens) << c.label;
    EXPECT_EQ(faulty.Calls(DosOperation::kOpen) - before, c.attempts) << c.label;
    std::vector<std::string> expected;
    for (const auto& word : c.reportWords) {
      expected.push_back(" DOS error [" + word + "] on file [" + c.name + "] during [OPEN]");
    }
    EXPECT_EQ(Reports(), expected) << c.label;
    // A pause follows each report, the one after the last attempt included: three refusals give
    // 9000 ms, not 6000.
    EXPECT_EQ(clock.sleptMs, 3000 * static_cast<std::int64_t>(expected.size())) << c.label;
    // Closed through the layer that opened it, since that layer holds the handle's name. In cases
    // that did not open, this passes kNoHandle.
    layer.CloseHandle(handle);
  }
}

// Names may come padded with blanks, tabs and line ends. Opening, creating and the existence check
// must all use the cut name.
TEST_F(ResilientRig, TrailingBlanksAndControlsAreCutFromNames) {
  dir.Write("DIR1", "entry");
  const std::string padded = Path("DIR1") + "  \t\r\n";

  // The report of a refused attempt names the file as it was opened.
  faulty.FailOperation(DosOperation::kOpen, 5, 0, 1);
  // The injected refusal hits the first attempt only, so this open yields both a report to inspect
  // and a usable handle.
  platform::Handle handle = files.OpenWithRetry(padded, OpenMode::kRead).handle;
  ASSERT_NE(handle, platform::kNoHandle);
  files.CloseHandle(handle);
  EXPECT_EQ(Reports(), std::vector<std::string>{" DOS error [ACCESS DENIED] on file [" +
                                                Path("DIR1") + "] during [OPEN]"});
  // Forgets the expected report, so that the last check covers just the calls from here on.
  display.log.clear();
  faulty.ClearFaults();

  EXPECT_TRUE(files.FileExists(padded));

  handle = files.CreateFile(Path("NEW.TXT") + "   ").handle;
  ASSERT_NE(handle, platform::kNoHandle);
  files.CloseHandle(handle);
  EXPECT_TRUE(dir.Exists("NEW.TXT"));
  // A host file system can store trailing blanks in a name, so the padded file is looked for as
  // well.
  EXPECT_FALSE(dir.Exists("NEW.TXT   "));
  EXPECT_TRUE(Reports().empty());
}

// Reading is stricter than opening: code 5 is tried again, while 6 and 30 end after one attempt
// and one report.
TEST_F(ResilientRig, ReadRetriesOnlyAccessDenied) {
  dir.Write("DLOG", "0123456789");
  struct Case {
    const char* label;
    std::int16_t retryCount;
    std::uint16_t faultCode;
    int faultTimes;
    long result;
    int attempts;
    std::size_t reports;
  };
  const Case cases[] = {
      {"no fault", 3, 0, 0, 10, 1, 0},
      {"denied twice, then free", 3, 5, 2, 10, 3, 2},
      {"denied every time", 3, 5, -1, -1, 3, 3},
      {"bad handle is not retried", 3, 6, -1, -1, 1, 1},
      {"read fault is not retried", 3, 30, -1, -1, 1, 1},
      {"no attempts allowed", -1, 0, 0, -1, 0, 0},
  };
  for (const auto& c : cases) {
    // Opened by the fixture's layer, because a layer with a count of -1 would not open the file at
    // all.
    platform::Handle handle = files.OpenWithRetry(Path("DLOG"), OpenMode::kRead).handle;
    ASSERT_NE(handle, platform::kNoHandle) << c.label;
    faulty.ClearFaults();
    if (c.faultCode != 0) faulty.FailOperation(DosOperation::kRead, c.faultCode, 0, c.faultTimes);
    // The read goes through a layer with the case's retries.
    ResilientFiles layer = Retrying(c.retryCount);
    int before = faulty.Calls(DosOperation::kRead);
    display.log.clear();
    clock.sleptMs = 0;

    // Larger than the 10-byte file: a read that stops short at the end of the file is a success
    // and returns 10.
    std::array<char, 32> buffer{};
    long got = Read(layer, handle, buffer.data(), buffer.size());

    EXPECT_EQ(got, c.result) << c.label;
    if (got > 0) {
      EXPECT_EQ(std::string(buffer.data(), 10), "0123456789") << c.label;
    }
    EXPECT_EQ(faulty.Calls(DosOperation::kRead) - before, c.attempts) << c.label;
    EXPECT_EQ(Reports().size(), c.reports) << c.label;
    EXPECT_EQ(clock.sleptMs, 3000 * static_cast<std::int64_t>(c.reports)) << c.label;
    faulty.ClearFaults();
    files.CloseHandle(handle);
  }
}

// A report on a call through a handle names the file of that handle,
// whatever was named since.
TEST_F(ResilientRig, ReadFailureNamesTheFileOfItsHandle) {
  dir.Write("DLOG", "data");
  dir.Write("OTHER", "other");
  platform::Handle handle = files.OpenWithRetry(Path("DLOG"), OpenMode::kRead).handle;
  ASSERT_NE(handle, platform::kNoHandle);
  // This check and the open after it name another file, which would show up in the report if the
  // layer kept only the last name used.
  files.FileExists(Path("OTHER"));
  platform::Handle other = files.OpenWithRetry(Path("OTHER"), OpenMode::kRead).handle;
  ASSERT_NE(other, platform::kNoHandle);
  faulty.FailOperation(DosOperation::kRead, 6);
  char byte = 0;
  // Code 6 is not retried, so exactly one line is expected, and it must name DLOG.
  EXPECT_EQ(Read(handle, &byte, 1), -1);
  EXPECT_EQ(Reports(), std::vector<std::string>{" DOS error [6] on file [" + Path("DLOG") +
                                                "] during [READ]"});
  files.CloseHandle(other);
  files.CloseHandle(handle);
}

TEST_F(ResilientRig, WriteReportsFailuresButNotAFullDisk) {
  platform::Handle handle = files.CreateFile(Path("OUT")).handle;
  ASSERT_NE(handle, platform::kNoHandle);
  const std::string text = "0123456789";

  EXPECT_EQ(Write(handle, text), text.size());
  EXPECT_TRUE(Reports().empty());

  faulty.FailOperation(DosOperation::kWrite, 0, 0, 1);  // disk full: a short write
  // A short count is how a full disk shows; it is not a DOS error, so there is no line and the
  // caller has to compare the counts.
  EXPECT_LT(Write(handle, text), text.size());
  EXPECT_TRUE(Reports().empty());

  faulty.ClearFaults();
  faulty.FailOperation(DosOperation::kWrite, 29, 0, 1);
  EXPECT_LT(Write(handle, text), text.size());
  EXPECT_EQ(Reports(), std::vector<std::string>{" DOS error [29] on file [" + Path("OUT") +
                                                "] during [WRITE]"});
  // One call for each of the three writes above, the short one included.
  EXPECT_EQ(faulty.Calls(DosOperation::kWrite), 3);  // no retry
  files.CloseHandle(handle);
}

TEST_F(ResilientRig, SeekFailureIsReported) {
  dir.Write("F", "abc");
  platform::Handle handle = files.OpenWithRetry(Path("F"), OpenMode::kRead).handle;
  ASSERT_NE(handle, platform::kNoHandle);
  EXPECT_EQ(Seek(handle, 0, SeekMethod::kFromEnd), 3);
  // Set after the first seek, which had to succeed: the end of "abc" is position 3.
  faulty.FailOperation(DosOperation::kSeek, 6, 0, 1);
  Seek(handle, 0, SeekMethod::kFromStart);
  EXPECT_EQ(Reports(), std::vector<std::string>{" DOS error [6] on file [" + Path("F") +
                                                "] during [LSEEK]"});
  files.CloseHandle(handle);
}

// Closing has no status to return, so a failure shows neither as a line nor as a pause. Closing
// kNoHandle is allowed too, which spares callers a test after a failed open.
TEST_F(ResilientRig, CloseIgnoresErrors) {
  faulty.FailOperation(DosOperation::kClose, 6);
  dir.Write("F", "abc");
  platform::Handle handle = files.OpenWithRetry(Path("F"), OpenMode::kRead).handle;
  files.CloseHandle(handle);
  files.CloseHandle(platform::kNoHandle);
  EXPECT_TRUE(display.log.empty());
  EXPECT_EQ(clock.sleptMs, 0);
}

// The position an append starts at: the first Ctrl-Z of the last 128-byte
// block, or the end.
TEST_F(ResilientRig, SeekToEofMarkerFindsTheMarkerOfTheLastBlock) {
  // Offsets count from 0, so a marker at 290 is also the position expected after the seek.
  auto withMarkerAt = [](std::size_t size, std::vector<std::size_t> markers) {
    std::string bytes(size, 'a');
    for (auto at : markers) bytes[at] = '\x1A';
    return bytes;
  };
  struct Case {
    const char* label;
    std::string bytes;
    std::int64_t position;
  };
  // In 300 bytes the last block starts at 256, so markers at 260 and 290 count and one at 100 does
  // not. In 256 bytes the last block is 128 to 255, not an empty one at 256; in 257 bytes it is
  // the single byte at 256.
  const Case cases[] = {
      {"marker inside the last block", withMarkerAt(300, {290}), 290},
      {"first of two markers", withMarkerAt(300, {260, 290}), 260},
      {"marker only in an earlier block", withMarkerAt(300, {100}), 300},
      {"no marker", withMarkerAt(300, {}), 300},
      {"marker ends a full block", withMarkerAt(256, {255}), 255},
      {"marker opens the last block", withMarkerAt(257, {256}), 256},
      {"marker alone", withMarkerAt(1, {0}), 0},
      {"empty file", "", 0},
  };
  for (const auto& c : cases) {
    dir.Write("LOG", c.bytes);
    platform::Handle handle = files.OpenWithRetry(Path("LOG"), OpenMode::kReadWrite).handle;
    ASSERT_NE(handle, platform::kNoHandle) << c.label;
    files.SeekToEofMarker(handle);
    EXPECT_EQ(Position(handle), c.position) << c.label;
    files.CloseHandle(handle);
  }
  // Neither an empty file nor a last block shorter than 128 bytes counts as a failure.
  EXPECT_TRUE(Reports().empty());
}

TEST_F(ResilientRig, SeekToEofMarkerStaysAtTheEndWhenItsReadFails) {
  dir.Write("LOG", std::string(200, 'a'));
  platform::Handle handle = files.OpenWithRetry(Path("LOG"), OpenMode::kReadWrite).handle;
  ASSERT_NE(handle, platform::kNoHandle);
  faulty.FailOperation(DosOperation::kRead, 30, 0, 1);
  files.SeekToEofMarker(handle);
  // The last block starts at 128. A position left there after the failed read would let an append
  // overwrite the final 72 bytes.
  EXPECT_EQ(Position(handle), 200);
  EXPECT_EQ(Reports().size(), 1u);
  files.CloseHandle(handle);
}

// The check answers without a report even for a missing directory, which an open would report.
// Case does not matter, and directories count as existing.
TEST_F(ResilientRig, FileExistsSeesFilesAndDirectories) {
  dir.Write("DIR1", "x");
  dir.Write("CONF/DIR2", "x");
  dir.Write("callers.log.txt", "x");  // no DOS listing holds this name
  struct Case {
    const char* label;
    std::string name;
    bool exists;
  };
  const Case cases[] = {
      {"file", Path("DIR1"), true},
      {"file in other case", Path("dir1"), true},
      {"directory", Path("CONF"), true},
      {"file below a directory", Path("CONF/DIR2"), true},
      {"host-only name", Path("callers.log.txt"), true},
      {"missing file", Path("DIR3"), false},
      {"missing directory", Path("NONE/DIR1"), false},
      {"empty name", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(files.FileExists(c.name), c.exists) << c.label;
  }
  EXPECT_TRUE(Reports().empty());
}

TEST_F(ResilientRig, SetFileStampRoundTrip) {
  dir.Write("MERIX.CFG", "x");
  files.SetFileStamp(Path("MERIX.CFG"), 5, 17, 1993, 14, 30, 23);
  std::vector<platform::FoundFile> found;
  ASSERT_EQ(posix.Find(Path("MERIX.CFG"), 0x3F, &found), dos::kOk);
  ASSERT_EQ(found.size(), 1u);
  // The date packs years since 1980, month and day: 13 * 512 + 5 * 32 + 17 = 6833. The time keeps
  // seconds in steps of two, so 23 is stored as 11 and reads back as 22.
  EXPECT_EQ(found[0].stamp.date, (1993 - 1980) * 512 + 5 * 32 + 17);
  EXPECT_EQ(found[0].stamp.time, 14 * 2048 + 30 * 32 + 23 / 2);

  // A missing file is left alone without a report.
  files.SetFileStamp(Path("NONE.CFG"), 1, 1, 1993, 0, 0, 0);
  // Stamping must not create the file it fails to find.
  EXPECT_FALSE(dir.Exists("NONE.CFG"));
  EXPECT_TRUE(Reports().empty());
}

}  // namespace
}  // namespace merix::support
