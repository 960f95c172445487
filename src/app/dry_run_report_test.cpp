#include "app/dry_run_report.h"

#include <gtest/gtest.h>

namespace merix::app {
namespace {

using platform::FileChange;

// Fills the fields that every kind has. The copy source, the new name and the stamps are set
// afterwards by the cases that need them.
FileChange Change(FileChange::Kind kind, std::string path, std::string before, std::string after) {
  FileChange c;
  c.kind = kind;
  c.path = std::move(path);
  c.before = std::move(before);
  c.after = std::move(after);
  return c;
}

// Host paths under /bbs, which the run named as drive C:.
std::vector<FileChange> Changes() {
  std::vector<FileChange> changes;
  // A DIR file: CP437 text, CR LF, a final Ctrl-Z that goes.
  changes.push_back(Change(FileChange::Kind::kRewritten, "/bbs/DIR1",
                           "A.ZIP  1  01-01-92  \xC9\xCD caf\x82\r\nB.ZIP\r\n\x1A",
                           "A.ZIP  1  01-01-92  \xC9\xCD caf\x82\r\n | 2\r\nB.ZIP\r\n"));
  FileChange backup = Change(FileChange::Kind::kCreated, "/bbs/DIR1.BAK", "", "old");
  backup.copyOf = "/bbs/DIR1";
  backup.copyOfDos = "C:\\DIR1";
  changes.push_back(backup);
  changes.push_back(Change(FileChange::Kind::kCreated, "/bbs/MERIX.DAT", "", std::string("\x05NAME\0\0", 7)));
  changes.push_back(Change(FileChange::Kind::kCreated, "/bbs/HOT", "", "\x1B[2Jline\r\n"));
  FileChange stamp = Change(FileChange::Kind::kRestamped, "/bbs/MERIX.CFG", "x", "x");
  stamp.stampBefore = platform::EncodeStamp(1993, 5, 1, 12, 0, 0);
  stamp.stampAfter = platform::EncodeStamp(2026, 12, 25, 2, 14, 30);
  changes.push_back(stamp);
  FileChange moved = Change(FileChange::Kind::kRenamed, "/bbs/OLD", "y", "y");
  moved.renamedTo = "/bbs/NEW";
  moved.renamedToDos = "C:\\NEW";
  changes.push_back(moved);
  changes.push_back(Change(FileChange::Kind::kDeleted, "/bbs/GONE", "a\nb\n", ""));
  for (FileChange& c : changes) c.dosPath = "C:\\" + c.path.substr(5);
  // A file the run did not name itself keeps its host path.
  changes.push_back(Change(FileChange::Kind::kCreated, "/elsewhere/a-rather-long-name/of-a-file-created",
                           "", std::string(5, '\0')));
  return changes;
}

const char kList[] =
    "Dry run: nothing was changed. A real run would change 8 files:\n"
    "Drive C: is /bbs.\n"
    "  rewritten   C:\\DIR1  (+1 -1 lines)\n"
    "  created     C:\\DIR1.BAK  (a copy of C:\\DIR1 as it is now)\n"
    "  created     C:\\MERIX.DAT  (binary, 0 bytes -> 7 bytes)\n"
    "  created     C:\\HOT  (+1 -0 lines)\n"
    "  re-stamped  C:\\MERIX.CFG  (date 05-01-1993 12:00:00 -> 12-25-2026 02:14:30)\n"
    "  renamed     C:\\OLD  (to C:\\NEW)\n"
    "  deleted     C:\\GONE  (+0 -2 lines)\n"
    "  created     /elsewhere/a-rather-long-name/of-a-file-created\n"
    "              (binary, 0 bytes -> 5 bytes)\n";

const char kHot[] =
    "--- /dev/null\n"
    "+++ b/C:\\HOT\t/bbs/HOT\n"
    "@@ -0,0 +1 @@\n"
    "+\u2190[2Jline\n";

TEST(DryRunReport, ListsEveryChangeWithItsDiff) {
  const std::string dir1 =
      "\n--- a/C:\\DIR1\t/bbs/DIR1\n"
      "+++ b/C:\\DIR1\n"
      "@@ -1,3 +1,3 @@\n"
      " A.ZIP  1  01-01-92  \u2554\u2550 caf\u00e9\n"
      "+ | 2\n"
      " B.ZIP\n"
      "-\u2192\n"
      "\\ No newline at end of file\n"
      "\n";
  const std::string gone =
      "\n--- a/C:\\GONE\t/bbs/GONE\n"
      "+++ /dev/null\n"
      "@@ -1,2 +0,0 @@\n"
      "-a\n"
      "-b\n";
  // UTF-8 glyphs, no CR, no control byte: the Ctrl-Z line shows its glyph
  // and that it has no line end, the ESC of a bulletin its arrow.
  EXPECT_EQ(DryRunReport(Changes(), DryRunDetail::kDiff), std::string(kList) + dir1 + kHot + gone);
  // The bulletin in one line unless every line is asked for.
  EXPECT_EQ(DryRunReport(Changes(), DryRunDetail::kDiff, {"c:\\hot"}),
            std::string(kList) + dir1 +
                "Not shown: C:\\HOT  (+1 -0 lines; --dry-run=full shows them)\n" + gone);
  EXPECT_EQ(DryRunReport(Changes(), DryRunDetail::kFull, {"C:\\HOT"}),
            std::string(kList) + dir1 + kHot + gone);
}

TEST(DryRunReport, AFileWithManyChangedLinesIsOneLine) {
  std::string many;
  for (std::size_t i = 0; i <= kMostLinesShown; ++i) many += "line " + std::to_string(i) + "\n";
  FileChange big = Change(FileChange::Kind::kCreated, "/bbs/BIG", "", many);
  const std::string report = DryRunReport({big}, DryRunDetail::kDiff);
  EXPECT_NE(report.find("\nNot shown: /bbs/BIG  (+301 -0 lines; --dry-run=full shows them)\n"),
            std::string::npos)
      << report;
  EXPECT_EQ(report.find("+line 0"), std::string::npos);
  EXPECT_NE(DryRunReport({big}, DryRunDetail::kFull).find("+line 300\n"), std::string::npos);
}

// A listing the run would write again with the bytes it holds: a line of its
// own in every form of the report, in the run's order, never counted as a
// change and never with a diff; the header says how many in a second line.
TEST(DryRunReport, ListsFilesLeftUnchangedWithoutCountingThem) {
  std::vector<FileChange> changes = Changes();
  FileChange kept = Change(FileChange::Kind::kUnchanged, "/bbs/DIR2", "", "");
  kept.dosPath = "C:\\DIR2";
  changes.insert(changes.begin() + 2, kept);
  std::string list = kList;
  list.replace(0, list.find('\n'),
               "Dry run: nothing was changed. A real run would change 8 files\nand leave 1 unchanged:");
  list.insert(list.find("  created     C:\\MERIX.DAT"),
              "  unchanged   C:\\DIR2  (the same bytes again: left as it is)\n");
  EXPECT_EQ(DryRunReport(changes, DryRunDetail::kSummary), list);
  for (DryRunDetail detail : {DryRunDetail::kDiff, DryRunDetail::kFull}) {
    const std::string withDiffs = DryRunReport(changes, detail);
    EXPECT_EQ(withDiffs.substr(0, list.size()), list);
    EXPECT_EQ(withDiffs.substr(list.size()), DryRunReport(Changes(), detail).substr(sizeof kList - 1));
  }
  EXPECT_EQ(DryRunReport({kept}, DryRunDetail::kFull),
            "Dry run: nothing was changed. A real run would change no file\n"
            "and leave 1 unchanged:\n"
            "Drive C: is /bbs.\n"
            "  unchanged   C:\\DIR2  (the same bytes again: left as it is)\n");
}

// The summary must equal the list exactly, with no diff or blank line after it. An empty list of
// changes gives a single sentence.
TEST(DryRunReport, SummaryListsOnly) {
  EXPECT_EQ(DryRunReport(Changes(), DryRunDetail::kSummary), kList);
  EXPECT_EQ(DryRunReport({}, DryRunDetail::kSummary),
            "Dry run: nothing was changed, and a real run would change no file.\n");
}

}  // namespace
}  // namespace merix::app
