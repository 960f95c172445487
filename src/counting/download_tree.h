// The download tree: one node per distinct file name of the download log
// that exists in a download directory, with its download count and dates.
// Read afterwards in name order by the work database writer and the HOT
// FILES bulletin.
//
// Lookup is by hash, so the cost of a line does not depend on the order in
// which names first appear; the name order is made by one sort before a walk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "counting/download_log.h"
#include "support/counted_string.h"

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
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  [[noreturn]] void OutOfMemory(RunContext& ctx, const LogEntry& entry);

  std::unordered_map<std::string, DownloadNode, NameHash, std::equal_to<>> nodes_;
  std::uint64_t lastFreeMemory_ = 0;
};

}  // namespace merix::counting
