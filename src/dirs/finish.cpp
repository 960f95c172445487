#include "dirs/finish.h"

#include "dirs/late_appends.h"
#include "platform/dos_codes.h"
#include "run/run_context.h"
#include "support/replace_file.h"
#include "support/termination.h"
#include "support/text.h"

namespace merix::dirs {

namespace {

// One step of the file actions on row 12: the label in its colour, the name
// in white, the rest of the row cleared.
void ShowFileAction(console::ConsoleKit& kit, std::string_view label, int colour,
                    std::string_view name) {
  kit.MoveCursor(1, 12);
  kit.SetForeground(colour);
  kit.Out(label);
  kit.SetForeground(console::kWhite);
  kit.OutLiteral(name);
  kit.ClearToLineEnd();
}

void Check(std::uint16_t code, std::string_view operation, std::string_view name) {
  if (code != dos::kOk)
    support::RaiseRuntimeError(code, std::string(operation) + " " + std::string(name));
}

bool SameDosPath(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i] == '/' ? '\\' : support::UpcaseChar(a[i]);
    char y = b[i] == '/' ? '\\' : support::UpcaseChar(b[i]);
    if (x != y) return false;
  }
  return true;
}

// Whether the file is read-only: it cannot be opened for writing (the
// probe writes nothing and leaves the file's date alone).
bool IsReadOnly(platform::DosFiles& files, const std::string& name) {
  platform::Handle handle = platform::kNoHandle;
  std::uint16_t code = files.Open(name, platform::OpenMode::kWrite, &handle);
  if (code == dos::kOk) (void)files.Close(handle);
  return code == dos::kAccessDenied || code == dos::kWriteProtected;
}

// Shows that the DIR file is left as it is (read-only) and adds it to left,
// the read-only files the end of the run names.
void LeaveReadOnly(console::ConsoleKit& kit, std::vector<std::string>& left,
                   const std::string& dirName) {
  ShowFileAction(kit, "Read-only, left as is: ", console::kLightRed, dirName);
  left.push_back(dirName);
}

void CloseUnchanged(console::ConsoleKit& kit, platform::DosFiles& files,
                    support::TextFile& dirFile, support::TextFile& tempFile,
                    const std::string& dirName, const std::string& tempName) {
  ShowFileAction(kit, "Closing : ", console::kLightGreen, dirName);
  dirFile.Close();
  ShowFileAction(kit, "Deleting : ", console::kLightRed, tempName);
  tempFile.Close();
  (void)tempFile.TakeIoResult();  // the copy is thrown away whatever became of it
  Check(files.Remove(tempName), "ERASE", tempName);
  // A listing that could not be read to its end still stops the run.
  dirFile.CheckIo("READ");
}

