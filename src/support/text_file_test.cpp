/*
 * Runs TextFile against files in a scratch directory and checks what ends up on disk, the pending
 * I/O result, the DOS code beside it and the reports shown. A test binds a name with
 * AssignResilient, opens, reads or writes, and then takes the result, often with a fault set
 * beforehand on a read, write or sync. Faults and the display log belong to the rig, not to the
 * TextFile, so tests that go on after a failure clear them where a later step must start fresh.
 * The pending result also carries over from step to step until TakeIoResult() or CheckIo() reads
 * it.
 */
#include "support/text_file.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/dos_codes.h"
#include "support/termination.h"
#include "testkit/file_rig.h"

namespace merix::support {
namespace {

using platform::DosOperation;

// Fixture that brings the rig's directory, file layer, fault injection and display log into the
// tests. Inheritance is protected, so the test bodies, which derive from this class, can use those
// members directly.
class TextFileRig : public ::testing::Test, protected testing::FileRig {
 protected:
  // The directory cases depend on this 2: a failing open there is reported once for each of two
  // attempts.
  TextFileRig() : FileRig(2) {}
  // Everything up to the end of the file or its first Ctrl-Z, taken from
  // the buffer the way the line reader takes it.
  static std::string ReadAll(TextFile& file) {
    // Eof() must come before every character: it refills the buffer and resets the index, so the
    // index is valid only after it has returned false. On a failed read it returns true, and the
    // text gathered so far is still returned.
    std::string text;
    while (!file.Eof()) text += file.Buffer()[file.NextIndex()++];
    return text;
  }

};

TEST_F(TextFileRig, AppendWritesOverTheFirstCtrlZOfTheLastBlock) {
  const std::string line = std::string(62, 'L') + "\r\n";
  // 300 bytes with the Ctrl-Z at index 100, well before the final 128 bytes (172 to 299), so the
  // append must ignore it and go to the end.
  const std::string early = std::string(100, 'a') + "\x1A" + std::string(199, 'b');
  struct Case {
    const char* label;
    std::optional<std::string> before;  // nullopt: no file yet
    std::string after;
  };
  const Case cases[] = {
      {"marker at 290 of 300", std::string(290, 'a') + "\x1A" + std::string(9, 'z'),
       std::string(290, 'a') + line},
      {"no marker", std::string(300, 'a'), std::string(300, 'a') + line},
      {"marker only in an earlier block", early, early + line},
      {"empty file", "", line},
      {"missing file is created", std::nullopt, line},
  };
  for (const auto& c : cases) {
    std::string name = "CALLER";
    if (c.before) {
      dir.Write(name, *c.before);
    } else {
      // The cases share one name, so the file left by the case before has to go.
      std::filesystem::remove(dir.path() / name);
    }
    TextFile file;
    file.AssignResilient(files, Path(name));
    EXPECT_EQ(file.OpenForAppend(), 0) << c.label;
    file.WriteLine(std::string(62, 'L'));
    // The line is 64 bytes and the buffer holds 128, so nothing is written until this Close; the
    // result is therefore taken after it.
    file.Close();
    EXPECT_EQ(file.TakeIoResult(), 0) << c.label;
    EXPECT_EQ(dir.Read(name), c.after) << c.label;
  }
  EXPECT_TRUE(Reports().empty());
}

// Only DOS code 2 from opening an existing name keeps its number as the I/O result; other codes,
// and a failed create, become 65535.
TEST_F(TextFileRig, AppendToADirectoryFailsAfterItsReports) {
  std::filesystem::create_directory(dir.path() / "CALLER");
  TextFile file;
  file.AssignResilient(files, Path("CALLER"));
  EXPECT_EQ(file.OpenForAppend(), 65535);
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(Reports().size(), 2u);  // one per attempt
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "CALLER"));
}

