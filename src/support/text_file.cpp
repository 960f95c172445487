// TextFile: line-oriented text files through the resilient file layer.
//
// How results are kept:
// - The first I/O error of a file stays pending until TakeIoResult() reads it;
//   a later operation does not overwrite it. An open returns its own result
//   and leaves it pending unless an earlier error is still unread.
// - While an error is pending, output is not handed to the file: once a
//   write failed, nothing written after it may land behind a gap, so the
//   file holds an unbroken prefix of what was written.
// - A write that puts fewer bytes on disk than asked (a failure the layer
//   reported, or a full disk) makes the result 101, so the caller's next
//   check stops the run with the run-time write error instead of letting a
//   shortened file pass for a whole one. Closing a file hands its buffered
//   characters to the file first, with the same rule.
// - A read the layer gave up on ends the input like the end of the file and
//   makes the result 100 (disk read error).
// - An open that fails gives 2 when the file did not exist, else 65535,
//   also when nothing was tried (no attempts allowed, empty name); the DOS
//   code beside it tells which failure it was (0 for nothing tried).
// - The name is kept whole (a cut path names another file); the layer cuts
//   trailing blanks and control characters when it opens the file.
#include "support/text_file.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/dos_chars.h"
#include "platform/dos_codes.h"
#include "support/termination.h"

