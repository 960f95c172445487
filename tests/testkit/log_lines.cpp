/*
 * Feeds single log lines into a download tree and keeps the free memory last measured. Text is
 * split into views, copied into a LogEntry, and turned back into views when that entry is counted,
 * so the entry must outlive the call.
 */
#include "testkit/log_lines.h"

#include "counting/download_log.h"
#include "support/name_index.h"

namespace merix::testing {

LogEntry ParseLogLine(std::string_view line) {
  const counting::LogFields fields = counting::SplitLogLine(line);
  LogEntry entry;
  entry.dlDate = fields.dlDate;
  entry.dlTime = fields.dlTime;
  entry.fileName = fields.fileName;
  entry.downloadIncrement = fields.downloadIncrement;
  return entry;
}

// Only a reference to ownProgress_ is passed on here, before that member is constructed; nothing
// may read it until then.
LineCounter::LineCounter(run::RunContext& ctx, counting::DownloadTree& tree)
    : LineCounter(ctx, tree, ownProgress_) {}

LineCounter::LineCounter(run::RunContext& ctx, counting::DownloadTree& tree,
                         console::ProgressState& progress)
    : ctx_(ctx), tree_(tree), progress_(progress), freeMemory_(ctx.system.FreeMemoryBytes()) {}

void LineCounter::Count(const counting::LogFields& line) {
  if (!tree_.TryPrepare(ctx_.diskFiles)) counting::EndOutOfMemory(ctx_, line.fileName, tree_);
  const std::uint32_t slot = tree_.SlotOf(support::NameIndex::KeyOf(line.fileName));
  if (slot != counting::DownloadTree::kNoSlot && tree_.IsCounted(slot)) {
    const counting::DownloadNode* node = tree_.Find(line.fileName);
    // The line's date replaces the stored one, and the sum is formed in 64 bits: a count of 5 and
    // an increment of 2 give 7. The free memory is not measured again on this path.
    tree_.SetTotals(slot, line.dlDate, std::uint64_t{node->count} + line.downloadIncrement);
    return;
  }
  freeMemory_ = counting::CountFirstLine(ctx_, progress_, tree_, slot, line, line.downloadIncrement);
}

void LineCounter::Count(const LogEntry& entry) {
  counting::LogFields line;
  line.dlDate = entry.dlDate.view();
  line.dlTime = entry.dlTime.view();
  line.fileName = entry.fileName.view();
  line.downloadIncrement = entry.downloadIncrement;
  Count(line);
}

}  // namespace merix::testing