TEST_F(TextFileRig, ResetResults) {
  dir.Write("DLOG", "line\r\n");
  std::filesystem::create_directory(dir.path() / "NODE");
  struct Case {
    const char* label;
    std::string name;
    std::uint16_t result;
    std::size_t reports;
    std::uint16_t dosCode;  // the DOS code kept beside the result
  };
  // The result and the DOS code differ on purpose: a missing directory gives 65535 with code 3
  // beside it, and an empty name gives 65535 with code 0 because nothing was tried.
  const Case cases[] = {
      {"existing file", Path("DLOG"), 0, 0, 0},
      {"trailing blanks", Path("DLOG") + "   ", 0, 0, 0},
      {"missing file", Path("NOFILE"), 2, 0, 2},
      {"missing directory", Path("NODIR/DLOG"), 65535, 1, 3},
      {"directory in place of a file", Path("NODE"), 65535, 2, 5},
      {"empty name", "", 65535, 0, 0},
  };
  for (const auto& c : cases) {
    display.log.clear();
    TextFile file;
    file.AssignResilient(files, c.name);
    EXPECT_EQ(file.OpenForInput(), c.result) << c.label;
    EXPECT_EQ(file.TakeIoResult(), c.result) << c.label;
    // Taking the result clears only the result, so the DOS code can still be read afterwards.
    EXPECT_EQ(file.DosCode(), c.dosCode) << c.label;
    EXPECT_EQ(file.IsOpen(), c.result == 0) << c.label;
    EXPECT_EQ(Reports().size(), c.reports) << c.label;
    // Reading is limited to successful opens, because Eof() on a closed file would set a new
    // pending result of 103.
    if (c.result == 0) {
      EXPECT_EQ(ReadAll(file), "line\r\n") << c.label;
    }
  }
}

TEST_F(TextFileRig, InputEndsAtTheEndOrTheFirstCtrlZ) {
  struct Case {
    const char* label;
    std::string bytes;
    std::size_t bufferSize;
    std::string text;
  };
  // The literals are split after \x1A because a hex escape takes in all hex digits that follow,
  // and c, d, a, b and e are such digits. With a buffer of 2, "abcd" takes two fills and the
  // Ctrl-Z is the first character of the third.
  const Case cases[] = {
      {"plain", "hello\r\n", 128, "hello\r\n"},
      {"stops at Ctrl-Z", "ab\x1A" "cd", 128, "ab"},
      {"Ctrl-Z after a refill", "abcd\x1A" "ef", 2, "abcd"},
      {"Ctrl-Z first", "\x1A" "abc", 128, ""},
      {"empty", "", 128, ""},
      {"buffer of one byte", "xyz", 1, "xyz"},
  };
  for (const auto& c : cases) {
    dir.Write("IN", c.bytes);
    TextFile file;
    file.AssignResilient(files, Path("IN"));
    // This has to follow AssignResilient, which sets the buffer back to 128 bytes.
    file.SetBuffer(c.bufferSize);
    ASSERT_EQ(file.OpenForInput(), 0) << c.label;
    EXPECT_EQ(ReadAll(file), c.text) << c.label;
    EXPECT_EQ(file.TakeIoResult(), 0) << c.label;
    file.Close();
  }
}

TEST_F(TextFileRig, AReadTheLayerGivesUpOnEndsInputWithError100) {
  dir.Write("DLOG", "abcdef");
  TextFile file;
  file.AssignResilient(files, Path("DLOG"));
  file.SetBuffer(2);
  ASSERT_EQ(file.OpenForInput(), 0);
  faulty.FailOperation(DosOperation::kRead, 30, 1);  // the second read fails
  // The first fill brings "ab"; the failed second one makes Refill() return false, which Eof()
  // treats as the end of the input.
  EXPECT_EQ(ReadAll(file), "ab");
  EXPECT_EQ(Reports(), std::vector<std::string>{" DOS error [30] on file [" + Path("DLOG") +
                                                "] during [READ]"});
  try {
    file.CheckIo("READ");
    ADD_FAILURE() << "CheckIo did not stop the run";
  } catch (const RuntimeErrorExit& e) {
    EXPECT_EQ(e.number, 100);
    EXPECT_EQ(e.location, "READ " + Path("DLOG"));
  }
}

TEST_F(TextFileRig, OutputReachesTheFileWhenTheBufferFillsAndOnClose) {
  TextFile file;
  file.AssignResilient(files, Path("OUT"));
  file.SetBuffer(4);
  ASSERT_EQ(file.CreateNewForOutput(), 0);
  file.Write("abcdefghij");
  // Two full buffers, "abcd" and "efgh", have been written and "ij" is still held. The next line
  // completes "ijk\r", which goes out at once, and leaves "\n" for Close.
  EXPECT_EQ(dir.Read("OUT"), "abcdefgh");
  file.WriteLine("k");
  file.Close();
  EXPECT_EQ(file.TakeIoResult(), 0);
  EXPECT_EQ(dir.Read("OUT"), "abcdefghijk\r\n");
}

