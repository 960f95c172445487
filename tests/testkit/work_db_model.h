// A plain model of the work-database search for tests: the bisection of the
// file's bytes as the DIR phase has always done it, record by record, with
// no copy kept and no index. The search of WorkDatabase must find what this
// finds, on any file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "run/work_database.h"
#include "run/work_record.h"

namespace merix::testing {

// The stored name of record n, blanks trimmed from both ends.
inline std::string_view ModelProbe(std::string_view file, std::int64_t n) {
  const std::string_view record =
      file.substr(static_cast<std::size_t>(n) * run::kWorkRecordSize, 13);
  std::size_t length = static_cast<unsigned char>(record[0]);
  if (length > 12) length = 12;
  std::string_view name = record.substr(1, length);
  while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  return name;
}

// The number of the record a bisection finds for key, or -1.
inline std::int64_t ModelBisect(std::string_view file, std::string_view key) {
  const auto count = static_cast<std::int64_t>(file.size() / run::kWorkRecordSize);
  if (count <= 0) return -1;
  std::int64_t lower = 0;
  std::int64_t upper = count - 1;
  do {
    const std::int64_t middle = (lower + upper) / 2;
    const std::string_view probe = ModelProbe(file, middle);
    if (probe == key) return middle;
    if (run::CompareNames(key, probe) < 0) {
      upper = middle - 1;
    } else {
      lower = middle + 1;
    }
  } while (upper >= lower);
  return -1;
}

}  // namespace merix::testing
