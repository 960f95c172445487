/*
 * Runs the end of a DIR file's rewrite on real files and checks what is left: the listing, its
 * backup, the temp file and row 12 of the screen. Finish writes the new contents, lets the code
 * under test end the rewrite and turns the result into a short word. The table test sets up BAKS,
 * permissions and faults before calling it; the other tests look at dates, the screen and
 * StripExtension.
 */
#include "dirs/finish.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/termination.h"
#include "testkit/dirs_test_bed.h"
#include "testkit/screen_cells.h"

namespace merix::dirs {
namespace {

using merix::testing::AttrAt;
using merix::testing::RowText;

using platform::DosOperation;
using testing::DirsTestBed;

const std::string kOld = "OLD.ZIP  1  01-01-93  old\r\n";
// Finish writes these bytes whatever the listing holds, so a case with dirBefore set to kNew is
// one whose new contents equal the old.
const std::string kNew = "OLD.ZIP  1  01-01-93  old\r\n   | Downloaded -> 1 Time(s)\r\n";
const std::string kOlderBackup = "older backup\r\n";

void MakeReadOnly(const std::filesystem::path& path) {
  std::filesystem::permissions(path, std::filesystem::perms::owner_read |
                                         std::filesystem::perms::group_read |
                                         std::filesystem::perms::others_read);
}

// A failed stat is reported and gives 0, because st starts out zeroed.
ino_t InodeOf(const std::filesystem::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return st.st_ino;
}

// Opens the DIR file and writes the new contents to its temp file as the
// rewrite loop leaves them, then finishes it. Returns "done", "left
// read-only", "kept as it is" (its new contents were its bytes) or "error N".
std::string Finish(DirsTestBed& bed, const std::string& name, std::uint16_t updated) {
  const std::string dirName = "C:\\" + name;
  const std::string tempName = dirName + ".$$$";
  support::TextFile dir, temp;
  dir.AssignResilient(bed.ctx.filesWithRetry, dirName);
  temp.AssignResilient(bed.ctx.filesWithRetry, tempName);
  EXPECT_EQ(temp.CreateNewForOutput(true), 0);
  EXPECT_EQ(dir.OpenForInput(), 0);
  temp.Write(kNew);
  try {
    // kDone also covers a listing left read-only or kept for equal bytes, so the lists in ctx are
    // needed to tell these apart.
    EXPECT_EQ(testing::FinishDirFile(bed.ctx, dir, temp, dirName, tempName, updated), FinishOutcome::kDone);
  } catch (const support::RuntimeErrorExit& error) {
    return "error " + std::to_string(error.number);
  }
  // The whole list is compared: a second entry or another name ends up as "named wrongly".
  const std::vector<std::string> named = {dirName};
  if (bed.ctx.filesLeftReadOnly == named) return "left read-only";
  if (bed.ctx.listingsUnchanged == named) return "kept as it is";
  return bed.ctx.filesLeftReadOnly.empty() && bed.ctx.listingsUnchanged.empty() ? "done" : "named wrongly";
}

struct FinishCase {
  const char* label;
  const char* name;         // the DIR file
  const char* baks;
  bool oldBackup;           // an older DIR1.BAK exists
  bool readOnlyDir;
  bool readOnlyBackup;
  // Sets a failure before Finish runs; null for none.
  void (*fault)(DirsTestBed&);
  std::string outcome;
  std::string dirAfter;
  std::string backupAfter;  // "" when there is none
  const char* backupName;
  std::string dirBefore = kOld;
};

TEST(FinishDirFile, PutsTheTempFileInPlaceOrLeavesTheListing) {
  // A sync that fails with 29 comes out as 101 from the write check after the close, and leaves no
  // backup because the backup is made later. BAKS "Y" skips the backup and the replacing step; the
  // plain rename then meets the existing DIR1 and gives 5. A read-only old backup survives its
  // delete, so the link to that name gives 5.
  const FinishCase cases[] = {
      {"YES with an old backup", "DIR1", "YES", true, false, false, nullptr, "done", kNew, kOld,
       "DIR1.BAK"},
      {"YES on a name with an extension", "DIR1.LST", "YES", false, false, false, nullptr, "done",
       kNew, kOld, "DIR1.BAK"},
      {"YES on a read-only listing: left, the old backup kept", "DIR1", "YES", true, true,
       false, nullptr, "left read-only", kOld, kOlderBackup, "DIR1.BAK"},
      {"YES, the new contents are the old bytes: nothing replaced, the backup kept", "DIR1",
       "YES", true, false, false, nullptr, "kept as it is", kNew, kOlderBackup, "DIR1.BAK", kNew},
      {"NO, the new contents are the old bytes, read-only: not named as read-only", "DIR1", "NO",
       false, true, false, nullptr, "kept as it is", kNew, "", "DIR1.BAK", kNew},
      {"YES, the old backup cannot go", "DIR1", "YES", true, false, true, nullptr, "error 5",
       kOld, kOlderBackup, "DIR1.BAK"},
      {"YES on a listing named like its backup", "DIR1.BAK", "YES", false, false, false, nullptr,
       "error 5", kOld, "", "DIR1.BAK.BAK"},
      {"NO: no backup made, an old one untouched", "DIR1", "NO", true, false, false, nullptr,
       "done", kNew, kOlderBackup, "DIR1.BAK"},
      {"NO on a read-only listing", "DIR1", "NO", false, true, false, nullptr, "left read-only",
       kOld, "", "DIR1.BAK"},
      {"a BAKS value other than YES and NO", "DIR1", "Y", false, false, false, nullptr, "error 5",
       kOld, "", "DIR1.BAK"},
      {"the temp file cannot reach the disk", "DIR1", "YES", false, false, false,
       [](DirsTestBed& b) { b.files.FailOperation(DosOperation::kSync, 29); }, "error 101",
       kOld, "", "DIR1.BAK"},
      {"the replacing step fails", "DIR1", "NO", false, false, false,
       [](DirsTestBed& b) { b.files.FailOperation(DosOperation::kReplace, 5); }, "error 5",
       kOld, "", "DIR1.BAK"},
  };
  for (const FinishCase& c : cases) {
    SCOPED_TRACE(c.label);
    DirsTestBed bed;
    bed.ctx.settings.keepBackups = c.baks;
    auto dirPath = bed.dir.Write(c.name, c.dirBefore);
    // The temp file exists beside the old listing, so the two cannot share an inode number: the
    // same number afterwards means the old file kept its name.
    const auto inodeBefore = InodeOf(dirPath);
    if (c.oldBackup) {
      auto backup = bed.dir.Write(c.backupName, kOlderBackup);
      if (c.readOnlyBackup) MakeReadOnly(backup);
    }
    if (c.readOnlyDir) MakeReadOnly(dirPath);
    if (c.fault != nullptr) c.fault(bed);

    EXPECT_EQ(Finish(bed, c.name, 1), c.outcome);
    EXPECT_EQ(bed.dir.Read(c.name), c.dirAfter);
    // Only new bytes take the name.
    EXPECT_EQ(InodeOf(dirPath) == inodeBefore, c.dirAfter == c.dirBefore);
    // Holds for each outcome: the temp file has either taken the listing's name or been deleted.
    EXPECT_FALSE(bed.dir.Exists(std::string(c.name) + ".$$$"));
    if (c.backupAfter.empty()) {
      EXPECT_FALSE(bed.dir.Exists(c.backupName));
    } else {
      EXPECT_EQ(bed.dir.Read(c.backupName), c.backupAfter);
    }
  }
}

TEST(FinishDirFile, UnchangedListingKeepsContentsAndDate) {
  DirsTestBed bed;
  bed.ctx.settings.keepBackups = "YES";
  auto path = bed.dir.Write("DIR1", kOld);
  // Two days back, so that a rewrite would show up as a newer date.
  const auto oldTime = std::filesystem::file_time_type::clock::now() - std::chrono::hours(48);
  std::filesystem::last_write_time(path, oldTime);
  // With no entries updated the temp file is thrown away, although it holds kNew.
  EXPECT_EQ(Finish(bed, "DIR1", 0), "done");
  EXPECT_EQ(bed.dir.Read("DIR1"), kOld);
  EXPECT_EQ(std::filesystem::last_write_time(path), oldTime);
  EXPECT_FALSE(bed.dir.Exists("DIR1.$$$"));
  EXPECT_FALSE(bed.dir.Exists("DIR1.BAK"));
  std::string row = RowText(bed.kit, 12);
  // Each step overwrites row 12, so the last one remains. On a blank row npos + 1 wraps to 0 and
  // the text compared is empty.
  EXPECT_EQ(row.substr(0, row.find_last_not_of(' ') + 1), "Deleting : C:\\DIR1.$$$");
}

TEST(FinishDirFile, BackupLineNamesTheListingWithBakAppended) {
  DirsTestBed bed;
  bed.ctx.settings.keepBackups = "YES";
  bed.dir.Write("DIR1.LST", kOld);
  EXPECT_EQ(Finish(bed, "DIR1.LST", 1), "done");
  // The later "Rewriting: " step has replaced this line on the screen, so it is looked for in the
  // log. The line says DIR1.LST.BAK, while the backup itself is named DIR1.BAK.
  EXPECT_NE(bed.display.LogText().find("Backing up: C:\\DIR1.LST.BAK"), std::string::npos);
  std::string row = RowText(bed.kit, 12);
  EXPECT_EQ(row.substr(0, row.find_last_not_of(' ') + 1), "Rewriting: C:\\DIR1.LST.$$$");
  // The low four bits are the foreground: 9 is the label's light blue. The label takes 11 columns,
  // so the name, in white (15), starts at column 12.
  EXPECT_EQ(AttrAt(bed.kit, 1, 12) & 0x0F, 9);
  EXPECT_EQ(AttrAt(bed.kit, 12, 12) & 0x0F, 15);
}

// A dot counts only after the start of the last component. In "C:\PCB.V15\DIR1" the dot is at 6
// and the component starts at 11, so nothing is cut; in ".HIDDEN" the dot is the component's first
// character and stays too. "D:DIR.1" shows that a colon also starts a component.
TEST(StripExtension, OnlyTheLastComponentHasAnExtension) {
  const struct {
    const char* path;
    const char* stripped;
  } cases[] = {
      {"C:\\PCB\\DIR1.LST", "C:\\PCB\\DIR1"},
      {"C:\\PCB\\DIR1", "C:\\PCB\\DIR1"},
      {"C:\\PCB.V15\\DIR1", "C:\\PCB.V15\\DIR1"},
      {"/srv/bbs.d/dirs/dir1", "/srv/bbs.d/dirs/dir1"},
      {"D:DIR.1", "D:DIR"},
      {"DIR1.A.B", "DIR1.A"},
      {"C:\\PCB\\.HIDDEN", "C:\\PCB\\.HIDDEN"},
  };
  for (const auto& c : cases) EXPECT_EQ(StripExtension(c.path), c.stripped) << c.path;
}

}  // namespace
}  // namespace merix::dirs