// A file created for output is a new file: one left at its name is kept
// (the open fails, reported) unless the open is to remove it first.
TEST_F(TextFileRig, CreatingForOutputRemovesALeftoverOnlyWhenAsked) {
  dir.Write("BLT", "an old bulletin that is longer");
  TextFile file;
  file.AssignResilient(files, Path("BLT"));
  EXPECT_EQ(file.CreateNewForOutput(), 65535);
  EXPECT_EQ(file.DosCode(), 80);
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(Reports(), std::vector<std::string>{" DOS error [80] on file [" + Path("BLT") +
                                                "] during [CREAT]"});
  EXPECT_EQ(dir.Read("BLT"), "an old bulletin that is longer");
  // Taking the result here is needed for the second half: with 65535 still pending, Write would
  // drop "new" although the next open itself returns 0.
  EXPECT_EQ(file.TakeIoResult(), 65535);
  display.log.clear();

  ASSERT_EQ(file.CreateNewForOutput(true), 0);
  file.WriteLine("new");
  file.Close();
  EXPECT_EQ(dir.Read("BLT"), "new\r\n");
  EXPECT_TRUE(Reports().empty());

  file.AssignResilient(files, Path("NODIR/BLT"));
  EXPECT_EQ(file.CreateNewForOutput(true), 65535);
  EXPECT_EQ(Reports(), std::vector<std::string>{" DOS error [DIR NOT FOUND] on file [" +
                                                Path("NODIR/BLT") + "] during [CREAT]"});
}

// A write that does not put everything on disk must stop the run with the
// run-time write error at the caller's next check, and nothing written after
// it may reach the file.
TEST_F(TextFileRig, AFailedWriteStopsTheRunWithError101) {
  std::string full;
  for (int i = 0; i < 20; ++i) full += "line " + std::to_string(i) + "\r\n";
  struct Case {
    const char* label;
    std::uint16_t code;  // 0: the disk is full (a short write)
    int goodWrites;      // writes that succeed first
    std::size_t reports;
  };
  // The full text is 170 bytes: ten lines of 8 and ten of 9. A buffer of 16 gives ten full writes
  // (160 bytes) and a last one of 10 bytes at Close, so ten good writes put the fault on the
  // closing flush.
  const Case cases[] = {
      {"disk full at once", 0, 0, 0},
      {"disk full later", 0, 2, 0},
      {"write error reported", 29, 1, 1},
      {"disk full at the closing flush", 0, 10, 0},
  };
  for (const auto& c : cases) {
    faulty.ClearFaults();
    display.log.clear();
    TextFile file;
    file.AssignResilient(files, Path("DIR1.$$$"));
    file.SetBuffer(16);
    // The leftover is removed because the case before left its shortened file at this name.
    ASSERT_EQ(file.CreateNewForOutput(true), 0) << c.label;
    faulty.FailOperation(DosOperation::kWrite, c.code, c.goodWrites, 1);
    for (int i = 0; i < 20; ++i) file.WriteLine("line " + std::to_string(i));
    file.Close();

    std::string onDisk = dir.Read("DIR1.$$$");
    EXPECT_LT(onDisk.size(), full.size()) << c.label;
    // Once the error is pending, Write returns early and the Flush in Close discards what is
    // buffered, so the disk holds only the start of the text.
    EXPECT_EQ(full.compare(0, onDisk.size(), onDisk), 0) << c.label << ": not a prefix";
    EXPECT_EQ(Reports().size(), c.reports) << c.label;
    try {
      file.CheckIo("CLOSE");
      ADD_FAILURE() << c.label << ": CheckIo did not stop the run";
    } catch (const RuntimeErrorExit& e) {
      EXPECT_EQ(e.number, 101) << c.label;
      EXPECT_EQ(e.location, "CLOSE " + Path("DIR1.$$$")) << c.label;
    }
    EXPECT_EQ(file.DosCode(), c.code) << c.label << ": the DOS code stays beside 101";
    // CheckIo takes the result before it throws, so nothing is pending even though the call did
    // not return.
    EXPECT_EQ(file.TakeIoResult(), 0) << c.label << ": the result is cleared once read";
  }
}

