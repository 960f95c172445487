// The download tree: one node per distinct file name of the download log
// that exists in a download directory, with its download count and dates.
// Read afterwards in name order by the work database writer and the HOT
// FILES bulletin.
//
// One flat table, sized from the disk list, holds every distinct name on
// disk: a name's entry leads to its node once it has one, else to its disk
// entry. A log line costs one lookup in it, whether its name is counted
// already, on disk and new, or not on disk at all, and the cost does not
// depend on the order in which names first appear; the name order is made
// by one sort before a walk. The nodes are allocated once, for every name
// on disk, when the first line is counted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "counting/download_log.h"
#include "support/counted_string.h"
#include "support/name_index.h"

namespace merix {
struct RunContext;
}

namespace merix::counting {

// Below this many free bytes no new name is taken on.
inline constexpr std::uint64_t kMemoryFloor = 500;
// The count stays at this value once reached.
inline constexpr std::uint16_t kMaxCount = 65535;

struct DownloadNode {
  CountedString<16> dlDate;   // date of the last log line naming the file
  CountedString<5> dlTime;    // time of the first log line naming the file
  CountedString<12> fileName;
  std::uint16_t count = 0;    // download lines, saturating at kMaxCount
  CountedString<8> diskDate;  // YY/MM/DD of the first disk-list match
};

class DownloadTree {
 public:
  // Counts one log line (InsertDownload). May end the run with exit 89.
  void Insert(RunContext& ctx, const LogFields& line);
  void Insert(RunContext& ctx, const LogEntry& entry);

  std::size_t size() const { return nodes_.size(); }
  bool empty() const { return nodes_.empty(); }
  const DownloadNode* Find(std::string_view name) const;

  // The nodes in ascending name order.
  std::vector<const DownloadNode*> InOrder() const;

  // The free memory measured most recently (before the last name check).
  std::uint64_t LastFreeMemory() const { return lastFreeMemory_; }
  void SetLastFreeMemory(std::uint64_t bytes) { lastFreeMemory_ = bytes; }

 private:
  // An index value with this bit is a node's number, without it a disk
  // entry's (counted from the head of the disk list).
  static constexpr std::uint32_t kNodeBit = 0x80000000u;

  // (Re)builds the index when the disk list has grown since.
  void Index(RunContext& ctx, std::string_view name);
  void AddNode(RunContext& ctx, const LogFields& line, std::uint32_t diskEntry);
  [[noreturn]] void OutOfMemory(RunContext& ctx, std::string_view name);

  NameIndex index_;
  std::size_t indexedDiskEntries_ = 0;
  std::vector<DownloadNode> nodes_;
  std::uint64_t lastFreeMemory_ = 0;
};

}  // namespace merix::counting
