/*
 * Checks the table's exact text, columns and line ends included, against records built in memory,
 * first well-formed ones and then damaged or absent ones.
 */
#include "run/work_database_table.h"

#include <gtest/gtest.h>

#include <string>

#include "run/work_record.h"

namespace merix::run {
namespace {

// Returns the record's raw bytes, so that joining several results gives the contents of a file.
std::string Record(std::string_view name, std::uint16_t count, std::uint8_t mark) {
  WorkRecord r;
  r.SetFileName(name);
  r.SetCount(count);
  r.SetDlDate("12-28-1992");
  r.SetDlTime("10:05");
  r.SetDiskDate("92/12/01");
  r.SetDbMark(mark);
  return std::string(reinterpret_cast<const char*>(r.bytes.data()), r.bytes.size());
}

// Written out again here, so that a change to the table's heading fails the tests.
constexpr const char* kHeading =
    "     #  File name     Count  Last download  First time  Disk date  Mark\n";

// The three records cover the three forms of the mark column: blank for 0, a star for kDbMark and
// hex for another value. The count 65535 is the largest 16 bits hold.
TEST(WorkDatabaseTable, OneLinePerRecordInFileOrder) {
  const std::string bytes = Record("DOOMSW.ZIP", 31, 0) + Record("A\x81.ZIP", 65535, kDbMark) +
                            Record("ODD.ZIP", 1, 0x41);
  EXPECT_EQ(WorkDatabaseTable(bytes),
            std::string(kHeading) +
                "     1  DOOMSW.ZIP       31  12-28-1992     10:05       92/12/01\n"
                "     2  A\x81.ZIP        65535  12-28-1992     10:05       92/12/01   *\n"
                "     3  ODD.ZIP           1  12-28-1992     10:05       92/12/01   (41)\n"
                "3 records\n");
}

TEST(WorkDatabaseTable, DamagedFilesAreShownAsTheyAre) {
  std::string overlong = Record("X", 2, 0);
  overlong[0] = static_cast<char>(200);  // past the field: the whole field, its zeros as dots
  overlong[1 + 1] = '\x07';              // a control byte in the name
  // After the X come the 0x07 and ten zero bytes, which makes eleven dots and fills the 12
  // columns. One record also tests the singular.
  EXPECT_EQ(WorkDatabaseTable(overlong + "tail"),
            std::string(kHeading) +
                "     1  X...........      2  12-28-1992     10:05       92/12/01\n"
                "1 record, and 4 bytes at the end that make no whole record\n")
      << "overlong field";
  EXPECT_EQ(WorkDatabaseTable(""), std::string(kHeading) + "0 records\n");
}

}  // namespace
}  // namespace merix::run
