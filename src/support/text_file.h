// TextFile: a line-oriented text file bound to the resilient driver
// (AssignResilient), with its own buffer. Input goes through ReadTextLine
// (support/line_reader.h); output is buffered and reaches the file when the
// buffer fills, on Flush and on Close.
//
// I/O results: 0 fine; 2 the file did not exist (open for input); 65535 any
// other failed open; 101 a write failed or the disk was full; 103 the file
// is not open. Beside each I/O result the file keeps the DOS code of the
// failure behind it (DosCode()): the open's, the write's, as the resilient
// layer saw it and reported it. A failed write is remembered: TakeIoResult()
// gives it at the next check, so the run stops there with 101 instead of
// carrying on with a shortened file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_files.h"
#include "support/resilient_files.h"

namespace merix::support {

class TextFile {
 public:
  enum class Mode { kClosed, kInput, kOutput };

  TextFile() = default;
  ~TextFile();  // closes a file still open, without reporting
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  // Binds the file to a name; buffer 128 bytes until
  // SetBuffer gives it another size.
  void AssignResilient(ResilientFiles& files, std::string_view name);
  void SetBuffer(std::size_t size);

  // Open for input, create for output, open for appending (over the first
  // Ctrl-Z of the last 128-byte block; a missing file is created). Each
  // returns the I/O result of the open.
  std::uint16_t OpenForInput();
  // Create for output a file that does not exist yet: an existing file is
  // left as it is and the open fails (reported, DOS code 80). With
  // removeLeftover a file left at the name is removed first, unreported.
  std::uint16_t CreateNewForOutput(bool removeLeftover = false);
  std::uint16_t OpenForAppend();
  // From now on, OpenForInput and OpenForAppend take a regular file only:
  // a device, a terminal or a pipe that the open found is closed again
  // before anything is read or written (a stopped terminal would block a
  // write for ever), the open gives I/O result 5, unreported, and
  // NotRegular() tells. A regular file is measured through that same open.
  void SetRegularOnly() { regularOnly_ = true; }
  bool NotRegular() const { return notRegular_; }
  // The open succeeded, but what it opened could not be told (I/O result
  // the DOS code of that failure).
  bool Unmeasured() const { return unmeasured_; }
  std::uint64_t OpenedSize() const { return openedSize_; }

  // End-of-file test: the buffer is used up and a refill brings nothing, or
  // the next unread character is a Ctrl-Z.
  bool Eof();

  void Write(std::string_view text);
  void WriteLine(std::string_view text);  // text, CR, LF
  // Hands the buffered characters to the file.
  void Flush();
  // For a file opened for appending that other processes append to as well
  // (the BBS's caller log): when it has grown since this file last looked
  // beyond what this file wrote itself, the next text goes after what the
  // others appended (over a final Ctrl-Z), never over it. Call it with
  // nothing buffered; a file nobody else wrote to is left where it is.
  void FollowAppends();
  // Flush, then puts the data durably on disk.
  void Sync();
  void Close();

  // The pending I/O result; reading it clears it.
  std::uint16_t TakeIoResult();
  // The DOS code of the failure behind the I/O result pending or last
  // taken; 0 when it had none (a full disk, nothing tried, a file not open).
  std::uint16_t DosCode() const { return dosCode_; }
  // Raises the run-time error report when TakeIoResult() is not 0.
  void CheckIo(std::string_view operation);

  // Input ends after this many bytes of the file, wherever it has grown
  // to since (a file another process appends to is read as it was then).
  void SetReadLimit(std::uint64_t bytes) { readLimit_ = bytes; }

  const std::string& Name() const { return name_; }
  // The DOS handle while the file is open (for locks and identity).
  platform::Handle DosHandle() const { return handle_; }
  bool IsOpen() const { return mode_ != Mode::kClosed; }

  // Buffer state used by ReadTextLine: the next unread index and the valid
  // count. Refill() reads one buffer's worth; false at end of file.
  std::vector<char>& Buffer() { return buffer_; }
  std::size_t& NextIndex() { return next_; }
  std::size_t& ValidCount() { return valid_; }
  bool Refill();
  // Reads up to `count` bytes straight into `into`, for a reader that splits
  // the text itself (the buffer is not used); *got is 0 at the read limit or
  // the end of the file. A failed read (the I/O result is then set as Refill
  // sets it) gives *got 0 and the layer's status; the next call tries again.
  // A file not open for input fails with no DOS code.
  Status ReadRaw(char* into, std::size_t count, std::size_t* got);

 private:
  template <typename Opener>
  std::uint16_t OpenAs(Mode mode, Opener open);
  void DriverWrite();
  // An open's I/O result and the DOS code behind it.
  struct OpenOutcome {
    std::uint16_t ioResult = 0;
    std::uint16_t dosCode = 0;
  };
  OpenOutcome RefuseUnlessRegular();
  // The outcome of an open that gave no handle.
  static OpenOutcome OpenFailure(const Status& status);
  // Keeps a failure as the pending I/O result unless one is pending already.
  void Fail(std::uint16_t ioResult, std::uint16_t dosCode);

  ResilientFiles* files_ = nullptr;
  std::string name_;
  platform::Handle handle_ = platform::kNoHandle;
  Mode mode_ = Mode::kClosed;
  std::vector<char> buffer_ = std::vector<char>(128);
  std::size_t next_ = 0;
  std::size_t valid_ = 0;
  std::uint16_t ioResult_ = 0;
  std::uint16_t dosCode_ = 0;
  std::uint64_t readLimit_ = UINT64_MAX;
  std::uint64_t bytesRead_ = 0;
  std::int64_t sizeSeen_ = -1;  // the file's size when FollowAppends last looked
  bool regularOnly_ = false;
  bool notRegular_ = false;
  bool unmeasured_ = false;
  std::uint64_t openedSize_ = 0;
};

}  // namespace merix::support
