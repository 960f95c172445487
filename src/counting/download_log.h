// The download-log phase: measures and reads the BBS download log into the
// download tree, writes the HOT FILES bulletin and the work database.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "support/counted_string.h"

namespace merix {
struct RunContext;
class TextFile;
}

namespace merix::counting {

// One download-log line's values.
struct LogEntry {
  CountedString<16> dlDate;
  CountedString<5> dlTime;
  CountedString<12> fileName;
  std::uint16_t downloadIncrement = 0;
};

// The same values as views into the line, each already cut to its field's
// width (16, 5 and 12): what the reading loop uses, copying nothing.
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
// The same into a LogEntry.
LogEntry ParseLogLine(std::string_view line);

// The average length of a log line: the log's size over it estimates the
// number of lines (recordEstimate).
inline constexpr double kBytesPerLogLine = 57.65;
// The rounded estimate when below 40, else that number divided by 40.
std::uint16_t ProgressScale(double recordEstimate);

class DownloadTree;

// How the log is read: in chunks of about chunkBytes whole lines, parsed on
// worker threads (one fewer than the processors, at most 7) once the log
// holds at least threadsFrom bytes, and counted in log order.
struct LogReading {
  std::size_t chunkBytes = std::size_t{256} << 10;
  std::uint64_t threadsFrom = std::uint64_t{4} << 20;
};

// The phase's reading of the log into the tree, with its screen (the log
// stays open for the caller to close).
void ReadDownloadLog(RunContext& ctx, TextFile& log, DownloadTree& tree,
                     const LogReading& reading = {});

// The phase driver. Returns after a phase that wrote at least one record;
// every other outcome ends the run (EndRun).
void ProcessDownloadLog(RunContext& ctx);

}  // namespace merix::counting
