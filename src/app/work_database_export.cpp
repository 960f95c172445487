/*
 * Turns the raw bytes of the work database into JSON or CSV text. Both writers go through Entries,
 * which cuts the bytes into records and converts their text to UTF-8, so the two formats cannot
 * differ in which records they hold.
 */
#include "app/work_database_export.h"

#include <cstring>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/cp437.h"
#include "run/work_record.h"

namespace merix::app {

namespace {

struct Entry {
  std::string name, date, time, diskDate;
  unsigned count = 0;
  bool marked = false;
};

std::string Utf8(std::string_view cp437) {
  std::string out;
  platform::AppendCp437AsUtf8(out, cp437);
  return out;
}

std::vector<Entry> Entries(std::string_view fileBytes) {
  std::vector<Entry> entries;
  // Testing the end of the record keeps the copy inside the input: 100 bytes give two records of
  // 43, and the last 14 are dropped.
  for (std::size_t at = 0; at + run::kWorkRecordSize <= fileBytes.size();
       at += run::kWorkRecordSize) {
    run::WorkRecord record;
    std::memcpy(record.bytes.data(), fileBytes.data() + at, run::kWorkRecordSize);
    entries.push_back({Utf8(record.FileName()), Utf8(record.DlDate()), Utf8(record.DlTime()),
                       Utf8(record.DiskDate()), record.Count(), record.DbMark() == run::kDbMark});
  }
  return entries;
}

void AppendCsvField(std::string& out, std::string_view field) {
  if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
    out += field;
    return;
  }
  out += '"';
  for (char c : field) {
    // A quote inside the field is written twice: a"b becomes "a""b".
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

}  // namespace

std::string WorkDatabaseJson(std::string_view fileBytes) {
  // Starting from an explicit array makes empty input give [] instead of null; the ordered type
  // keeps the keys as inserted.
  nlohmann::ordered_json records = nlohmann::ordered_json::array();
  for (const Entry& e : Entries(fileBytes)) {
    records.push_back({{"name", e.name}, {"count", e.count}, {"date", e.date},
                       {"time", e.time}, {"disk_date", e.diskDate}, {"marked", e.marked}});
  }
  // dump throws on invalid UTF-8, so the strings must be converted before this point.
  return records.dump(2) + "\n";
}

std::string WorkDatabaseCsv(std::string_view fileBytes) {
  std::string out = "name,count,date,time,disk_date,marked\r\n";
  for (const Entry& e : Entries(fileBytes)) {
    AppendCsvField(out, e.name);
    out += ',' + std::to_string(e.count) + ',';
    AppendCsvField(out, e.date);
    out += ',';
    AppendCsvField(out, e.time);
    out += ',';
    AppendCsvField(out, e.diskDate);
    out += e.marked ? ",yes\r\n" : ",no\r\n";
  }
  return out;
}

}  // namespace merix::app
