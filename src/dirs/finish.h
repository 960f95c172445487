// The end of one DIR file's rewrite: an unchanged DIR file keeps its
// contents and date and its temp file is deleted; a changed one is replaced
// by its temp file, keeping one ".BAK" generation when BAKS is YES.
//
// At every moment the DIR file's name holds its complete old or its complete
// new contents: the temp file is on disk before it takes the name in one
// step, and the backup is a second name of the old file, made before that
// step. A failure leaves the DIR file as it was and deletes the temp file.
// Each step is reported on row 12 of the DIR-phase screen.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "console/console_kit.h"
#include "platform/dos_files.h"
#include "support/text_file.h"

namespace merix::run {
struct RunContext;
}

namespace merix::dirs {

// What became of a changed DIR file whose rewrite holds the listing.
enum class FinishOutcome {
  kDone,              // finished: put in place, or left as it is (see below)
  kChangedMeanwhile,  // the listing is not the file that was read any more
  kWrittenElsewhere,  // another process has the listing open for writing
};

// The end of a rewrite that holds the listing's rewrite lock through
// dirFile (open for input; tempFile open for output, holding the new
// contents with entriesUpdated annotated entries; none: the listing is
// closed unchanged): the listing stays open, and so locked, until its new
// contents are in place. Both files are closed afterwards. New
// contents that are the listing's old bytes are not put in place (no
// backup either), and the listing is added to ctx.listingsUnchanged. A
// read-only DIR file is left as it is and added to the
// files the end of the run names. Just before the new contents take its
// place the listing must still be the file that was read (read: its
// identity when the lock was taken) and no other process may have it open
// for writing; otherwise nothing is put in place, both files are closed,
// the temp file is deleted, and the outcome says why. A failure raises the
// run-time error report (BAKS other than YES and NO and an old backup that
// cannot go give 5).
FinishOutcome FinishHeldDirFile(run::RunContext& ctx, support::TextFile& dirFile,
                                support::TextFile& tempFile, const std::string& dirName,
                                const std::string& tempName, const platform::FileIdentity& read,
                                std::uint32_t entriesUpdated);

// Shows on row 12 that the DIR file is left as it is for this run (another
// process held it) and adds it to left, the busy files the end of the run
// names (filesLeftBusy).
void LeaveBusy(console::ConsoleKit& kit, std::vector<std::string>& left,
               const std::string& dirName);

// Gives the DIR file its backup name, StripExtension(dirName) + ".BAK", as a
// second name, after deleting an earlier backup (a failure of that delete is
// ignored; a backup still there stops the run with 5).
void MakeBackup(platform::DosFiles& files, const std::string& dirName);

// The path without the extension of its last component ("C:\PCB\DIR1.LST"
// gives "C:\PCB\DIR1"); a dot in a directory name is not an extension.
std::string StripExtension(std::string_view path);

// Closes both files when open and deletes the temp file (errors ignored):
// the way out of a DIR file that is not put in place.
void DiscardTempFile(platform::DosFiles& files, support::TextFile& dirFile,
                     support::TextFile& tempFile, const std::string& tempName);

}  // namespace merix::dirs
