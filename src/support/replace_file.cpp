/*
 * Builds a file's new contents under a second name and moves them over the target only after they
 * are synced and closed, so a failure before that move leaves the old contents alone.
 * HandleReplacement does this through a raw handle, in the order Create, Write, Commit, and hands
 * back codes; ReplaceWithText does it through a TextFile that a callback fills, and raises errors.
 * Both check the target before they create anything. Comparing two files is a separate service
 * that the replacing code here does not call.
 */
#include "support/replace_file.h"

#include <vector>

#include "platform/dos_codes.h"
#include "support/termination.h"

namespace merix::support {

std::string BesideName(std::string_view target) { return std::string(target) + ".$$$"; }

bool IsReplaceable(platform::DosFiles& files, std::string_view target) {
  platform::FileIdentity identity;
  const std::uint16_t code = files.IdentifyPath(target, &identity);
  // A missing file (or one whose path cannot be told) is for the create to
  // judge; an existing one must be a file.
  return code != dos::kOk || identity.regular;
}

std::uint16_t PutInPlace(platform::DosFiles& files, const std::string& temp,
                         const std::string& target) {
  const std::uint16_t code = files.Replace(temp, target);
  // The result of the removal is dropped so that the caller gets the code of the failed replace.
  if (code != dos::kOk) (void)files.Remove(temp);
  return code;
}

namespace {

// Reads the next block of a file; false at its end or on a failure (then
// failed is set).
bool ReadBlock(platform::DosFiles& files, platform::Handle handle, std::vector<char>& block,
               bool* failed) {
  std::size_t got = 0;
  if (files.Read(handle, block.data(), block.size(), &got) != dos::kOk) {
    *failed = true;
    return false;
  }
  // Cut to what was read, so that comparing two blocks compares their lengths as well.
  block.resize(got);
  return got != 0;
}

}  // namespace

bool SameContents(platform::DosFiles& files, const std::string& a, const std::string& b) {
  // Files of different sizes differ: no need to read them.
  platform::FileIdentity ia, ib;
  if (files.IdentifyPath(a, &ia) != dos::kOk || files.IdentifyPath(b, &ib) != dos::kOk ||
      ia.size != ib.size) {
    return false;
  }
  platform::Handle ha = platform::kNoHandle;
  platform::Handle hb = platform::kNoHandle;
  bool same = files.Open(a, platform::OpenMode::kRead, &ha) == dos::kOk &&
              files.Open(b, platform::OpenMode::kRead, &hb) == dos::kOk;
  constexpr std::size_t kBlock = 64 * 1024;
  while (same) {
    // Made anew each round, because ReadBlock shrinks a block to the bytes it got and uses its
    // size as the count to ask for.
    std::vector<char> blockA(kBlock), blockB(kBlock);
    bool failed = false;
    const bool moreA = ReadBlock(files, ha, blockA, &failed);
    const bool moreB = ReadBlock(files, hb, blockB, &failed);
    // The failed flag is needed beside the comparison: two failed reads leave both blocks full of
    // zeros and equal. Comparing before the end check lets a file that ends early show up as a
    // shorter block.
    if (failed || blockA != blockB) same = false;
    if (!moreA || !moreB) break;
  }
  if (ha != platform::kNoHandle) (void)files.Close(ha);
  if (hb != platform::kNoHandle) (void)files.Close(hb);
  return same;
}

HandleReplacement::HandleReplacement(platform::DosFiles& files, std::string target)
    : files_(files), target_(std::move(target)), temp_(BesideName(target_)) {}

// Does nothing after a successful Commit or a Fail, since both leave handle_ and made_ cleared.
HandleReplacement::~HandleReplacement() {
  if (handle_ != platform::kNoHandle) (void)files_.Close(handle_);
  if (made_) (void)files_.Remove(temp_);
}

// Records the step, then closes the handle before removing the temp file. Clearing both members
// keeps the destructor from doing it a second time.
std::uint16_t HandleReplacement::Fail(std::uint16_t code, std::string_view step,
                                      const std::string& path) {
  failedStep_ = step;
  failedPath_ = path;
  if (handle_ != platform::kNoHandle) (void)files_.Close(handle_);
  handle_ = platform::kNoHandle;
  if (made_) (void)files_.Remove(temp_);
  made_ = false;
  return code;
}

std::uint16_t HandleReplacement::Create() {
  if (!IsReplaceable(files_, target_)) return Fail(dos::kAccessDenied, "CREATE", target_);
  const std::uint16_t code = files_.RemoveThenCreateNew(temp_, &handle_);
  if (code != dos::kOk) {
    // With no handle and made_ still false, Fail only records the error and neither closes nor
    // removes anything.
    handle_ = platform::kNoHandle;
    return Fail(code, "CREATE", temp_);
  }
  made_ = true;
  return dos::kOk;
}

std::uint16_t HandleReplacement::Write(const void* data, std::size_t count,
                                       std::uint16_t shortCode) {
  std::size_t written = 0;
  const std::uint16_t code = files_.Write(handle_, data, count, &written);
  if (code != dos::kOk) return Fail(code, "WRITE", temp_);
  // A call can succeed and still take fewer bytes than asked; that ends the replacement too.
  if (written != count) return Fail(shortCode, "WRITE", temp_);
  return dos::kOk;
}

std::uint16_t HandleReplacement::Commit() {
  std::uint16_t code = files_.Sync(handle_);
  if (code != dos::kOk) return Fail(code, "WRITE", temp_);
  const platform::Handle handle = handle_;
  // Cleared before the close, so that a failing Close does not make Fail close the same handle
  // again.
  handle_ = platform::kNoHandle;
  code = files_.Close(handle);
  if (code != dos::kOk) return Fail(code, "CLOSE", temp_);
  code = files_.Replace(temp_, target_);
  if (code != dos::kOk) return Fail(code, "RENAME", temp_);
  // The temp file has become the target, so the destructor must no longer remove that name.
  made_ = false;
  return dos::kOk;
}

void ReplaceWithText(ResilientFiles& files, const std::string& target, std::size_t bufferBytes,
                     const std::function<void(TextFile&)>& write) {
  platform::DosFiles& dos = files.FilesOnce();
  if (!IsReplaceable(dos, target)) RaiseRuntimeError(dos::kAccessDenied, "CREATE " + target);
  const std::string temp = BesideName(target);
  TextFile file;
  file.AssignResilient(files, temp);
  file.SetBuffer(bufferBytes);
  try {
    if (file.CreateNewForOutput(true) != 0) {
      // Reported on the screen already; the run ends with what the DOS said.
      (void)file.TakeIoResult();
      // The create can fail without a DOS code; access denied then stands in, so the error is
      // never raised with the success code.
      const std::uint16_t code = file.DosCode();
      RaiseRuntimeError(code != dos::kOk ? code : dos::kAccessDenied, "CREATE " + temp);
    }
    write(file);
    file.Sync();
    file.Close();
    file.CheckIo("CLOSE");
    const std::uint16_t code = dos.Replace(temp, target);
    if (code != dos::kOk) RaiseRuntimeError(code, "RENAME " + temp);
  } catch (...) {
    // Reached when the callback or a later step throws: the file is closed before its name is
    // removed, and the exception then goes on to the caller.
    if (file.IsOpen()) file.Close();
    (void)file.TakeIoResult();
    (void)dos.Remove(temp);
    throw;
  }
}

}  // namespace merix::support
