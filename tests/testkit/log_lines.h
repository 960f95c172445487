// The download log one line at a time, for tests: a line's values as
// copies (LogEntry, ParseLogLine), and a counter that counts lines into a
// download tree one by one, through the same steps the log phase takes
// for the lines of a chunk.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/phase_screens.h"
#include "counting/download_tree.h"
#include "counting/log_line.h"
#include "run/run_context.h"
#include "support/counted_string.h"

namespace merix::testing {

// One download-log line's values.
struct LogEntry {
  support::CountedString<16> dlDate;
  support::CountedString<5> dlTime;
  support::CountedString<12> fileName;
  std::uint16_t downloadIncrement = 0;
};

// SplitLogLine into a LogEntry.
LogEntry ParseLogLine(std::string_view line);

// Counts lines one at a time: the table made before the first line (the
// run ends with 89 when there is no memory for it), a further line of a
// counted name added to its totals, and the first line of a name through
// counting::CountFirstLine (the memory floor, the node and its screen).
class LineCounter {
 public:
  // The memory shown on a progress display of its own, or on the one given.
  LineCounter(run::RunContext& ctx, counting::DownloadTree& tree);
  LineCounter(run::RunContext& ctx, counting::DownloadTree& tree, console::ProgressState& progress);
  LineCounter(const LineCounter&) = delete;
  LineCounter& operator=(const LineCounter&) = delete;
  void Count(const counting::LogFields& line);
  void Count(const LogEntry& entry);
  // The free memory measured most recently.
  std::uint64_t FreeMemory() const { return freeMemory_; }

 private:
  run::RunContext& ctx_;
  counting::DownloadTree& tree_;
  console::ProgressState ownProgress_;
  console::ProgressState& progress_;
  std::uint64_t freeMemory_;
};

}  // namespace merix::testing