namespace merix::support {

namespace {
constexpr std::size_t kDefaultBuffer = 128;
// The I/O result of an open that failed for another reason than a missing
// file.
constexpr std::uint16_t kOpenFailed = 65535;
}  // namespace

TextFile::~TextFile() {
  if (mode_ == Mode::kClosed || files_ == nullptr) return;
  if (mode_ == Mode::kOutput && next_ > 0 && ioResult_ == 0) DriverWrite();
  files_->CloseHandle(handle_);
}

void TextFile::AssignResilient(ResilientFiles& files, std::string_view name) {
  if (IsOpen()) Close();
  files_ = &files;
  std::size_t nul = name.find('\0');
  name_ = std::string(name.substr(0, nul));
  handle_ = platform::kNoHandle;
  mode_ = Mode::kClosed;
  buffer_.assign(kDefaultBuffer, 0);
  next_ = 0;
  valid_ = 0;
}

void TextFile::SetBuffer(std::size_t size) {
  size = std::max<std::size_t>(size, 1);
  if (mode_ == Mode::kOutput) {
    Flush();
    buffer_.assign(size, 0);
    next_ = valid_ = 0;
    return;
  }
  // Input keeps the characters not read yet.
  std::size_t unread = valid_ > next_ ? valid_ - next_ : 0;
  std::vector<char> fresh(std::max(size, unread), 0);
  if (unread > 0) std::memcpy(fresh.data(), buffer_.data() + next_, unread);
  buffer_ = std::move(fresh);
  next_ = 0;
  valid_ = unread;
}

void TextFile::Fail(std::uint16_t ioResult, std::uint16_t dosCode) {
  if (ioResult_ != 0 || ioResult == 0) return;
  ioResult_ = ioResult;
  dosCode_ = dosCode;
}

TextFile::OpenOutcome TextFile::OpenFailure(const Status& status) {
  return {status.code() == dos::kFileNotFound ? dos::kFileNotFound : kOpenFailed, status.code()};
}

// Every open: closes a file still open, starts with an empty buffer, and
// keeps the open's I/O result pending for the next check. `open` sets the
// handle and gives the failure's I/O result and DOS code, or {0, 0}.
template <typename Opener>
std::uint16_t TextFile::OpenAs(Mode mode, Opener open) {
  if (files_ == nullptr) {
    Fail(dos::kFileNotAssigned, dos::kOk);
    return dos::kFileNotAssigned;
  }
  if (IsOpen()) Close();
  next_ = valid_ = 0;
  bytesRead_ = 0;
  sizeSeen_ = -1;
  const OpenOutcome outcome = open();
  if (handle_ != platform::kNoHandle) mode_ = mode;
  Fail(outcome.ioResult, outcome.dosCode);
  return outcome.ioResult;
}

std::uint16_t TextFile::OpenForInput() {
  return OpenAs(Mode::kInput, [this]() -> OpenOutcome {
    const Opened opened = files_->OpenWithRetry(name_, platform::OpenMode::kRead);
    handle_ = opened.handle;
    return opened.status.ok() ? RefuseUnlessRegular() : OpenFailure(opened.status);
  });
}

std::uint16_t TextFile::CreateNewForOutput(bool removeLeftover) {
  return OpenAs(Mode::kOutput, [this, removeLeftover]() -> OpenOutcome {
    const Opened opened = files_->CreateNewFile(name_, removeLeftover);
    handle_ = opened.handle;
    return opened.status.ok() ? OpenOutcome{} : OpenOutcome{kOpenFailed, opened.status.code()};
  });
}

std::uint16_t TextFile::OpenForAppend() {
  return OpenAs(Mode::kOutput, [this]() -> OpenOutcome {
    // A device is no file to a directory search: it is refused here, not
    // created over.
    platform::FileIdentity identity;
    if (regularOnly_ && files_->FilesOnce().IdentifyPath(name_, &identity) == dos::kOk &&
        !identity.regular && !identity.directory) {
      notRegular_ = true;
      return {dos::kAccessDenied, dos::kOk};
    }
    if (!files_->FileExists(name_)) {
      const Opened created = files_->CreateFile(name_);
      handle_ = created.handle;
      return created.status.ok() ? RefuseUnlessRegular()
                                 : OpenOutcome{kOpenFailed, created.status.code()};
    }
    const Opened opened = files_->OpenWithRetry(name_, platform::OpenMode::kReadWrite);
    handle_ = opened.handle;
    if (!opened.status.ok()) return OpenFailure(opened.status);
    if (const OpenOutcome refused = RefuseUnlessRegular(); refused.ioResult != 0) return refused;
    // Text written at an unknown place could overwrite what the file holds.
    if (const Status placed = files_->SeekToEofMarker(handle_); !placed.ok()) {
      files_->CloseHandle(handle_);
      handle_ = platform::kNoHandle;
      return {placed.code(), placed.code()};
    }
    return {};
  });
}

TextFile::OpenOutcome TextFile::RefuseUnlessRegular() {
  notRegular_ = false;
  unmeasured_ = false;
  if (!regularOnly_) return {};
  platform::FileIdentity identity;
  const std::uint16_t code = files_->FilesOnce().Identify(handle_, &identity);
  if (code == dos::kOk && identity.regular) {
    openedSize_ = identity.size;
    return {};
  }
  files_->CloseHandle(handle_);
  handle_ = platform::kNoHandle;
  notRegular_ = code == dos::kOk;
  unmeasured_ = code != dos::kOk;
  return code == dos::kOk ? OpenOutcome{dos::kAccessDenied, dos::kOk} : OpenOutcome{code, code};
}

bool TextFile::Refill() {
  if (mode_ == Mode::kInput) {
    next_ = 0;
    valid_ = 0;
  }
  std::size_t got = 0;
  if (!ReadRaw(buffer_.data(), buffer_.size(), &got).ok() || got == 0) return false;
  valid_ = got;
  return true;
}

Status TextFile::ReadRaw(char* into, std::size_t count, std::size_t* got) {
  *got = 0;
  if (mode_ != Mode::kInput) {
    Fail(mode_ == Mode::kClosed ? dos::kFileNotOpen : dos::kFileNotOpenForInput, dos::kOk);
    return Status::NotTried();
  }
  if (bytesRead_ >= readLimit_) return Status();
  const std::size_t ask =
      static_cast<std::size_t>(std::min<std::uint64_t>(count, readLimit_ - bytesRead_));
  std::size_t read = 0;
  if (const Status status = files_->ReadBlock(handle_, into, ask, &read); !status.ok()) {
    Fail(dos::kDiskReadError, status.code());
    return status;
  }
  *got = std::min(read, ask);
  bytesRead_ += *got;
  return Status();
}

bool TextFile::Eof() {
  if (mode_ != Mode::kInput) {
    Fail(mode_ == Mode::kClosed ? dos::kFileNotOpen : dos::kFileNotOpenForInput, dos::kOk);
    return true;
  }
  if (next_ >= valid_ && !Refill()) return true;
  return buffer_[next_] == dos::kCtrlZ;
}

void TextFile::Write(std::string_view text) {
  if (mode_ != Mode::kOutput) {
    Fail(mode_ == Mode::kClosed ? dos::kFileNotOpen : dos::kFileNotOpenForOutput, dos::kOk);
    return;
  }
  while (!text.empty()) {
    if (ioResult_ != 0) return;  // nothing may land behind a failed write
    std::size_t room = buffer_.size() - next_;
    std::size_t take = std::min(room, text.size());
    std::memcpy(buffer_.data() + next_, text.data(), take);
    next_ += take;
    text.remove_prefix(take);
    if (next_ == buffer_.size()) DriverWrite();
  }
}

void TextFile::WriteLine(std::string_view text) {
  Write(text);
  Write("\r\n");
}

void TextFile::DriverWrite() {
  std::size_t count = next_;
  next_ = 0;
  valid_ = 0;
  if (count == 0) return;
  std::size_t written = 0;
  const Status status = files_->WriteBlock(handle_, buffer_.data(), count, &written);
  if (written < count) Fail(dos::kDiskWriteError, status.code());
}

void TextFile::FollowAppends() {
  if (mode_ != Mode::kOutput || next_ != 0) return;
  std::uint64_t position = 0;
  std::uint64_t size = 0;
  if (!files_->SeekFile(handle_, 0, platform::SeekMethod::kFromCurrent, &position).ok() ||
      !files_->SeekFile(handle_, 0, platform::SeekMethod::kFromEnd, &size).ok()) {
    return;
  }
  // What this file wrote since it last looked ends at position; padding
  // after it (Ctrl-Zs of a DOS file) was there then already.
  const auto seen = static_cast<std::int64_t>(size);
  if (sizeSeen_ >= 0 && seen > std::max(sizeSeen_, static_cast<std::int64_t>(position))) {
    (void)files_->SeekToEofMarker(handle_);
  } else {
    std::uint64_t at = 0;
    (void)files_->SeekFile(handle_, static_cast<std::int64_t>(position),
                           platform::SeekMethod::kFromStart, &at);
  }
  sizeSeen_ = seen;
}

void TextFile::Flush() {
  if (mode_ == Mode::kClosed) {
    Fail(dos::kFileNotOpen, dos::kOk);
    return;
  }
  if (mode_ != Mode::kOutput) return;
  if (ioResult_ != 0) {
    next_ = valid_ = 0;
    return;
  }
  DriverWrite();
}

void TextFile::Sync() {
  Flush();
  if (mode_ != Mode::kOutput || ioResult_ != 0) return;
  if (const Status status = files_->SyncFile(handle_); !status.ok()) {
    Fail(dos::kDiskWriteError, status.code());
  }
}

void TextFile::Close() {
  if (mode_ == Mode::kClosed) return;
  if (mode_ == Mode::kOutput) Flush();
  files_->CloseHandle(handle_);
  handle_ = platform::kNoHandle;
  mode_ = Mode::kClosed;
  next_ = valid_ = 0;
}

std::uint16_t TextFile::TakeIoResult() {
  std::uint16_t result = ioResult_;
  ioResult_ = 0;
  return result;
}

void TextFile::CheckIo(std::string_view operation) {
  std::uint16_t result = TakeIoResult();
  if (result != 0) RaiseRuntimeError(result, std::string(operation) + " " + name_);
}

}  // namespace merix::support
