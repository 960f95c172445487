#include "counting/download_tree.h"

#include <algorithm>
#include <new>

#include "console/screen_ops.h"
#include "run/end_run.h"
#include "run/run_context.h"
#include "run/work_database.h"

namespace merix::counting {

const DownloadNode* DownloadTree::Find(std::string_view name) const {
  auto it = nodes_.find(name);
  return it == nodes_.end() ? nullptr : &it->second;
}

void DownloadTree::Insert(RunContext& ctx, const LogEntry& entry) {
  std::string_view name = entry.fileName.view();
  auto it = nodes_.find(name);
  if (it != nodes_.end()) {
    DownloadNode& node = it->second;
    node.dlDate = entry.dlDate;
    unsigned sum = unsigned{node.count} + entry.downloadIncrement;
    node.count = static_cast<std::uint16_t>(sum > kMaxCount ? kMaxCount : sum);
    return;
  }

  // A name not yet counted: the memory floor comes before the disk list.
  lastFreeMemory_ = ctx.system.FreeMemoryBytes();
  if (lastFreeMemory_ < kMemoryFloor) OutOfMemory(ctx, entry);

  const DiskFileEntry* onDisk = ctx.diskFiles.FindFirst(name);
  if (onDisk == nullptr) return;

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

  try {
    DownloadNode node;
    node.dlDate = entry.dlDate;
    node.dlTime = entry.dlTime;
    node.fileName = entry.fileName;
    node.count = entry.downloadIncrement > kMaxCount ? kMaxCount : entry.downloadIncrement;
    node.diskDate = onDisk->diskDate;
    nodes_.emplace(std::string(name), node);
  } catch (const std::bad_alloc&) {
    OutOfMemory(ctx, entry);
  }
}

void DownloadTree::OutOfMemory(RunContext& ctx, const LogEntry& entry) {
  console::ConsoleKit& kit = ctx.console;
  kit.Out("\r\n");
  kit.Out("\aNeed more memory to process your DOWNLOAD.TXT file!\r\n");
  std::string at = "At: ";
  at += entry.fileName.view();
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
  for (const auto& [name, node] : nodes_) order.push_back(&node);
  std::sort(order.begin(), order.end(), [](const DownloadNode* a, const DownloadNode* b) {
    return CompareNames(a->fileName.view(), b->fileName.view()) < 0;
  });
  return order;
}

}  // namespace merix::counting
