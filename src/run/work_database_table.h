// The work database as a table a person can read: one line per 43-byte
// record in file order, with its number, file name, download count, date of
// the last download, time of the first one, the file's date on disk and the
// mark set under /DB. Bytes that make no whole record are reported after the
// table. The text is code page 437, as the names are.
#pragma once

#include <string>
#include <string_view>

namespace merix::run {

std::string WorkDatabaseTable(std::string_view fileBytes);

}  // namespace merix::run
