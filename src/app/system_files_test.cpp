/*
 * Checks the readers of the board's files against input built byte by byte. The tests write a file
 * through dir, put its path in ctx, call one reader and compare the fields it left in ctx. Errors
 * arrive as a thrown RuntimeErrorExit, which the fixture turns into a number and a location that
 * can be compared. The table-driven tests keep one ctx for all their cases, so a later case also
 * shows whether the reader replaces what an earlier one left.
 */
#include "app/system_files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "console/console_kit.h"
#include "platform/dos_codes.h"
#include "platform/dos_files_posix.h"
#include "run/run_context.h"
#include "support/termination.h"
#include "testkit/fakes.h"
#include "testkit/run_rig.h"

namespace merix::app {
namespace {

// A fixed-width field: text, then the filler up to the width.
std::string Field(const std::string& text, std::size_t width, char filler = '\0') {
  std::string f = text.substr(0, width);
  f.resize(width, filler);
  return f;
}

// A conference record of `size` bytes (at least 548 of them laid out).
std::string ConferenceRecordBytes(const std::string& name, const std::string& upload,
                                  const std::string& dirList, std::size_t size) {
  // The buffer starts with at least 548 bytes because replace throws when its position lies past
  // the end; the last field covers bytes 482 to 514. Only the final resize cuts to a smaller size.
  // The 0x7F filler outside the three fields would show in a result read from a wrong offset.
  std::string r(std::max<std::size_t>(size, 548), '\x7F');
  r.replace(0, 14, Field(name, 14));
  r.replace(156, 29, Field(upload, 29, ' '));
  r.replace(482, 33, Field(dirList, 33));
  r.resize(size);
  return r;
}

// One record is 30 + 30 + 35 + 1 = 96 bytes. The middle field and the closing X hold text that no
// test expects back, so a reader that slips into them fails the comparison.
std::string DirListRecord(const std::string& path, const std::string& description) {
  return Field(path, 30, ' ') + Field("UNUSED", 30, ' ') + Field(description, 35, '\0') + "X";
}

class SystemFilesRig : public ::testing::Test, public testing::RunRig {
 protected:
  // The run-time error number raised by f, or -1 when none was raised.
  template <typename F>
  int RuntimeError(F f) {
    try {
      f();
    } catch (const support::RuntimeErrorExit& e) {
      lastLocation = e.location;
      return e.number;
    }
    return -1;
  }

