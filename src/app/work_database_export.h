// The work database as data for other programs (--show-db --format=json or
// csv): one entry per 43-byte record in file order, with
//   name       the file name, code page 437 turned into UTF-8
//   count      the download count
//   date       the date of the last download, as stored (MM-DD-YYYY)
//   time       the time stored beside it (HH:MM)
//   disk_date  the file's date on disk, as stored (YY/MM/DD)
//   marked     whether /DB found the record in a DIR file
// JSON: an array of objects with these keys in this order, written by
// nlohmann::json (no hand-made escaping). CSV (RFC 4180): a header line of
// the keys, then one line per record, every line ended by CR LF, a field in
// double quotes (quotes doubled) when it holds a comma, a quote, CR or LF.
// Bytes that make no whole record are left out of both.
#pragma once

#include <string>
#include <string_view>

namespace merix::app {

std::string WorkDatabaseJson(std::string_view fileBytes);
std::string WorkDatabaseCsv(std::string_view fileBytes);

}  // namespace merix::app