// Each report names the file whose call failed, with another file opened
// after it.
TEST_F(TextFileRig, AReportNamesItsOwnFileWhileAnotherIsOpen) {
  dir.Write("DIR1", "entry line\r\n");
  TextFile temp;
  temp.AssignResilient(files, Path("DIR1.$$$"));
  ASSERT_EQ(temp.CreateNewForOutput(), 0);
  TextFile listing;
  listing.AssignResilient(files, Path("DIR1"));
  listing.SetBuffer(4);
  ASSERT_EQ(listing.OpenForInput(), 0);

  faulty.FailOperation(DosOperation::kWrite, 29, 0, 1);
  temp.WriteLine("copy");
  // The six bytes are still buffered after WriteLine; this Flush makes the write that meets the
  // fault, while the file opened last is the other one.
  temp.Flush();
  faulty.ClearFaults();
  faulty.FailOperation(DosOperation::kRead, 30, 0, 1);
  (void)ReadAll(listing);
  EXPECT_EQ(Reports(), (std::vector<std::string>{
                           " DOS error [29] on file [" + Path("DIR1.$$$") + "] during [WRITE]",
                           " DOS error [30] on file [" + Path("DIR1") + "] during [READ]"}));
  EXPECT_EQ(temp.TakeIoResult(), 101);
  EXPECT_EQ(temp.DosCode(), 29);
  EXPECT_EQ(listing.TakeIoResult(), 100);
  EXPECT_EQ(listing.DosCode(), 30);
}

TEST_F(TextFileRig, FlushOfAShortWriteFailsTheNextCheck) {
  TextFile file;
  file.AssignResilient(files, Path("CALLER"));
  ASSERT_EQ(file.OpenForAppend(), 0);
  file.WriteLine("start line");
  file.Flush();
  EXPECT_NO_THROW(file.CheckIo("WRITE"));
  EXPECT_EQ(dir.Read("CALLER"), "start line\r\n");

  faulty.FailOperation(DosOperation::kWrite, 0);
  // The fault is set only after the first line was flushed and checked, and this line stays
  // buffered until the Flush below.
  file.WriteLine("closing line");
  file.Flush();
  EXPECT_THROW(file.CheckIo("WRITE"), RuntimeErrorExit);
  // The failed flush already emptied the buffer, so Close has nothing left to write.
  file.Close();
}

TEST_F(TextFileRig, SyncPutsTheBufferOnDiskAndReportsAFailure) {
  TextFile file;
  file.AssignResilient(files, Path("WORK"));
  ASSERT_EQ(file.CreateNewForOutput(), 0);
  file.Write("abc");
  file.Sync();
  EXPECT_EQ(file.TakeIoResult(), 0);
  EXPECT_EQ(dir.Read("WORK"), "abc");

  faulty.FailOperation(DosOperation::kSync, 29);
  file.Write("def");
  file.Sync();
  // The bytes are handed over before the sync, yet a sync failure alone still counts as a write
  // error, 101.
  EXPECT_EQ(file.TakeIoResult(), 101);
  EXPECT_EQ(Reports().size(), 1u);
  file.Close();
}

// The first error stays pending, so each result has to be taken before the next wrong call can
// show its own number.
TEST_F(TextFileRig, OperationsInTheWrongModeGiveTheirResults) {
  dir.Write("IN", "x");
  TextFile input;
  input.AssignResilient(files, Path("IN"));
  ASSERT_EQ(input.OpenForInput(), 0);
  input.Write("y");
  EXPECT_EQ(input.TakeIoResult(), 105);
  input.Close();
  EXPECT_EQ(dir.Read("IN"), "x");

  TextFile output;
  output.AssignResilient(files, Path("OUT"));
  ASSERT_EQ(output.CreateNewForOutput(), 0);
  // Returning true in the wrong mode lets a loop that reads until Eof() end.
  EXPECT_TRUE(output.Eof());
  EXPECT_EQ(output.TakeIoResult(), 104);
  output.Close();

  output.Write("z");
  EXPECT_EQ(output.TakeIoResult(), 103);
  output.Close();  // closing a closed file is harmless
  EXPECT_EQ(output.TakeIoResult(), 0);
}

}  // namespace
}  // namespace merix::support
