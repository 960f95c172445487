/*
 * Renders the raw bytes of a work database as text: a heading, a line for each whole record, then
 * a total that also tells of leftover bytes. It works on bytes already in memory and checks no
 * order, so unsorted or damaged records show up where they stand.
 */
#include "run/work_database_table.h"

#include <algorithm>
#include <cstring>

#include "run/work_record.h"
#include "support/text.h"

namespace merix::run {

namespace {

// Pads but never cuts: a text wider than its column pushes the rest of the line right.
std::string PadRight(std::string_view text, std::size_t width) {
  std::string out(text);
  if (out.size() < width) out.append(width - out.size(), ' ');
  return out;
}

// A stored field as shown: control bytes (a damaged record) become '.'.
std::string Shown(std::string_view field) {
  std::string out(field);
  // The unsigned cast keeps bytes from 0x80 up, which are letters in code page 437, from counting
  // as negative and turning into dots.
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20) c = '.';
  return out;
}

}  // namespace

std::string WorkDatabaseTable(std::string_view fileBytes) {
  const std::size_t records = fileBytes.size() / kWorkRecordSize;
  std::string out =
      "     #  File name     Count  Last download  First time  Disk date  Mark\n";
  for (std::size_t n = 0; n < records; ++n) {
    WorkRecord record;
    std::memcpy(record.bytes.data(), fileBytes.data() + n * kWorkRecordSize, kWorkRecordSize);
    std::string mark;  // the byte in hex when it is neither 0 nor the mark
    if (record.DbMark() == kDbMark) {
      mark = "*";
    } else if (record.DbMark() != 0) {
      // High half first, then low: 0x41 gives "(41)".
      mark = {'(', "0123456789ABCDEF"[record.DbMark() >> 4], "0123456789ABCDEF"[record.DbMark() & 15], ')'};
    }
    out += support::RightAligned(static_cast<long long>(n + 1), 6) + "  " +
           PadRight(Shown(record.FileName()), 12) + support::RightAligned(record.Count(), 7) +
           "  " + PadRight(Shown(record.DlDate()), 13) + "  " +
           PadRight(Shown(record.DlTime()), 10) + "  " + PadRight(Shown(record.DiskDate()), 9) +
           "  " + mark;
    while (!out.empty() && out.back() == ' ') out.pop_back();
    // The blanks were stripped first, so a line without a mark ends at its last visible field.
    out += '\n';
  }
  out += std::to_string(records) + (records == 1 ? " record" : " records");
  if (std::size_t rest = fileBytes.size() % kWorkRecordSize; rest != 0)
    out += ", and " + std::to_string(rest) + " bytes at the end that make no whole record";
  out += '\n';
  return out;
}

}  // namespace merix::run
