#include "counting/download_tree.h"

#include <algorithm>
#include <new>

#include "console/screen_ops.h"
#include "run/end_run.h"
#include "run/run_context.h"
#include "run/work_database.h"

namespace merix::counting {

const DownloadNode* DownloadTree::Find(std::string_view name) const {
  const std::uint32_t found = index_.Find(name);
  if (found == NameIndex::kAbsent || (found & kNodeBit) == 0) return nullptr;
  return &nodes_[found & ~kNodeBit];
}

void DownloadTree::Insert(RunContext& ctx, const LogEntry& entry) {
  LogFields line;
  line.dlDate = entry.dlDate.view();
  line.dlTime = entry.dlTime.view();
  line.fileName = entry.fileName.view();
  line.downloadIncrement = entry.downloadIncrement;
  Insert(ctx, line);
}

void DownloadTree::Insert(RunContext& ctx, const LogFields& line) {
  if (ctx.diskFiles.size() != indexedDiskEntries_) Index(ctx, line.fileName);
  const std::uint32_t found = index_.Find(line.fileName);
  if (found != NameIndex::kAbsent && (found & kNodeBit) != 0) {
    DownloadNode& node = nodes_[found & ~kNodeBit];
    node.dlDate = line.dlDate;
    unsigned sum = unsigned{node.count} + line.downloadIncrement;
    node.count = static_cast<std::uint16_t>(sum > kMaxCount ? kMaxCount : sum);
    return;
  }

  // A name not yet counted: the memory floor comes before the disk list.
  lastFreeMemory_ = ctx.system.FreeMemoryBytes();
  if (lastFreeMemory_ < kMemoryFloor) OutOfMemory(ctx, line.fileName);
  if (found == NameIndex::kAbsent) return;  // not on disk
  AddNode(ctx, line, found);
}

void DownloadTree::Index(RunContext& ctx, std::string_view name) {
  const DiskFileList& disk = ctx.diskFiles;
  try {
    NameIndex index;
    index.Reserve(disk.size());
    // From the tail to the head, so that the entry nearest the head is the
    // one a name keeps.
    for (std::size_t i = disk.size(); i-- > 0;) {
      index.Put(disk.FromHead(i).fileName.view(), static_cast<std::uint32_t>(i));
    }
    for (std::size_t n = 0; n < nodes_.size(); ++n) {
      index.Put(nodes_[n].fileName.view(), static_cast<std::uint32_t>(n) | kNodeBit);
    }
    nodes_.reserve(index.size());
    index_ = std::move(index);
    indexedDiskEntries_ = disk.size();
  } catch (const std::bad_alloc&) {
    OutOfMemory(ctx, name);
  }
}

void DownloadTree::AddNode(RunContext& ctx, const LogFields& line, std::uint32_t diskEntry) {
  {
    console::ConsoleKit& kit = ctx.console;
    console::ScreenOnly guard(kit);
    kit.MoveCursor(2, 2);
    kit.SetForeground(console::kLightGreen);
    kit.Out("Memory Available: ");
    kit.SetForeground(console::kWhite);
    kit.Out(console::FormatThousands(static_cast<double>(lastFreeMemory_), 7, 0).view());
    kit.Out(" Bytes\r\n");
  }

  // Room for every name on disk was made when the index was built.
  DownloadNode& node = nodes_.emplace_back();
  node.dlDate = line.dlDate;
  node.dlTime = line.dlTime;
  node.fileName = line.fileName;
  node.count = line.downloadIncrement > kMaxCount ? kMaxCount : line.downloadIncrement;
  node.diskDate = ctx.diskFiles.FromHead(diskEntry).diskDate;
  index_.Put(line.fileName, static_cast<std::uint32_t>(nodes_.size() - 1) | kNodeBit);
}

void DownloadTree::OutOfMemory(RunContext& ctx, std::string_view name) {
  console::ConsoleKit& kit = ctx.console;
  kit.Out("\r\n");
  kit.Out("\aNeed more memory to process your DOWNLOAD.TXT file!\r\n");
  std::string at = "At: ";
  at += name;
  at += " in ";
  at += ctx.settings.downloadLogPath;
  at += " (";
  at += std::to_string(nodes_.size());
  at += " files counted)\r\n";
  kit.Out(at);
  kit.Out("\r\n");
  console::ShowCursor(kit);
  EndRun(ctx, exit_code::kOutOfMemory);
}

std::vector<const DownloadNode*> DownloadTree::InOrder() const {
  std::vector<const DownloadNode*> order;
  order.reserve(nodes_.size());
  for (const DownloadNode& node : nodes_) order.push_back(&node);
  std::sort(order.begin(), order.end(), [](const DownloadNode* a, const DownloadNode* b) {
    return CompareNames(a->fileName.view(), b->fileName.view()) < 0;
  });
  return order;
}

}  // namespace merix::counting
