#include "dirs/late_appends.h"

#include <string>

#include "platform/dos_chars.h"
#include "platform/dos_codes.h"
#include "support/termination.h"

namespace merix::dirs {

namespace {

constexpr int kWriterPollMs = 10;
constexpr int kAppendAttempts = 3;  // writes of carried entries a node wrote over
constexpr std::int64_t kWaitPerRetryMs = 3000;  // as long as one busy report's pause

void Check(std::uint16_t code, std::string_view operation, const std::string& name) {
  if (code != dos::kOk) support::RaiseRuntimeError(code, std::string(operation) + " " + name);
}

// Until no other process has the file open for writing, or the wait is up.
void WaitForWriters(run::RunContext& ctx, platform::Handle file) {
  const std::int64_t until =
      ctx.clock.SteadyMs() + ctx.filesWithRetry.RetryCount() * kWaitPerRetryMs;
  for (;;) {
    bool writer = false;
    if (ctx.filesOnce.OpenForWritingElsewhere(file, &writer) != dos::kOk || !writer) return;
    if (ctx.clock.SteadyMs() >= until) return;
    ctx.clock.SleepMs(kWriterPollMs);
  }
}

// Bytes [from, to) of the open file.
std::string BytesOf(platform::DosFiles& files, platform::Handle file, std::uint64_t from,
                    std::uint64_t to, const std::string& name) {
  std::string bytes(static_cast<std::size_t>(to - from), '\0');
  std::uint64_t position = 0;
  Check(files.Seek(file, static_cast<std::int64_t>(from), platform::SeekMethod::kFromStart,
                   &position),
        "READ", name);
  std::size_t got = 0;
  while (got < bytes.size()) {
    std::size_t n = 0;
    Check(files.Read(file, bytes.data() + got, bytes.size() - got, &n), "READ", name);
    if (n == 0) break;
    got += n;
  }
  bytes.resize(got);
  return bytes;
}

// Writes bytes at the end of the open file (over a final Ctrl-Z) and syncs
// them; at is where they begin.
std::uint16_t WriteAtEnd(platform::DosFiles& files, platform::Handle file,
                         const std::string& bytes, std::uint64_t* at) {
  std::uint16_t code = files.Seek(file, 0, platform::SeekMethod::kFromEnd, at);
  if (code == dos::kOk && *at > 0 &&
      ByteAt(files, file, *at - 1) == static_cast<std::uint8_t>(dos::kCtrlZ)) {
    code = files.Seek(file, static_cast<std::int64_t>(*at - 1), platform::SeekMethod::kFromStart,
                      at);
  }
  std::size_t written = 0;
  if (code == dos::kOk) code = files.Write(file, bytes.data(), bytes.size(), &written);
  if (code == dos::kOk && written != bytes.size()) code = dos::kDiskWriteError;
  if (code == dos::kOk) code = files.Sync(file);
  return code;
}

// Appends bytes to the listing at name, holding the rewrite lock while it
// writes; a lock that stays refused is waited for. A node that takes no
// lock may have sought the same end just before and write its entry over
// them a moment later: once no other process has the listing open for
// writing, they are read back, and written once more at the new end when
// they are not there.
void AppendToListing(run::RunContext& ctx, const std::string& name, const std::string& bytes) {
  platform::Handle file = platform::kNoHandle;
  Check(ctx.filesOnce.Open(name, platform::OpenMode::kReadWrite, &file), "OPEN", name);
  std::uint16_t code = dos::kOk;
  for (int attempt = 1; attempt <= ctx.filesWithRetry.RetryCount(); ++attempt) {
    code = ctx.filesOnce.LockForRewrite(file);
    if (code == dos::kOk) break;
    ctx.clock.SleepMs(kWriterPollMs);
  }
  for (int attempt = 0; code == dos::kOk && attempt < kAppendAttempts; ++attempt) {
    std::uint64_t at = 0;
    code = WriteAtEnd(ctx.filesOnce, file, bytes, &at);
    if (code != dos::kOk) break;
    WaitForWriters(ctx, file);
    if (BytesOf(ctx.filesOnce, file, at, at + bytes.size(), name) == bytes) break;
  }
  (void)ctx.filesOnce.Close(file);
  Check(code, "WRITE", name);
}

}  // namespace

std::optional<std::uint8_t> ByteAt(platform::DosFiles& files, platform::Handle handle,
                                   std::uint64_t offset) {
  std::uint64_t position = 0;
  if (files.Seek(handle, static_cast<std::int64_t>(offset), platform::SeekMethod::kFromStart,
                 &position) != dos::kOk) {
    return std::nullopt;
  }
  std::uint8_t byte = 0;
  std::size_t got = 0;
  if (files.Read(handle, &byte, 1, &got) != dos::kOk || got != 1) return std::nullopt;
  return byte;
}

void CarryLateAppends(run::RunContext& ctx, platform::Handle oldFile, const std::string& dirName,
                      const ReadListing& read) {
  WaitForWriters(ctx, oldFile);
  platform::FileIdentity now;
  Check(ctx.filesOnce.Identify(oldFile, &now), "READ", dirName);
  const std::uint64_t size = read.identity.size;
  if (now.size == size && now.modifiedNs == read.identity.modifiedNs) return;
  std::uint64_t from = size;
  if (size > 0 && ByteAt(ctx.filesOnce, oldFile, size - 1) != read.lastByte) from = size - 1;
  if (now.size <= from) return;
  AppendToListing(ctx, dirName, BytesOf(ctx.filesOnce, oldFile, from, now.size, dirName));
}

}  // namespace merix::dirs
