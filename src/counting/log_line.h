// One line of the download log and its fields, e.g.
//   (D),MARY JONES,12-01-1992,10:00,PKZ204G.EXE,Z,0,2400
// Fields are separated by commas, a run of commas counting as one. The
// first field's second character is D for a download; the date, time and
// file name are the third, fourth and fifth fields.
#pragma once

#include <cstdint>
#include <string_view>

namespace merix::counting {

// The values the count takes from a line, as views into it, each cut to
// its field's width (16, 5 and 12).
struct LogFields {
  std::string_view dlDate;
  std::string_view dlTime;
  std::string_view fileName;
  std::uint16_t downloadIncrement = 0;
};

// Splits one line (at most 80 characters are looked at).
LogFields SplitLogLine(std::string_view line);
// Keeps field number `field` (from 1) of a line if the count looks at it:
// the transfer type (1), the date (3), the time (4) and the file name (5),
// each cut to the width its record holds.
// (Inline: the splitters call it for every field of every line.)
inline void StoreLogField(LogFields& fields, int field, std::string_view text) {
  switch (field) {
    case 1:
      fields.downloadIncrement = text.size() >= 2 && text[1] == 'D' ? 1 : 0;
      break;
    case 3:
      fields.dlDate = text.substr(0, 16);
      break;
    case 4:
      fields.dlTime = text.substr(0, 5);
      break;
    case 5:
      fields.fileName = text.substr(0, 12);
      break;
    default:
      break;
  }
}

}  // namespace merix::counting
