#include "dirs/late_appends.h"

#include <string>

#include "platform/dos_chars.h"
#include "platform/dos_codes.h"
#include "support/termination.h"

namespace merix::dirs {

namespace {

constexpr int kWriterPollMs = 10;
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
std::string BytesOf(run::RunContext& ctx, platform::Handle file, std::uint64_t from,
                    std::uint64_t to, const std::string& name) {
  std::string bytes(static_cast<std::size_t>(to - from), '\0');
  std::uint64_t position = 0;
  Check(ctx.filesOnce.Seek(file, static_cast<std::int64_t>(from), platform::SeekMethod::kFromStart,
                       &position),
        "READ", name);
  std::size_t got = 0;
  while (got < bytes.size()) {
    std::size_t n = 0;
    Check(ctx.filesOnce.Read(file, bytes.data() + got, bytes.size() - got, &n), "READ", name);
    if (n == 0) break;
    got += n;
  }
  bytes.resize(got);
  return bytes;
}

// Appends bytes to the listing at name (over a final Ctrl-Z), holding the
// rewrite lock while it writes; a lock that stays refused is waited for.
void AppendToListing(run::RunContext& ctx, const std::string& name, const std::string& bytes) {
  platform::Handle file = platform::kNoHandle;
  Check(ctx.filesOnce.Open(name, platform::OpenMode::kReadWrite, &file), "OPEN", name);
  std::uint16_t code = dos::kOk;
  for (int attempt = 1; attempt <= ctx.filesWithRetry.RetryCount(); ++attempt) {
    code = ctx.filesOnce.LockForRewrite(file);
    if (code == dos::kOk) break;
    ctx.clock.SleepMs(kWriterPollMs);
  }
  std::uint64_t end = 0;
  if (code == dos::kOk) code = ctx.filesOnce.Seek(file, 0, platform::SeekMethod::kFromEnd, &end);
  if (code == dos::kOk && end > 0 && ByteAt(ctx.filesOnce, file, end - 1) == dos::kCtrlZ) {
    code = ctx.filesOnce.Seek(file, static_cast<std::int64_t>(end - 1),
                          platform::SeekMethod::kFromStart, &end);
  }
  std::size_t written = 0;
  if (code == dos::kOk) code = ctx.filesOnce.Write(file, bytes.data(), bytes.size(), &written);
  if (code == dos::kOk && written != bytes.size()) code = dos::kDiskWriteError;
  if (code == dos::kOk) code = ctx.filesOnce.Sync(file);
  (void)ctx.filesOnce.Close(file);
  Check(code, "WRITE", name);
}

}  // namespace

int ByteAt(platform::DosFiles& files, platform::Handle handle, std::uint64_t offset) {
  std::uint64_t position = 0;
  if (files.Seek(handle, static_cast<std::int64_t>(offset), platform::SeekMethod::kFromStart,
                 &position) != dos::kOk) {
    return -1;
  }
  unsigned char byte = 0;
  std::size_t got = 0;
  if (files.Read(handle, &byte, 1, &got) != dos::kOk || got != 1) return -1;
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
  AppendToListing(ctx, dirName, BytesOf(ctx, oldFile, from, now.size, dirName));
}

}  // namespace merix::dirs