  // Set only when RuntimeError catches an error; a call that raises none leaves the earlier text
  // in place, so check the number first.
  std::string lastLocation;
};

TEST_F(SystemFilesRig, SystemFileLines) {
  auto numbered = [](int count) {
    std::string bytes;
    for (int n = 1; n <= count; ++n) {
      std::string line = "LINE" + std::to_string(n);
      if (n == 30) line += "   ";  // trailing blanks stay
      bytes += line + "\r\n";
    }
    return bytes;
  };
  struct Case {
    const char* label;
    std::string bytes;
    std::string callerLog, names, downloadLog, title;
  };
  const std::string eof = "\x1A";
  const Case cases[] = {
      {"full file", numbered(100), "LINE30   ", "LINE31", "LINE46", "LINE94"},
      {"short file", numbered(40), "LINE30   ", "LINE31", eof, eof},
      {"last line without line end", numbered(93) + "TITLE", "LINE30   ", "LINE31", "LINE46",
       "TITLE"},
      {"empty file", "", eof, eof, eof, eof},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    dir.Write("PCBOARD.DAT", c.bytes);
    ctx.settings.systemFilePath = Path("PCBOARD.DAT");
    ReadSystemFile(ctx);
    EXPECT_EQ(ctx.settings.callerLogPath, c.callerLog);
    EXPECT_EQ(ctx.settings.conferenceNamesPath, c.names);
    EXPECT_EQ(ctx.settings.downloadLogPath, c.downloadLog);
    EXPECT_EQ(ctx.settings.boardTitle, c.title);
  }
}

TEST_F(SystemFilesRig, SystemFileValuesAreNotCut) {
  std::string bytes;
  const std::string longPath(120, 'p');
  const std::string longTitle(100, 't');
  for (int n = 1; n <= 100; ++n) bytes += (n == 31 ? longPath : n == 94 ? longTitle : "x") + "\r\n";
  dir.Write("PCBOARD.DAT", bytes);
  ctx.settings.systemFilePath = Path("PCBOARD.DAT");
  ReadSystemFile(ctx);
  EXPECT_EQ(ctx.settings.conferenceNamesPath, longPath);
  EXPECT_EQ(ctx.settings.boardTitle, longTitle.substr(0, 80));
}

TEST_F(SystemFilesRig, SystemFileFailures) {
  ctx.settings.systemFilePath = "";
  EXPECT_EQ(RuntimeError([&] { ReadSystemFile(ctx); }), dos::kPathNotFound);
  // The path is empty here, so this text in the location cannot come from the setting.
  EXPECT_NE(lastLocation.find("PCB"), std::string::npos);

  ctx.settings.systemFilePath = Path("MISSING.DAT");
  EXPECT_EQ(RuntimeError([&] { ReadSystemFile(ctx); }), dos::kFileNotFound);

  ctx.settings.systemFilePath = Path("nodir/PCBOARD.DAT");
  EXPECT_EQ(RuntimeError([&] { ReadSystemFile(ctx); }), dos::kPathNotFound);
}

TEST_F(SystemFilesRig, ConferenceRecordAtItsOffset) {
  const std::uint16_t size = 548;
  // The file begins with the record size, low byte first: 548 is 0x0224, stored as 24 02. Record n
  // then starts at 2 + 548 * n, which puts conference 200 at offset 109602, beyond what 16 bits
  // can hold.
  std::string bytes{static_cast<char>(size & 0xFF), static_cast<char>(size >> 8)};
  for (int n = 0; n <= 200; ++n) {
    std::string id = std::to_string(n);
    bytes += ConferenceRecordBytes("CONF" + id, " C:\\UP" + id, "C:\\LST" + id, size);
  }
  dir.Write("CNAMES.@@@", bytes);
  ctx.settings.conferenceNamesPath = Path("CNAMES");

  struct Case {
    const char* label;
    std::string entry;
    std::string name;
  };
  const Case cases[] = {
      {"conference 0 at offset 2", "0", "CONF0"},
      {"empty entry is conference 0", "", "CONF0"},
      {"digits only", "#1x2", "CONF12"},
      {"beyond the first 64 KiB", "200", "CONF200"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_TRUE(ReadConferenceRecord(ctx, c.entry));
    EXPECT_EQ(ctx.conference.name, c.name);
    // Drops the four letters of CONF, leaving the number that the other two fields of the same
    // record also carry.
    std::string id = c.name.substr(4);
    EXPECT_EQ(ctx.conference.uploadDirPath, " C:\\UP" + id);  // leading blank kept
    EXPECT_EQ(ctx.conference.dirListPath, "C:\\LST" + id);
  }
}

TEST_F(SystemFilesRig, ConferenceRecordUnreadableGivesEmptyFields) {
  struct Case {
    const char* label;
    bool writeFile;
    std::string entry;
  };
  // The missing file has to come first: once the second case has written it, it stays in the
  // directory. That file is 2 + 548 = 550 bytes long, while record 5 would start at 2742.
  const Case cases[] = {
      {"missing file", false, "0"},
      {"number beyond the end", true, "5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.writeFile) {
      dir.Write("CN.@@@", std::string("\x24\x02", 2) + ConferenceRecordBytes("MAIN", "U", "L", 548));
    }
    // A leftover name is planted so that the empty result proves the reader cleared it, even
    // though it returns true.
    ctx.conference.name = "STALE";
    ctx.settings.conferenceNamesPath = Path("CN");
    EXPECT_TRUE(ReadConferenceRecord(ctx, c.entry));
    EXPECT_EQ(ctx.conference.name, "");
    EXPECT_EQ(ctx.conference.uploadDirPath, "");
    EXPECT_EQ(ctx.conference.dirListPath, "");
  }
}

TEST_F(SystemFilesRig, ConferenceFileThatCannotBeOpenedOrReadStopsTheRun) {
  struct Case {
    const char* label;
    platform::DosOperation op;
    int skip;  // calls of op that succeed first
    std::uint16_t code;
    const char* operation;
  };
  const Case cases[] = {
      {"open denied", platform::DosOperation::kOpen, 0, 5, "OPEN"},
      {"open read fault", platform::DosOperation::kOpen, 0, 30, "OPEN"},
      {"record size unreadable", platform::DosOperation::kRead, 0, 30, "READ"},
      {"record unreadable", platform::DosOperation::kRead, 1, 30, "READ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    dir.Write("CN.@@@", std::string("\x24\x02", 2) + ConferenceRecordBytes("MAIN", "U", "L", 548));
    ctx.settings.conferenceNamesPath = Path("CN");
    // Removes the fault set by the previous case, so that each case meets only its own.
    files.ClearFaults();
    files.FailOperation(c.op, c.code, c.skip, 1);
    EXPECT_EQ(RuntimeError([&] { ReadConferenceRecord(ctx, "0"); }), c.code);
    EXPECT_EQ(lastLocation, std::string(c.operation) + " " + Path("CN") + ".@@@");
  }
}

TEST_F(SystemFilesRig, DirListWithTheUploadEntryLast) {
  ctx.conference.name = "Utilities Conf";
  ctx.conference.uploadDirPath = "C:\\PCB\\DIR\\UPLOAD";
  struct Case {
    const char* label;
    std::string bytes;
    std::vector<std::pair<std::string, std::string>> entries;
  };
  // The order of the cases matters for the last check in the loop: they hold two, one and no
  // entries, so the table shrinks each time.
  const Case cases[] = {
      {"two records, trailing blanks and NULs off, leading blanks kept",
       DirListRecord("C:\\PCB\\DIR\\DIR1", "  Utilities") + DirListRecord("DIR2", "Games \t "),
       {{"C:\\PCB\\DIR\\DIR1", "  Utilities"}, {"DIR2", "Games"}}},
      {"partial record ignored", DirListRecord("DIR1", "One") + std::string(50, 'z'),
       {{"DIR1", "One"}}},
      {"empty file", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    dir.Write("DIR.LST", c.bytes);
    ctx.conference.dirListPath = Path("DIR.LST");
    ReadDirList(ctx);
    // Stops the test on a wrong count, since the checks below find the upload entry by position.
    // Entries are numbered from 1, and the upload entry adds one to the records.
    ASSERT_EQ(ctx.dirTable.dirFileCount, c.entries.size() + 1);
    for (std::size_t i = 0; i < c.entries.size(); ++i) {
      EXPECT_EQ(ctx.dirTable.dirFilePath[i + 1], c.entries[i].first);
      EXPECT_EQ(ctx.dirTable.dirDescription[i + 1], c.entries[i].second);
    }
    std::size_t upload = c.entries.size() + 1;
    EXPECT_EQ(ctx.dirTable.dirFilePath[upload], "C:\\PCB\\DIR\\UPLOAD");
    EXPECT_EQ(ctx.dirTable.dirDescription[upload], "Utilities Conf upload directory");
    // The first case puts the upload path in entry 3. The second has its upload entry at 2, so
    // entry 3 must be empty again.
    EXPECT_EQ(ctx.dirTable.dirFilePath[upload + 1], "");  // earlier tables are cleared
  }
}

TEST_F(SystemFilesRig, DirListEdgeCases) {
  // No DIR list path: the upload entry only, nothing is read.
  ctx.conference.name = "A Conference Name";  // 14 characters kept
  // An empty upload path still takes up an entry, with an empty path and the usual description.
  ctx.conference.uploadDirPath = "";
  ctx.conference.dirListPath = "";
  ReadDirList(ctx);
  EXPECT_EQ(ctx.dirTable.dirFileCount, 1);
  EXPECT_EQ(ctx.dirTable.dirFilePath[1], "");
  EXPECT_EQ(ctx.dirTable.dirDescription[1], "A Conference N upload directory");

  // More records than the table holds: the first 99, then the upload entry.
  std::string many;
  // Of the 120 records, 99 are kept, so that the upload entry still fits as number 100.
  for (int n = 1; n <= 120; ++n) many += DirListRecord("DIR" + std::to_string(n), "D");
  dir.Write("MANY.LST", many);
  ctx.conference.dirListPath = Path("MANY.LST");
  ReadDirList(ctx);
  EXPECT_EQ(ctx.dirTable.dirFileCount, 100);
  EXPECT_EQ(ctx.dirTable.dirFilePath[99], "DIR99");
  EXPECT_EQ(ctx.dirTable.dirDescription[100], "A Conference N upload directory");

  // A named DIR list that is missing stops the run.
  ctx.conference.dirListPath = Path("NOPE.LST");
  // Unlike a missing conference file, which gives empty fields, a missing DIR list raises an
  // error; only an empty path skips the reading.
  EXPECT_EQ(RuntimeError([&] { ReadDirList(ctx); }), dos::kFileNotFound);
}

}  // namespace
}  // namespace merix::app
