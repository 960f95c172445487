// Work-database records built byte by byte for tests, independently of
// WorkRecord: name, count, download date and time, disk date and the /DB
// mark at the offsets of the 43-byte record, each text cut to its field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace merix::testing {

inline std::string WorkRecordBytes(std::string_view name, unsigned count,
                                   std::string_view dlDate, std::string_view dlTime = "10:23",
                                   std::string_view diskDate = "91/01/04",
                                   unsigned char mark = 0) {
  std::string r(43, '\0');
  auto put = [&r](std::size_t offset, std::size_t width, std::string_view v) {
    std::size_t n = v.size() < width ? v.size() : width;
    r[offset] = static_cast<char>(n);
    r.replace(offset + 1, n, v.substr(0, n));
  };
  put(0, 12, name);
  r[13] = static_cast<char>(count & 0xFF);
  r[14] = static_cast<char>((count >> 8) & 0xFF);
  put(15, 10, dlDate);
  put(26, 6, dlTime);
  put(33, 8, diskDate);
  r[42] = static_cast<char>(mark);
  return r;
}

}  // namespace merix::testing
