/*
 * Checks the DIR phase by running it on small listings in a test bed and comparing the files, the
 * screen and the way the run ended. A test writes its listings, opens the work database with the
 * counts to insert, names the DIR files of the conference and only then calls Outcome, because the
 * run reads all of these. Outcome turns the exceptions that end a run into text, so a normal
 * return and an abort are compared in the same way. State such as switches, queued keys, faults
 * and the screen lives in the bed, so a fresh bed gives a fresh run. The entry key and the header
 * rule are tested directly, without a bed.
 */
#include "dirs/annotate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/error_text.h"
#include "support/termination.h"
#include "testkit/dirs_test_bed.h"
#include "testkit/screen_cells.h"

namespace merix::dirs {
namespace {

using merix::testing::CursorShown;
using merix::testing::RowText;

using platform::DosOperation;
using testing::DirsTestBed;
using testing::Record;

using merix::testing::CountNote;
using merix::testing::CrLf;
using merix::testing::MoreLine;

// How a run of the phase ended: "returned", "end N" (EndRun) or "error N"
// (run-time error report).
std::string Outcome(DirsTestBed& bed) {
  try {
    AnnotateConference(bed.ctx);
  } catch (const support::RunEnded& end) {
    // The prefix keeps the two kinds of ending apart, so an EndRun code can't pass for a run-time
    // error of the same number. Exceptions of other types aren't caught and leave the helper.
    return "end " + std::to_string(end.code);
  } catch (const support::RuntimeErrorExit& error) {
    return "error " + std::to_string(error.number);
  }
  return "returned";
}

// Both cuts matter. "LONGNAM.ZIPX" fills all 12 columns and loses its X to the limit of three
// characters after the dot. "A.B" followed by blanks is first cut to "A.B" plus two blanks, then
// trimmed. A name without a dot, such as README, is ended by the trimming alone.
TEST(EntryKey, FromTheFirstTwelveColumns) {
  const struct {
    const char* line;
    const char* key;
  } cases[] = {
      {"PKZ204G.EXE   202574  02-01-93  PKWare's compression utility", "PKZ204G.EXE"},
      {"README      1024  01-01-93  Read me first", "README"},
      {"A.B           10  01-01-93  x", "A.B"},
      {"FILE.Z            77  01-01-93  One-letter extension", "FILE.Z"},
      {"LONGNAM.ZIPX  5", "LONGNAM.ZIP"},
      {"AB", "AB"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(EntryKeyOf(c.line).str(), c.key);
  }
}

TEST(EntryKey, OnlyTheFortyFourStartCharactersEndTheHeader) {
  // Samples the ends of the digit and capital ranges and takes every punctuation character of the
  // set.
  for (char c : std::string("!#$&()*^09AZ")) EXPECT_TRUE(IsEntryStartChar(c)) << c;
  // "@" and "[" are the direct neighbours of "A" and "Z", so a range that is one too wide fails
  // here. The last two bytes lie above 0x7F and are negative where char is signed.
  for (char c : std::string(" az%+-.@[_~\x80\x8E")) EXPECT_FALSE(IsEntryStartChar(c)) << c;
}

struct RewriteCase {
  const char* label;
  std::string in;
  std::vector<Record> records;
  // Copied to the stripCounts switch. Count lines then go only from entries that have a record: in
  // the /CLEAR case C.ZIP has none and keeps its line.
  bool strip;
  std::string out;  // empty: the file stays as it was, date included
};

TEST(AnnotateConference, RewritesListings) {
  // None of these lines begins with a start character (a blank, an empty line, a "-"), so all
  // three belong to the header and must come out untouched.
  const std::string head = CrLf({"   *** Main file area ***", "", "---- uploads welcome ----"});
  // 31 characters before the filler plus 269 make 300, more than a 255-character string could
  // hold.
  const std::string wide = "LONG.ZIP       1000  01-01-93  " + std::string(269, 'w');
  std::vector<std::string> many = {"MANY.ZIP       2000  01-01-93  A long story"};
  for (int i = 2; i <= 150; ++i) many.push_back(MoreLine("line " + std::to_string(i) + std::string(100, '.')));
  // The entry has no count line yet, so the new one is expected after its 150th line.
  std::vector<std::string> manyOut = many;
  manyOut.push_back(CountNote(4));

  // Some inputs are chosen to look like annotations. "DOWNLOAD.ED  1  01-01-93  Times" has exactly
  // the letters DOWNLOADEDTIMES, so an entry's first line must be exempt from the old-annotation
  // test. The WINTOOL lines use only letters from that sequence but never spell it whole, so they
  // must stay. For empty lines the entry's length decides: after a continuation line they still
  // belong to the entry and the count follows them, while after a lone first line the count comes
  // before them.
  const RewriteCase cases[] = {
      {"first annotation after the entry's last line; header and other entries kept",
       head + CrLf({"PKZ204G.EXE  202574  02-01-93  PKZIP", MoreLine("compression"),
                     "README         1024  01-01-93  Read me"}),
       {{"PKZ204G.EXE", 5}}, false,
       head + CrLf({"PKZ204G.EXE  202574  02-01-93  PKZIP", MoreLine("compression"), CountNote(5),
                     "README         1024  01-01-93  Read me"})},
      {"old count replaced in place",
       CrLf({"ARJ230.EXE   100  01-01-93  ARJ", CountNote(3), MoreLine("archiver")}),
       {{"ARJ230.EXE", 12}}, false,
       CrLf({"ARJ230.EXE   100  01-01-93  ARJ", CountNote(12), MoreLine("archiver")})},
      {"last line a matched entry without a line end",
       CrLf({"A.ZIP  1  01-01-93  a"}) + "LAST.ZIP  1  01-01-93  last",
       {{"LAST.ZIP", 2}}, false,
       CrLf({"A.ZIP  1  01-01-93  a", "LAST.ZIP  1  01-01-93  last", CountNote(2)})},
      {"LF-only lines and a Ctrl-Z end: CR LF out, no Ctrl-Z",
       "A.ZIP  1  01-01-93  a\nB.ZIP  1  01-01-93  b\n\x1A", {{"A.ZIP", 1}}, false,
       CrLf({"A.ZIP  1  01-01-93  a", CountNote(1), "B.ZIP  1  01-01-93  b"})},
      {"every CR is dropped, wherever it stands; a CR alone at the end is no line",
       "A.ZIP  1  01-01-93  a\r\r\n" + MoreLine("mid\rdle\r") + "\r\n\rB.ZIP  1  01-01-93  b\r\n" +
           "\r\r\n\nC.ZIP  1  01-01-93  c\r\n\r",
       {{"A.ZIP", 1}, {"B.ZIP", 2}}, false,
       CrLf({"A.ZIP  1  01-01-93  a", MoreLine("middle"), CountNote(1), "B.ZIP  1  01-01-93  b", CountNote(2), "",
              "", "C.ZIP  1  01-01-93  c"})},
      {"empty line under a continuation belongs to the entry",
       CrLf({"A.ZIP  1  01-01-93  a", MoreLine("more"), "", "B.ZIP  1  01-01-93  b"}),
       {{"A.ZIP", 7}}, false,
       CrLf({"A.ZIP  1  01-01-93  a", MoreLine("more"), "", CountNote(7), "B.ZIP  1  01-01-93  b"})},
      {"empty line under a one-line entry starts a new entry",
       CrLf({"A.ZIP  1  01-01-93  a", "", "B.ZIP  1  01-01-93  b"}), {{"A.ZIP", 7}}, false,
       CrLf({"A.ZIP  1  01-01-93  a", CountNote(7), "", "B.ZIP  1  01-01-93  b"})},
      {"one-letter extension and a one-letter name match",
       CrLf({"A.B           10  01-01-93  x", "FILE.Z        77  01-01-93  z"}),
       {{"A.B", 1}, {"FILE.Z", 2}}, false,
       CrLf({"A.B           10  01-01-93  x", CountNote(1), "FILE.Z        77  01-01-93  z",
              CountNote(2)})},
      {"descriptions spelled with the annotation's letters are kept",
       CrLf({"WINTOOL.ZIP  1  01-01-93  Tools for", MoreLine("Windows 3.1"), MoreLine("demo."),
              MoreLine("TIME")}),
       {{"WINTOOL.ZIP", 9}}, false,
       CrLf({"WINTOOL.ZIP  1  01-01-93  Tools for", MoreLine("Windows 3.1"), MoreLine("demo."),
              MoreLine("TIME"), CountNote(9)})},
      {"/CLEAR drops count lines, never the file line",
       CrLf({"B.ZIP  1  01-01-93  b", "DOWNLOAD.ED  1  01-01-93  Times", CountNote(3),
              "C.ZIP  1  01-01-93  c", CountNote(1)}),
       {{"B.ZIP", 1}, {"DOWNLOAD.ED", 3}}, true,
       CrLf({"B.ZIP  1  01-01-93  b", "DOWNLOAD.ED  1  01-01-93  Times", "C.ZIP  1  01-01-93  c",
              CountNote(1)})},
      {"a 300-character line and a 150-line entry stay whole",
       CrLf({wide}) + CrLf(many), {{"LONG.ZIP", 3}, {"MANY.ZIP", 4}}, false,
       CrLf({wide, CountNote(3)}) + CrLf(manyOut)},
      {"header only: unchanged", CrLf({"  no entries here", "lower-case pkz204g.exe"}),
       {{"PKZ204G.EXE", 5}}, false, ""},
      {"empty file: unchanged", "", {{"PKZ204G.EXE", 5}}, false, ""},
      {"no entry found: unchanged", CrLf({"ZIP.ZIP  1  01-01-93  z"}), {{"PKZ204G.EXE", 5}},
       false, ""},
  };
  for (const RewriteCase& c : cases) {
    SCOPED_TRACE(c.label);
    DirsTestBed bed;
    auto path = bed.dir.Write("DIR1", c.in);
    // Two days back, so that even a rewrite with identical bytes would show as a newer date.
    const auto oldTime = std::filesystem::file_time_type::clock::now() - std::chrono::hours(48);
    std::filesystem::last_write_time(path, oldTime);
    bed.OpenWorkDatabase(c.records);
    bed.ctx.switches.stripCounts = c.strip;
    bed.SetDirFiles({"DIR1"});

    EXPECT_EQ(Outcome(bed), "returned");
    EXPECT_EQ(bed.dir.Read("DIR1"), c.out.empty() ? c.in : c.out);
    EXPECT_FALSE(bed.dir.Exists("DIR1.$$$"));
    if (c.out.empty()) {
      EXPECT_EQ(std::filesystem::last_write_time(path), oldTime);
    }
  }
}

// There are two records, and A.ZIP matches twice in DIR1. If matches were counted instead of
// distinct records, the total would reach two there and B.ZIP in DIR2 would get no count.
TEST(AnnotateConference, ARecordListedTwiceDoesNotEndTheSearchEarly) {
  DirsTestBed bed;
  bed.dir.Write("DIR1", CrLf({"A.ZIP  1  01-01-93  a", "A.ZIP  1  01-01-93  again"}));
  bed.dir.Write("DIR2", CrLf({"B.ZIP  1  01-01-93  b"}));
  bed.OpenWorkDatabase({{"A.ZIP", 2}, {"B.ZIP", 3}});
  bed.SetDirFiles({"DIR1", "DIR2"});
  EXPECT_EQ(Outcome(bed), "returned");
  EXPECT_EQ(bed.dir.Read("DIR1"),
            CrLf({"A.ZIP  1  01-01-93  a", CountNote(2), "A.ZIP  1  01-01-93  again", CountNote(2)}));
  EXPECT_EQ(bed.dir.Read("DIR2"), CrLf({"B.ZIP  1  01-01-93  b", CountNote(3)}));
}

TEST(AnnotateConference, StopsOnceEveryRecordWasFound) {
  DirsTestBed bed;
  bed.dir.Write("DIR1", CrLf({"A.ZIP  1  01-01-93  a", "B.ZIP  1  01-01-93  b"}));
  bed.OpenWorkDatabase({{"A.ZIP", 2}, {"B.ZIP", 3}});
  // DIR2 does not exist: opening it would end the run with 83.
  bed.SetDirFiles({"DIR1", "DIR2"});
  EXPECT_EQ(Outcome(bed), "returned");
  EXPECT_EQ(bed.dir.Read("DIR1"),
            CrLf({"A.ZIP  1  01-01-93  a", CountNote(2), "B.ZIP  1  01-01-93  b", CountNote(3)}));
  // The next conference stops at once as well.
  bed.SetDirFiles({"DIR2"});
  // The bed is the same, so what the first call found must outlast that call. Otherwise this one
  // would try to open DIR2 and end with 83.
  EXPECT_EQ(Outcome(bed), "returned");
  EXPECT_FALSE(bed.dir.Exists("DIR2.$$$"));
}

TEST(AnnotateConference, EmptyDirPathIsSkipped) {
  DirsTestBed bed;
  bed.dir.Write("DIR1", CrLf({"A.ZIP  1  01-01-93  a"}));
  bed.OpenWorkDatabase({{"A.ZIP", 2}});
  bed.SetDirFiles({"", "DIR1"});
  EXPECT_EQ(Outcome(bed), "returned");
  EXPECT_EQ(bed.dir.Read("DIR1"), CrLf({"A.ZIP  1  01-01-93  a", CountNote(2)}));
  // The temp name is the DIR path plus ".$$$", so handling the empty path would have left a file
  // with just this name.
  EXPECT_FALSE(bed.dir.Exists(".$$$"));
}

TEST(AnnotateConference, EscAndFailuresLeaveTheListingAndNoTempFile) {
  const std::string listing = CrLf({"A.ZIP  1  01-01-93  a", "B.ZIP  1  01-01-93  b"});
  struct Case {
    const char* label;
    std::vector<int> keys;
    // Null when the case needs no injected failure.
    void (*fault)(DirsTestBed&);
    const char* dirName;
    std::string outcome;
    std::string message;  // expected in the log
  } cases[] = {
      {"ESC before the DIR file", {27}, nullptr, "DIR1", "end 85", "Program Aborted!"},
      {"ESC after an entry (another key first)", {'x', 27}, nullptr, "DIR1", "end 82",
       "Program Aborted!"},
      {"DIR file missing", {}, nullptr, "DIR9", "end 83", support::ErrorText(2) + " C:\\DIR9"},
      {"temp file cannot be created", {},
       [](DirsTestBed& b) { b.files.FailOperation(DosOperation::kCreate, 5); }, "DIR1",
       "end 84", support::ErrorText(5) + " C:\\DIR1.$$$"},
      {"disk full while writing the temp file", {},
       [](DirsTestBed& b) { b.files.FailOperation(DosOperation::kWrite, 0, 0, -1, ".$$$"); },
       "DIR1", "error 101", ""},
      {"the DIR file cannot be read", {},
       [](DirsTestBed& b) { b.files.FailOperation(DosOperation::kRead, 30, 0, -1, "DIR1"); },
       "DIR1", "error 100", ""},
  };
  // The key cases differ in where ESC is read. As the first key it is taken before the DIR file
  // and gives 85. With 'x' queued ahead, that check uses up the 'x', and ESC is met only after an
  // entry, giving 82.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    DirsTestBed bed;
    bed.dir.Write("DIR1", listing);
    bed.OpenWorkDatabase({{"A.ZIP", 2}});
    bed.SetDirFiles({c.dirName});
    for (int k : c.keys) bed.display.keys.push_back(k);
    // Armed last, so the set-up above is done before the fault can strike.
    if (c.fault != nullptr) c.fault(bed);
    EXPECT_EQ(Outcome(bed), c.outcome);
    // Must hold even when the run stops halfway through the copy, since the listing is replaced
    // only by a complete temp file.
    EXPECT_EQ(bed.dir.Read("DIR1"), listing);
    EXPECT_FALSE(bed.dir.Exists("DIR1.$$$"));
    EXPECT_FALSE(bed.dir.Exists("DIR9.$$$"));
    // The run-time error cases expect no particular text in the log, so only their outcome is
    // checked.
    if (!c.message.empty()) {
      EXPECT_NE(bed.display.LogText().find(c.message), std::string::npos);
    }
  }
}

TEST(AnnotateConference, EchoShowsTheEntryWithoutColourCodesWithinItsRows) {
  DirsTestBed bed;
  std::vector<std::string> entry = {"HOT.ZIP  1  01-01-93  @X0EHot stuff@X07", MoreLine("plain")};
  // Makes the entry 12 lines long, twice what the echo shows: rows 5 to 10 hold the first six
  // lines, ending with "more 3", and row 11 must keep its title.
  for (int i = 0; i < 10; ++i) entry.push_back(MoreLine("more " + std::to_string(i)));
  bed.dir.Write("DIR1", CrLf(entry));
  bed.OpenWorkDatabase({{"HOT.ZIP", 2}});
  bed.SetDirFiles({"DIR1"});
  EXPECT_EQ(Outcome(bed), "returned");

  // The file keeps the colour codes.
  std::vector<std::string> out = entry;
  out.push_back(CountNote(2));
  EXPECT_EQ(bed.dir.Read("DIR1"), CrLf(out));
  auto row = [&bed](int r) {
    std::string text = RowText(bed.kit, r);
    // For a blank row the search gives npos, and npos + 1 wraps to 0, so the result is an empty
    // string.
    return text.substr(0, text.find_last_not_of(' ') + 1);
  };
  EXPECT_EQ(row(5), "HOT.ZIP  1  01-01-93  Hot stuff");
  EXPECT_EQ(row(6), MoreLine("plain"));
  EXPECT_EQ(row(10), MoreLine("more 3"));
  EXPECT_EQ(row(11), "Last File Action");
}

TEST(AnnotateConference, ScreenDrawnAsFramesEqualsTheScreenDrawnPerEntry) {
  // One bed shows a frame at every poll (each entry's screen drawn before
  // the next entry), the other none (drawn only when looked at): the
  // screen, cursor and colours they end with must be the same.
  std::vector<std::string> listing = {"Header line"};
  for (int i = 0; i < 30; ++i) {
    listing.push_back("F" + std::to_string(i) + ".ZIP  100  01-01-93  File " + std::to_string(i));
    // Mixes one-line and two-line entries. Of the matched ones F1 has a single line, while F12,
    // F21 and F27 have a continuation.
    if (i % 3 == 0) listing.push_back(MoreLine("more about " + std::to_string(i)));
  }
  std::vector<Record> records;
  for (int i : {1, 12, 21, 27}) records.push_back({"F" + std::to_string(i) + ".ZIP", 5});
  // Orders by string, not by number: with other picks F12.ZIP would come before F2.ZIP.
  std::sort(records.begin(), records.end(),
            [](const Record& a, const Record& b) { return a.name < b.name; });
  DirsTestBed each, frames;
  frames.display.frameDue = false;
  for (DirsTestBed* bed : {&each, &frames}) {
    bed->dir.Write("DIR1", CrLf(listing));
    bed->dir.Write("DIR2", CrLf({"F27.ZIP  1  01-01-93  Again", "NOPE.ZIP  1  01-01-93  Not"}));
    bed->OpenWorkDatabase(records);
    bed->SetDirFiles({"DIR1", "DIR2"});
    EXPECT_EQ(Outcome(*bed), "returned");
  }
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(RowText(each.kit, row), RowText(frames.kit, row)) << row;
  // 80 columns by 25 rows at two bytes a cell, the character at even offsets and its attribute at
  // odd ones. Offset 161, for example, is reported as column 1, row 2, attribute. ASSERT stops at
  // the first difference instead of printing thousands.
  for (int i = 0; i < 4000; ++i) {
    ASSERT_EQ(each.kit.ScreenMemory()[i], frames.kit.ScreenMemory()[i])
        << "column " << i / 2 % 80 + 1 << ", row " << i / 160 + 1 << (i % 2 ? " attribute" : "");
  }
  EXPECT_EQ(each.kit.CursorColumn(), frames.kit.CursorColumn());
  EXPECT_EQ(each.kit.CursorRow(), frames.kit.CursorRow());
  EXPECT_EQ(CursorShown(each.kit), CursorShown(frames.kit));
  EXPECT_EQ(each.kit.CurrentAttribute(), frames.kit.CurrentAttribute());
  // The way the screen is drawn must not influence the file that is written.
  EXPECT_EQ(each.dir.Read("DIR1"), frames.dir.Read("DIR1"));
}

}  // namespace
}  // namespace merix::dirs
