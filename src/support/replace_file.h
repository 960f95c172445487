// Replacing a file whole, the one way every file the run replaces (the DIR
// files, the work database, the bulletin and its HTML page, the --html
// tool's page) reaches its place: the new contents are written beside the
// old file as NAME.$$$ (a file created new, never one emptied in place),
// put on the disk, closed, and then take the name in one step through
// DosFiles::Replace, where the new file takes the old one's owner, group
// and permission bits, a symbolic link stays a link, and a file that
// another process holds with a lock is not replaced under it. A target
// that is a device, pipe, socket or directory is refused before anything is
// written for it. A failure at any step removes the temp file, so the old
// file is all that remains.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/dos_files.h"
#include "support/resilient_files.h"
#include "support/text_file.h"

namespace merix::support {

// Where the new contents of target are written: target + ".$$$".
std::string BesideName(std::string_view target);

// Whether target may be replaced by a file: it does not exist yet, or it is
// a regular file (or a symbolic link to one).
bool IsReplaceable(platform::DosFiles& files, std::string_view target);

// Puts temp (written, on disk and closed) in place of target; on a failure
// the temp file is removed and the DOS code returned.
std::uint16_t PutInPlace(platform::DosFiles& files, const std::string& temp,
                         const std::string& target);

// Whether two files hold the same bytes (false also when either cannot be
// read to its end).
bool SameContents(platform::DosFiles& files, const std::string& a, const std::string& b);

// A replacement written through a handle of its own (record files, pages
// written in one piece). Each step returns a DOS code; after a failure the
// step that failed is in FailedStep() ("CREATE", "WRITE", "CLOSE",
// "RENAME") and the file it concerns in FailedPath(). An unfinished
// replacement removes its temp file when it goes.
class HandleReplacement {
 public:
  HandleReplacement(platform::DosFiles& files, std::string target);
  ~HandleReplacement();
  HandleReplacement(const HandleReplacement&) = delete;
  HandleReplacement& operator=(const HandleReplacement&) = delete;

  // Creates the temp file new (a file left there by a stopped run goes
  // first). A target that is no regular file gives 5 and nothing is made.
  std::uint16_t Create();
  // A write that the disk takes only in part gives shortCode.
  std::uint16_t Write(const void* data, std::size_t count, std::uint16_t shortCode);
  // Sync, close and put in place.
  std::uint16_t Commit();

  std::string_view FailedStep() const { return failedStep_; }
  const std::string& FailedPath() const { return failedPath_; }

 private:
  std::uint16_t Fail(std::uint16_t code, std::string_view step, const std::string& path);

  platform::DosFiles& files_;
  std::string target_;
  std::string temp_;
  platform::Handle handle_ = platform::kNoHandle;
  bool made_ = false;  // the temp file exists and is this replacement's
  std::string_view failedStep_;
  std::string failedPath_;
};

// The same for a text file written through the resilient layer: write
// gets the temp file, already created for output with a buffer of
// bufferBytes, and fills it. A failure raises the run-time error report
// with its DOS code and the file it concerns (5 and the target when the
// target is no regular file).
void ReplaceWithText(ResilientFiles& files, const std::string& target, std::size_t bufferBytes,
                     const std::function<void(TextFile&)>& write);

}  // namespace merix::support
