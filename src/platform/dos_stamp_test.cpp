/*
 * Checks the packing and unpacking of the DOS words in both directions. Each table row holds the
 * fields and the words they must give, so encoding and decoding are tested apart and a mistake
 * shared by both cannot cancel out. The ordinary date is 13 * 512 + 5 * 32 + 16 = 6832.
 */
#include "platform/dos_stamp.h"

#include <gtest/gtest.h>

namespace merix::platform {
namespace {

TEST(DosStamp, WordsPackedAndUnpacked) {
  struct Case {
    const char* label;
    int year, month, day, hour, minute, second;
    std::uint16_t date, time;
  } const cases[] = {
      {"first day DOS knows", 1980, 1, 1, 0, 0, 0, 0x0021, 0x0000},
      {"an ordinary stamp", 1993, 5, 16, 10, 15, 30, 6832, 20975},
      {"last second DOS can hold", 2107, 12, 31, 23, 59, 58, 0xFF9F, 0xBF7D},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    DosStamp stamp = EncodeStamp(c.year, c.month, c.day, c.hour, c.minute, c.second);
    EXPECT_EQ(stamp.date, c.date);
    EXPECT_EQ(stamp.time, c.time);
    StampFields f = DecodeStamp(DosStamp{c.date, c.time});
    EXPECT_EQ(f.year, c.year);
    EXPECT_EQ(f.month, c.month);
    EXPECT_EQ(f.day, c.day);
    EXPECT_EQ(f.hour, c.hour);
    EXPECT_EQ(f.minute, c.minute);
    EXPECT_EQ(f.second, c.second);
  }
}

TEST(DosStamp, OddSecondStoredAsTheEvenOneBelow) {
  // The time is 10 * 2048 + 15 * 32 + 31 / 2 = 20975.
  EXPECT_EQ(EncodeStamp(1993, 5, 16, 10, 15, 31).time, 20975);
  EXPECT_EQ(DecodeStamp(EncodeStamp(1993, 5, 16, 10, 15, 31)).second, 30);
}

}  // namespace
}  // namespace merix::platform
