// The download-log phase: measures and reads the BBS download log into the
// download tree, writes the HOT FILES bulletin and the work database.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "console/phase_screens.h"
#include "support/counted_string.h"

namespace merix::run {
struct RunContext;
struct RunMode;
}
namespace merix::support {
class TextFile;
}

namespace merix::counting {

class DownloadTree;
struct LogFields;

// The average length of a log line: the log's size over it estimates the
// number of lines (recordEstimate).
inline constexpr double kBytesPerLogLine = 57.65;
// The rounded estimate when below 40, else that number divided by 40.
std::uint16_t ProgressScale(double recordEstimate);

// How the log is read: in chunks of about chunkBytes whole lines, parsed on
// worker threads (one for each processor the run may use, from two up, at
// most 32) once the log holds at least threadsFrom bytes, and counted in
// log order.
struct LogReading {
  std::size_t chunkBytes = std::size_t{256} << 10;
  std::uint64_t threadsFrom = std::uint64_t{4} << 20;
};

// The phase's own state, from its start to its end (also an end of the
// run): the estimate of the log's lines, the scale of its progress bar, the
// progress shown, and the records the new work database got.
struct LogPhaseState {
  double recordEstimate = 0;
  std::uint16_t progressScale = 0;
  console::ProgressState progress;
  std::uint32_t filesWritten = 0;
};

// Below this many free bytes no new name is taken on.
inline constexpr std::uint64_t kMemoryFloor = 500;
// Ends the run with 89: no memory for the name of this line (the message
// counts the files in the tree).
[[noreturn]] void EndOutOfMemory(run::RunContext& ctx, std::string_view name,
                                 const DownloadTree& tree);
// The phase's work at the first line of a name not counted yet: the free
// memory is measured (below kMemoryFloor the run ends with 89); a name on
// disk (slot not kNoSlot) gets its node, shown with that free memory on the
// progress display. Returns the free memory measured.
std::uint64_t CountFirstLine(run::RunContext& ctx, console::ProgressState& progress,
                             DownloadTree& tree, std::uint32_t slot, const LogFields& line,
                             std::uint64_t downloads);

// The phase's reading of the log into the tree, with its screen (the log
// stays open for the caller to close).
void ReadDownloadLog(run::RunContext& ctx, support::TextFile& log, DownloadTree& tree,
                     LogPhaseState& state, const LogReading& reading = {});

// The phase driver. Returns after a phase that wrote at least one record;
// every other outcome ends the run (EndRun). The state is the phase's own;
// the second form leaves it with the caller, to be looked at afterwards.
void ProcessDownloadLog(run::RunContext& ctx, const run::RunMode& mode);
void ProcessDownloadLog(run::RunContext& ctx, const run::RunMode& mode, LogPhaseState& state);

}  // namespace merix::counting
