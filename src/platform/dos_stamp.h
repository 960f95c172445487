// A file's date and time as DOS keeps them: two 16-bit words of local time,
// seconds in 2-second steps.
//   time = hour * 2048 + minute * 32 + second / 2
//   date = (year - 1980) * 512 + month * 32 + day
// The one place that packs and unpacks the words.
#pragma once

#include <cstdint>

namespace merix::platform {

struct DosStamp {
  std::uint16_t date = 0;
  std::uint16_t time = 0;
};

// The fields of a stamp as stored: second is even, and nothing is checked
// (a month of 0 or 13 comes back as it is).
struct StampFields {
  int year = 1980;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

inline StampFields DecodeStamp(DosStamp stamp) {
  StampFields f;
  f.year = 1980 + (stamp.date >> 9);
  f.month = (stamp.date >> 5) & 0x0F;
  f.day = stamp.date & 0x1F;
  f.hour = stamp.time >> 11;
  f.minute = (stamp.time >> 5) & 0x3F;
  f.second = (stamp.time & 0x1F) * 2;
  return f;
}

// The words of a date from 1980 to 2107 and a time of day; an odd second
// is stored as the even one below it.
inline DosStamp EncodeStamp(int year, int month, int day, int hour, int minute, int second) {
  DosStamp stamp;
  stamp.date = static_cast<std::uint16_t>((year - 1980) * 512 + month * 32 + day);
  stamp.time = static_cast<std::uint16_t>(hour * 2048 + minute * 32 + second / 2);
  return stamp;
}

}  // namespace merix::platform
