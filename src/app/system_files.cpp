// The BBS's own layout files, read and never written: four lines of the BBS
// system file, one record of the conference data file per conference, and
// the conference's DIR list of 96-byte records.
#include "app/system_files.h"

#include <array>
#include <cstdint>
#include <string>

#include "app/sysop_files.h"
#include "platform/dos_codes.h"
#include "run/run_context.h"
#include "support/line_reader.h"
#include "support/termination.h"
#include "support/text.h"
#include "support/text_file.h"

namespace merix::app {
namespace {

constexpr std::size_t kConferenceRecordBytes = 548;
constexpr std::size_t kDirListRecordBytes = 96;

// A fixed-width field of a record: all its bytes, trailing codes <= 32 off.
support::Text255 FieldText(const std::uint8_t* record, std::size_t offset, std::size_t size) {
  return support::TrimRight(std::string_view(reinterpret_cast<const char*>(record) + offset, size));
}

// Line n (1-based) of the file, the file opened afresh from its start. A
// failed open ends the run with its DOS code, also when the retrying layer
// already reported it; a failed read or close with its I/O result.
std::string ReadLineNumber(run::RunContext& ctx, const std::string& path, int n) {
  support::TextFile file;
  file.AssignResilient(ctx.filesWithRetry, path);
  std::uint16_t result = file.OpenForInput();
  if (result != 0) {
    support::RaiseRuntimeError(file.DosCode() != dos::kOk ? file.DosCode() : result, "OPEN " + path);
  }
  RequireTheCheckedFile(ctx, path, file.DosHandle(), ctx.switches.systemFileChecked);
  support::Text255 line;
  for (int i = 0; i < n; ++i) {
    support::ReadTextLine(file, line);
    std::uint16_t readResult = file.TakeIoResult();
    if (readResult != 0) support::RaiseRuntimeError(readResult, "READ " + path);
  }
  file.Close();
  std::uint16_t closeResult = file.TakeIoResult();
  if (closeResult != 0) support::RaiseRuntimeError(closeResult, "CLOSE " + path);
  return line.str();
}

}  // namespace

void ReadSystemFile(run::RunContext& ctx) {
  run::RunSettings& s = ctx.settings;
  const std::string& path = s.systemFilePath;
  // Without a PCB line there is no system file to read; the console is
  // never read in its place.
  if (path.empty()) support::RaiseRuntimeError(dos::kPathNotFound, "OPEN PCB (not set)");

  s.callerLogPath = ReadLineNumber(ctx, path, 30);
  s.conferenceNamesPath = ReadLineNumber(ctx, path, 31);
  s.downloadLogPath = ReadLineNumber(ctx, path, 46);
  s.boardTitle = ReadLineNumber(ctx, path, 94);
  if (s.callerLogEnabled) KeepOnTheBoard(ctx, s.callerLogPath, "line 30 of " + path);
  KeepOnTheBoard(ctx, s.conferenceNamesPath + ".@@@", "line 31 of " + path);
  KeepOnTheBoard(ctx, s.downloadLogPath, "line 46 of " + path);
}

bool ReadConferenceRecord(run::RunContext& ctx, std::string_view entry) {
  auto number = static_cast<std::uint16_t>(support::DigitsToInt(entry));
  std::array<std::uint8_t, kConferenceRecordBytes> record{};

  std::string path = ctx.settings.conferenceNamesPath + ".@@@";
  support::ResilientFiles& files = ctx.filesWithRetry;
  const support::Opened opened = files.OpenWithRetry(path, platform::OpenMode::kRead);
  if (!opened.status.ok()) {
    // A missing file leaves the record empty; one that is there and cannot
    // be opened stops the run, or it would end normally having done nothing.
    std::uint16_t code = opened.status.code();
    if (code != dos::kFileNotFound && code != dos::kPathNotFound && code != dos::kOk) {
      support::RaiseRuntimeError(code, "OPEN " + path);
    }
  } else {
    const platform::Handle handle = opened.handle;
    std::array<std::uint8_t, 2> sizeBytes{};
    // A short read (a number beyond the end) leaves the rest of the record
    // zero; a read that fails stops the run.
    std::size_t got = 0;
    std::uint64_t position = 0;
    support::Status status = files.ReadBlock(handle, sizeBytes.data(), sizeBytes.size(), &got);
    std::int64_t recordSize = sizeBytes[0] | (sizeBytes[1] << 8);
    std::int64_t offset = 2 + static_cast<std::int64_t>(number) * recordSize;
    if (status.ok()) status = files.SeekFile(handle, offset, platform::SeekMethod::kFromStart, &position);
    if (status.ok()) status = files.ReadBlock(handle, record.data(), record.size(), &got);
    files.CloseHandle(handle);
    if (!status.ok()) support::RaiseRuntimeError(status.code(), "READ " + path);
  }

  ctx.conference.name = FieldText(record.data(), 0, 14);
  ctx.conference.dirListPath = FieldText(record.data(), 482, 33);
  ctx.conference.uploadDirPath = FieldText(record.data(), 156, 29);
  const std::string where = "conference " + std::to_string(number) + " of " + path;
  KeepOnTheBoard(ctx, ctx.conference.dirListPath.str(), where);
  KeepOnTheBoard(ctx, ctx.conference.uploadDirPath.str(), where);
  return true;
}

void ReadDirList(run::RunContext& ctx) {
  run::DirTable& table = ctx.dirTable;
  for (auto& p : table.dirFilePath) p.Clear();
  for (auto& d : table.dirDescription) d.Clear();
  table.dirFileCount = 0;

  std::size_t records = 0;
  const std::string path = ctx.conference.dirListPath.str();
  // An empty DIR list path (unreadable conference record, blank field)
  // gives the upload entry only.
  if (!path.empty()) {
    platform::DosFiles& files = ctx.filesOnce;
    platform::Handle handle = platform::kNoHandle;
    // Opened for reading only: the program never writes the BBS's files.
    std::uint16_t code = files.Open(path, platform::OpenMode::kRead, &handle);
    if (code != dos::kOk) support::RaiseRuntimeError(code, "OPEN " + path);
    std::uint64_t size = 0;
    std::uint64_t start = 0;
    code = files.Seek(handle, 0, platform::SeekMethod::kFromEnd, &size);
    if (code == dos::kOk) code = files.Seek(handle, 0, platform::SeekMethod::kFromStart, &start);
    if (code != dos::kOk) {
      files.Close(handle);
      support::RaiseRuntimeError(code, "LSEEK " + path);
    }
    std::uint64_t wholeRecords = size / kDirListRecordBytes;
    // The table holds 100 entries with the upload entry: records past the
    // 99th are not taken.
    records = static_cast<std::size_t>(
        wholeRecords < run::kMaxDirFiles - 1 ? wholeRecords : run::kMaxDirFiles - 1);
    for (std::size_t i = 1; i <= records; ++i) {
      std::array<std::uint8_t, kDirListRecordBytes> record{};
      std::size_t got = 0;
      code = files.Read(handle, record.data(), record.size(), &got);
      if (code == dos::kOk && got != record.size()) code = dos::kDiskReadError;
      if (code != dos::kOk) {
        files.Close(handle);
        support::RaiseRuntimeError(code, "READ " + path);
      }
      table.dirFilePath[i] = FieldText(record.data(), 0, 30);
      table.dirDescription[i] = FieldText(record.data(), 60, 35);
    }
    files.Close(handle);
    for (std::size_t i = 1; i <= records; ++i) {
      KeepOnTheBoard(ctx, table.dirFilePath[i].str(), "record " + std::to_string(i) + " of " + path);
    }
  }

  std::size_t upload = records + 1;
  table.dirFilePath[upload] = ctx.conference.uploadDirPath;
  support::CountedString<35> description = ctx.conference.name;
  description += " upload directory";
  table.dirDescription[upload] = description;
  table.dirFileCount = static_cast<std::uint16_t>(upload);
}

}  // namespace merix::app
