// The writer of the work database (see run/work_database.h for the file and
// its reading).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "run/work_record.h"

namespace merix::run {
struct RunContext;
struct RunMode;
struct RunSettings;
}

namespace merix::counting {

// The text the list on the screen shows for a record after its number: the
// name padded to 13 columns, the record's annotation line (run/annotation_
// line.h) without the blanks that place its bar in a DIR listing, and CR LF.
class ListText {
 public:
  explicit ListText(const run::RunSettings& settings);
  // Valid until the next call.
  std::string_view Of(const run::WorkRecord& record);

 private:
  static constexpr std::size_t kNameWidth = 13;
  const run::RunSettings& settings_;
  std::size_t room_ = 0;  // what the annotation line holds after its blanks
  std::string line_;
};

class DownloadTree;

// Writes the qualifying nodes of the tree, in name order, as the new work
// database: recreate mode takes every node whose count reaches MIN_DLCOUNT,
// update mode only those also downloaded on or after the last-run day. The
// records go to a file beside the old one (path + ".$$$"), which takes the
// old file's place whole once complete, also when it holds no record.
// Counts each record in filesWritten (also those of a write that fails
// later) and lists it on the screen, numbered by that count.
void WriteWorkDatabase(run::RunContext& ctx, const DownloadTree& tree, const run::RunMode& mode,
                       std::uint32_t& filesWritten);

}  // namespace merix::counting
