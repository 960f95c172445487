/*
 * Opens the file of fixed-size, name-sorted records and finds a record by name. OpenExisting takes
 * the record count and drops what an earlier file left; the first FindWorkRecord loads the records
 * if they are few enough to keep, and hashes their names if these rise strictly. Searches then go
 * through that hash, or else through Bisect, which gets its records from ReadRecord whether they
 * are cached or on disk. File failures go to support::RaiseRuntimeError with the operation and the
 * path.
 */
#include "run/work_database.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "support/termination.h"

namespace merix::run {

namespace {

// Above this many records the search keeps no copies (the file is then read
// per step, as a bisection over any file can be).
constexpr std::int64_t kMaxCachedRecords = 4 * 1024 * 1024;

std::int64_t RecordOffset(std::int64_t number) {
  return number * static_cast<std::int64_t>(kWorkRecordSize);
}

// The stored name with blanks trimmed from both ends: what a key is
// compared with.
std::string_view TrimmedName(const WorkRecord& record) {
  std::string_view name = record.FileName();
  while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  return name;
}

}  // namespace

int CompareNames(std::string_view a, std::string_view b) {
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    // Unsigned, so that a code page 437 byte such as 0x81 sorts after 'Z' (0x5A); as a signed char
    // it would be negative and sort before it.
    auto x = static_cast<unsigned char>(a[i]);
    auto y = static_cast<unsigned char>(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

void WorkDatabase::OpenExisting(platform::DosFiles& files, const std::string& path,
                                bool markFound) {
  if (IsOpen()) Close(files);
  path_ = path;
  markFound_ = markFound;
  platform::Handle handle = platform::kNoHandle;
  // Written in place only to mark records (/DB): else it is only read, so
  // that a reader's lock, which anyone who can read it can take, does not
  // stop the run.
  const platform::OpenMode mode =
      markFound_ ? platform::OpenMode::kReadWrite : platform::OpenMode::kRead;
  // Opened into a local, so handle_ stays kNoHandle and IsOpen false when the open fails.
  std::uint16_t code = files.Open(path_, mode, &handle);
  if (code != dos::kOk) support::RaiseRuntimeError(code, "OPEN " + path_);
  handle_ = handle;
  std::uint64_t size = 0;
  code = files.Seek(handle_, 0, platform::SeekMethod::kFromEnd, &size);
  if (code != dos::kOk) support::RaiseRuntimeError(code, "SEEK " + path_);
  // Whole records only: a file of 100 bytes counts 2, and its last 14 bytes are never searched.
  recordCount_ = static_cast<std::int64_t>(size / kWorkRecordSize);
  cache_.clear();
  loaded_ = false;
  index_ = support::NameIndex();
  indexed_ = false;
  // Fresh flags, one per record: notes made on an earlier file do not carry over.
  matched_.assign(static_cast<std::size_t>(recordCount_), false);
}

bool WorkDatabase::Caching() const { return recordCount_ <= kMaxCachedRecords; }

void WorkDatabase::ReadRecord(platform::DosFiles& files, std::int64_t number,
                              WorkRecord& record) {
  if (Caching()) {
    if (!loaded_) LoadAll(files);
    record = cache_[static_cast<std::size_t>(number)];
    return;
  }
  std::uint64_t position = 0;
  std::uint16_t code =
      files.Seek(handle_, RecordOffset(number), platform::SeekMethod::kFromStart, &position);
  if (code != dos::kOk) support::RaiseRuntimeError(code, "SEEK " + path_);
  std::size_t got = 0;
  code = files.Read(handle_, record.bytes.data(), kWorkRecordSize, &got);
  if (code != dos::kOk) support::RaiseRuntimeError(code, "READ " + path_);
  // The record count promised a whole record here, so a short read is an error even though the
  // call itself succeeded.
  if (got != kWorkRecordSize) support::RaiseRuntimeError(dos::kDiskReadError, "READ " + path_);
}

// The whole file is read once, in large blocks: the DIR phase then searches
// it without a system call per entry.
void WorkDatabase::LoadAll(platform::DosFiles& files) {
  static_assert(sizeof(WorkRecord) == kWorkRecordSize, "records are read in place");
  const auto count = static_cast<std::size_t>(recordCount_);
  cache_.assign(count, WorkRecord{});
  // Reading straight into the vector needs records that lie end to end without padding, which the
  // assertion above guarantees.
  auto* bytes = reinterpret_cast<std::uint8_t*>(cache_.data());
  const std::size_t total = count * kWorkRecordSize;
  std::uint64_t position = 0;
  std::uint16_t code = files.Seek(handle_, 0, platform::SeekMethod::kFromStart, &position);
  if (code != dos::kOk) support::RaiseRuntimeError(code, "SEEK " + path_);
  std::size_t done = 0;
  while (done < total) {
    std::size_t got = 0;
    std::size_t want = std::min<std::size_t>(total - done, 1 << 20);
    code = files.Read(handle_, bytes + done, want, &got);
    if (code != dos::kOk) support::RaiseRuntimeError(code, "READ " + path_);
    // A read of nothing before the total is reached means the file is now shorter than when it was
    // measured; without this check the loop would not end.
    if (got == 0) support::RaiseRuntimeError(dos::kDiskReadError, "READ " + path_);
    done += got;
  }
  loaded_ = true;
  BuildIndex();
}

void WorkDatabase::BuildIndex() {
  index_.Reserve(cache_.size());
  std::string_view previous;
  for (std::size_t i = 0; i < cache_.size(); ++i) {
    const std::string_view name = TrimmedName(cache_[i]);
    // Comparing neighbours is enough: if each name is greater than the one before it, the whole
    // list is sorted and free of duplicates.
    if (i > 0 && CompareNames(previous, name) >= 0) {
      // Out of order or twice: only a bisection finds what a bisection finds.
      index_ = support::NameIndex();
      return;
    }
    index_.Put(name, static_cast<std::uint32_t>(i));
    previous = name;
  }
  indexed_ = true;
}

// Needs at least one record, since the loop probes before it tests its bounds; FindWorkRecord
// turns an empty file away first. With 5 records and a key between numbers 1 and 2, it probes 2, 0
// and 1, then lower is 2 and upper 1, and the result is -1.
std::int64_t WorkDatabase::Bisect(platform::DosFiles& files, std::string_view key,
                                  WorkRecord& record) {
  std::int64_t lower = 0;
  std::int64_t upper = recordCount_ - 1;
  std::int64_t middle = 0;
  std::string_view probe;
  do {
    middle = (lower + upper) / 2;
    ReadRecord(files, middle, record);
    probe = TrimmedName(record);
    if (probe == key) return middle;
    if (CompareNames(key, probe) < 0) {
      upper = middle - 1;
    } else {
      lower = middle + 1;
    }
  } while (upper >= lower);
  return -1;
}

std::optional<WorkRecord> WorkDatabase::FindWorkRecord(platform::DosFiles& files, std::string_view key,
                                                       std::int64_t* number) {
  if (!IsOpen() || recordCount_ <= 0) return std::nullopt;
  WorkRecord currentRecord;
  // Must come before the test of indexed_, which only loading can set; otherwise the first search
  // would bisect.
  if (Caching() && !loaded_) LoadAll(files);
  std::int64_t found = -1;
  if (indexed_) {
    const std::uint32_t at = index_.Find(key);
    if (at != support::NameIndex::kAbsent) {
      found = at;
      currentRecord = cache_[at];
    }
  } else {
    // Reached when the file is too large to keep or its names do not rise strictly. Bisect leaves
    // the record it found in currentRecord.
    found = Bisect(files, key, currentRecord);
  }
  if (found < 0) return std::nullopt;
  if (number != nullptr) *number = found;

  if (markFound_) {
    currentRecord.SetDbMark(kDbMark);
    std::uint64_t position = 0;
    // The mark is the last byte of the 43: for record 2 it lies at 2 * 43 + 42 = 128. Writing that
    // byte alone leaves the other fields on disk as they are.
    std::uint16_t code = files.Seek(handle_, RecordOffset(found) + 42,
                                    platform::SeekMethod::kFromStart, &position);
    if (code != dos::kOk) support::RaiseRuntimeError(code, "SEEK " + path_);
    std::size_t written = 0;
    code = files.Write(handle_, &currentRecord.bytes[42], 1, &written);
    if (code != dos::kOk) support::RaiseRuntimeError(code, "WRITE " + path_);
    if (written != 1) support::RaiseRuntimeError(dos::kDiskWriteError, "WRITE " + path_);
    // Keeps the copy in memory equal to the disk, so a later search for this name returns the
    // record with its mark.
    if (loaded_) cache_[static_cast<std::size_t>(found)].SetDbMark(kDbMark);
  }
  return currentRecord;
}

bool WorkDatabase::NoteMatched(std::int64_t number) {
  auto at = static_cast<std::size_t>(number);
  // A negative number becomes a huge index in the cast, so the range check refuses it too.
  if (at >= matched_.size() || matched_[at]) return false;
  matched_[at] = true;
  return true;
}

void WorkDatabase::ForgetMatched(std::int64_t number) {
  auto at = static_cast<std::size_t>(number);
  if (at < matched_.size()) matched_[at] = false;
}

void WorkDatabase::Close(platform::DosFiles& files) {
  cache_.clear();
  loaded_ = false;
  index_ = support::NameIndex();
  indexed_ = false;
  if (!IsOpen()) return;
  platform::Handle handle = handle_;
  // Cleared before the close, so that a close that fails still leaves the database not open and
  // the same handle is not closed twice.
  handle_ = platform::kNoHandle;
  std::uint16_t code = files.Close(handle);
  if (code != dos::kOk) support::RaiseRuntimeError(code, "CLOSE " + path_);
}

}  // namespace merix::run