// The listing is held (read is what was read of it): it is closed only
// once the new contents are in place, its lock keeping nodes from appending
// until then.
FinishOutcome InstallChanged(run::RunContext& ctx, support::TextFile& dirFile,
                             support::TextFile& tempFile, const std::string& dirName,
                             const std::string& tempName, const platform::FileIdentity& read) {
  tempFile.Flush();
  dirFile.CheckIo("READ");
  ShowFileAction(ctx.console, "Closing : ", console::kYellow, dirName);
  tempFile.CheckIo("WRITE");
  ShowFileAction(ctx.console, "Closing : ", console::kLightMagenta, tempName);

  const std::string_view baks = ctx.settings.keepBackups.view();
  const bool baksKnown = baks == "YES" || baks == "NO";
  // A process that has the listing open for writing would go on writing
  // into the old file once the new one has its name.
  bool writer = false;
  if (ctx.filesOnce.OpenForWritingElsewhere(dirFile.DosHandle(), &writer) == dos::kOk && writer) {
    DiscardTempFile(ctx.filesOnce, dirFile, tempFile, tempName);
    return FinishOutcome::kWrittenElsewhere;
  }

  // New contents that are the old bytes again (a second run of the day):
  // the listing keeps its file, date and backup.
  if (baksKnown && support::SameContents(ctx.filesOnce, tempName, dirName)) {
    DiscardTempFile(ctx.filesOnce, dirFile, tempFile, tempName);
    ctx.listingsUnchanged.push_back(dirName);
    return FinishOutcome::kDone;
  }

  // The new contents are on the disk before they take the name; a copy
  // that is thrown away is never synced.
  tempFile.Sync();
  tempFile.Close();
  tempFile.CheckIo("WRITE");

  // The old listing goes from its name; a read-only one (the attribute, a
  // read-only file system) may not: it is left as it is, and named at the
  // end of the run.
  if (baksKnown && IsReadOnly(ctx.filesOnce, dirName)) {
    DiscardTempFile(ctx.filesOnce, dirFile, tempFile, tempName);
    LeaveReadOnly(ctx.console, ctx.filesLeftReadOnly, dirName);
    return FinishOutcome::kDone;
  }
  if (baks == "YES") {
    ShowFileAction(ctx.console, "Backing up: ", console::kLightRed, dirName + ".BAK");
    MakeBackup(ctx.filesOnce, dirName);
  }
  // The last step before the new contents take the name: an entry that a
  // process that asked no lock appended is in the listing, not in the copy,
  // and the listing is rewritten again from what it holds now.
  ReadListing held;
  held.identity = read;
  if (read.size > 0) held.lastByte = ByteAt(ctx.filesOnce, dirFile.DosHandle(), read.size - 1);
  platform::FileIdentity now;
  if (ctx.filesOnce.IdentifyPath(dirName, &now) != dos::kOk || !now.SameFileUnchanged(read)) {
    DiscardTempFile(ctx.filesOnce, dirFile, tempFile, tempName);
    return FinishOutcome::kChangedMeanwhile;
  }
  ShowFileAction(ctx.console, "Rewriting: ", console::kLightBlue, tempName);
  if (baksKnown) {
    Check(ctx.filesOnce.Replace(tempName, dirName), "RENAME", tempName);
  } else {
    // Neither backed up nor deleted: the DIR file is still there, so the
    // rename (which never replaces a file) fails with 5.
    Check(ctx.filesOnce.Rename(tempName, dirName), "RENAME", tempName);
  }
  // One that had opened the old listing by then may still write to it.
  CarryLateAppends(ctx, dirFile.DosHandle(), dirName, held);
  if (dirFile.IsOpen()) dirFile.Close();
  return FinishOutcome::kDone;
}

FinishOutcome Finish(run::RunContext& ctx, support::TextFile& dirFile, support::TextFile& tempFile,
                     const std::string& dirName, const std::string& tempName,
                     const platform::FileIdentity& read, std::uint32_t entriesUpdated) {
  FinishOutcome outcome = FinishOutcome::kDone;
  try {
    if (entriesUpdated == 0) {
      CloseUnchanged(ctx.console, ctx.filesOnce, dirFile, tempFile, dirName, tempName);
    } else {
      outcome = InstallChanged(ctx, dirFile, tempFile, dirName, tempName, read);
    }
  } catch (...) {
    DiscardTempFile(ctx.filesOnce, dirFile, tempFile, tempName);
    throw;
  }
  return outcome;
}

}  // namespace

FinishOutcome FinishHeldDirFile(run::RunContext& ctx, support::TextFile& dirFile,
                                support::TextFile& tempFile, const std::string& dirName,
                                const std::string& tempName, const platform::FileIdentity& read,
                                std::uint32_t entriesUpdated) {
  return Finish(ctx, dirFile, tempFile, dirName, tempName, read, entriesUpdated);
}

void LeaveBusy(console::ConsoleKit& kit, std::vector<std::string>& left,
               const std::string& dirName) {
  ShowFileAction(kit, "Left as is: ", console::kLightRed, dirName);
  left.push_back(dirName);
}

void MakeBackup(platform::DosFiles& files, const std::string& dirName) {
  const std::string backupName = StripExtension(dirName) + ".BAK";
  // A listing named like its own backup cannot keep one: deleting the
  // "old backup" would delete the listing itself.
  if (SameDosPath(backupName, dirName))
    support::RaiseRuntimeError(dos::kAccessDenied, "RENAME " + dirName);
  (void)files.Remove(backupName);  // there may be none
  Check(files.Link(dirName, backupName), "RENAME", dirName);
}

std::string StripExtension(std::string_view path) {
  std::size_t componentStart = path.find_last_of("\\/:");
  componentStart = componentStart == std::string_view::npos ? 0 : componentStart + 1;
  std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || dot <= componentStart) return std::string(path);
  return std::string(path.substr(0, dot));
}

void DiscardTempFile(platform::DosFiles& files, support::TextFile& dirFile,
                     support::TextFile& tempFile, const std::string& tempName) {
  if (dirFile.IsOpen()) dirFile.Close();
  if (tempFile.IsOpen()) tempFile.Close();
  (void)dirFile.TakeIoResult();
  (void)tempFile.TakeIoResult();
  (void)files.Remove(tempName);
}

}  // namespace merix::dirs
