// WorkRecord: one record of the work database file, 43 bytes, no header;
// record n starts at byte 43 * n; numbers little-endian; a CountedString(N)
// is a length byte and N character bytes, the bytes past the length 0.
//
//   offset width field     content
//        0    13 fileName  CountedString(12), the sort key
//       13     2 count     unsigned 16-bit download count
//       15    11 dlDate    CountedString(10), date of the last log line
//       26     7 dlTime    CountedString(6), time of the first log line (<= 5 used)
//       33     9 diskDate  CountedString(8), YY/MM/DD of the file on disk
//       42     1 dbMark    0, or 0x2A once found in a DIR file under /DB
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace merix::run {

inline constexpr std::size_t kWorkRecordSize = 43;
inline constexpr std::uint8_t kDbMark = 0x2A;

struct WorkRecord {
  std::array<std::uint8_t, kWorkRecordSize> bytes{};

  void Clear() { bytes.fill(0); }

  std::string_view FileName() const { return Field(0, 12); }
  std::uint16_t Count() const {
    return static_cast<std::uint16_t>(bytes[13] | (bytes[14] << 8));
  }
  std::string_view DlDate() const { return Field(15, 10); }
  std::string_view DlTime() const { return Field(26, 6); }
  std::string_view DiskDate() const { return Field(33, 8); }
  std::uint8_t DbMark() const { return bytes[42]; }

  void SetFileName(std::string_view v) { SetField(0, 12, v); }
  void SetCount(std::uint16_t v) {
    bytes[13] = static_cast<std::uint8_t>(v & 0xFF);
    bytes[14] = static_cast<std::uint8_t>(v >> 8);
  }
  void SetDlDate(std::string_view v) { SetField(15, 10, v); }
  void SetDlTime(std::string_view v) { SetField(26, 6, v); }
  void SetDiskDate(std::string_view v) { SetField(33, 8, v); }
  void SetDbMark(std::uint8_t v) { bytes[42] = v; }

 private:
  std::string_view Field(std::size_t offset, std::size_t capacity) const {
    std::size_t n = bytes[offset];
    if (n > capacity) n = capacity;
    return std::string_view(reinterpret_cast<const char*>(bytes.data() + offset + 1), n);
  }
  void SetField(std::size_t offset, std::size_t capacity, std::string_view v) {
    std::size_t n = v.size() < capacity ? v.size() : capacity;
    bytes[offset] = static_cast<std::uint8_t>(n);
    if (n != 0) std::memcpy(bytes.data() + offset + 1, v.data(), n);
    std::memset(bytes.data() + offset + 1 + n, 0, capacity - n);
  }
};

}  // namespace merix::run
