#include "run/work_database.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "run/run_context.h"
#include "support/termination.h"

namespace merix {

namespace {

// Above this many records the search keeps no copies (the file is then read
// per step, as a bisection over any file can be).
constexpr std::int64_t kMaxCachedRecords = 4 * 1024 * 1024;

std::int64_t RecordOffset(std::int64_t number) {
  return number * static_cast<std::int64_t>(kWorkRecordSize);
}

}  // namespace

int CompareNames(std::string_view a, std::string_view b) {
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    auto x = static_cast<unsigned char>(a[i]);
    auto y = static_cast<unsigned char>(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

std::string WorkDatabaseTempPath(std::string_view path) {
  return std::string(path) + ".$$$";
}

void WorkDatabase::OpenExisting(RunContext& ctx) {
  if (IsOpen()) Close(ctx);
  path_ = ctx.settings.workDatabasePath;
  platform::Handle handle = platform::kNoHandle;
  std::uint16_t code = ctx.files.Open(path_, platform::OpenMode::kReadWrite, &handle);
  if (code != dos::kOk) RaiseRuntimeError(code, "OPEN " + path_);
  handle_ = handle;
  std::uint64_t size = 0;
  code = ctx.files.Seek(handle_, 0, platform::SeekMethod::kFromEnd, &size);
  if (code != dos::kOk) RaiseRuntimeError(code, "SEEK " + path_);
  recordCount_ = static_cast<std::int64_t>(size / kWorkRecordSize);
  cache_.clear();
  cached_.clear();
}

void WorkDatabase::ReadRecord(platform::DosFiles& files, std::int64_t number,
                              WorkRecord& record) {
  bool caching = recordCount_ <= kMaxCachedRecords;
  auto index = static_cast<std::size_t>(number);
  if (caching) {
    // The whole file is read once, in large blocks: the DIR phase then
    // searches it without a system call per entry.
    if (cached_.empty()) LoadAll(files);
    record = cache_[index];
    return;
  }
  std::uint64_t position = 0;
  std::uint16_t code =
      files.Seek(handle_, RecordOffset(number), platform::SeekMethod::kFromStart, &position);
  if (code != dos::kOk) RaiseRuntimeError(code, "SEEK " + path_);
  std::size_t got = 0;
  code = files.Read(handle_, record.bytes.data(), kWorkRecordSize, &got);
  if (code != dos::kOk) RaiseRuntimeError(code, "READ " + path_);
  if (got != kWorkRecordSize) RaiseRuntimeError(dos::kDiskReadError, "READ " + path_);
}

void WorkDatabase::LoadAll(platform::DosFiles& files) {
  const auto count = static_cast<std::size_t>(recordCount_);
  std::vector<std::uint8_t> bytes(count * kWorkRecordSize);
  std::uint64_t position = 0;
  std::uint16_t code = files.Seek(handle_, 0, platform::SeekMethod::kFromStart, &position);
  if (code != dos::kOk) RaiseRuntimeError(code, "SEEK " + path_);
  std::size_t done = 0;
  while (done < bytes.size()) {
    std::size_t got = 0;
    std::size_t want = std::min<std::size_t>(bytes.size() - done, 1 << 20);
    code = files.Read(handle_, bytes.data() + done, want, &got);
    if (code != dos::kOk) RaiseRuntimeError(code, "READ " + path_);
    if (got == 0) RaiseRuntimeError(dos::kDiskReadError, "READ " + path_);
    done += got;
  }
  cache_.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    std::memcpy(cache_[i].bytes.data(), bytes.data() + i * kWorkRecordSize, kWorkRecordSize);
  }
  cached_.assign(count, true);
}

std::optional<WorkRecord> WorkDatabase::FindWorkRecord(RunContext& ctx, std::string_view key) {
  if (!IsOpen() || recordCount_ <= 0) return std::nullopt;
  WorkRecord currentRecord;

  std::int64_t lower = 0;
  std::int64_t upper = recordCount_ - 1;
  std::int64_t middle = 0;
  std::string_view probe;
  do {
    middle = (lower + upper) / 2;
    ReadRecord(ctx.files, middle, currentRecord);
    // The stored name with blanks trimmed from both ends.
    probe = currentRecord.FileName();
    while (!probe.empty() && probe.front() == ' ') probe.remove_prefix(1);
    while (!probe.empty() && probe.back() == ' ') probe.remove_suffix(1);
    if (probe == key) break;
    if (CompareNames(key, probe) < 0) {
      upper = middle - 1;
    } else {
      lower = middle + 1;
    }
  } while (upper >= lower);
  if (probe != key) return std::nullopt;

  if (ctx.switches.markDatabase) {
    currentRecord.SetDbMark(kDbMark);
    std::uint64_t position = 0;
    std::uint16_t code = ctx.files.Seek(handle_, RecordOffset(middle) + 42,
                                        platform::SeekMethod::kFromStart, &position);
    if (code != dos::kOk) RaiseRuntimeError(code, "SEEK " + path_);
    std::size_t written = 0;
    code = ctx.files.Write(handle_, &currentRecord.bytes[42], 1, &written);
    if (code != dos::kOk) RaiseRuntimeError(code, "WRITE " + path_);
    if (written != 1) RaiseRuntimeError(dos::kDiskWriteError, "WRITE " + path_);
    auto index = static_cast<std::size_t>(middle);
    if (index < cached_.size() && cached_[index]) cache_[index].SetDbMark(kDbMark);
  }
  return currentRecord;
}

void WorkDatabase::Close(RunContext& ctx) {
  cache_.clear();
  cached_.clear();
  if (!IsOpen()) return;
  platform::Handle handle = handle_;
  handle_ = platform::kNoHandle;
  std::uint16_t code = ctx.files.Close(handle);
  if (code != dos::kOk) RaiseRuntimeError(code, "CLOSE " + path_);
}

}  // namespace merix
