// The download tree: one node per distinct file name of the download log
// that exists in a download directory, with its download count and dates.
// Read afterwards in name order by the work database writer and the HOT
// FILES bulletin.
//
// One flat table, sized from the disk list when the first line is counted,
// holds a slot for every distinct name on disk: the name as two words, its
// disk date, and its node once the log has named it. A slot is one cache
// line, so a log line costs one lookup touching one line, whether its name
// is counted already, on disk and new, or not on disk at all, and the cost
// does not depend on the order in which names first appear; the name order
// is made by one sort before a walk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "counting/log_line.h"
#include "support/counted_string.h"
#include "support/name_index.h"

namespace merix::run {
class DiskFileList;
}

namespace merix::counting {

// The count stays at this value once reached.
inline constexpr std::uint16_t kMaxCount = 65535;

struct DownloadNode {
  support::CountedString<16> dlDate;   // date of the last log line naming the file
  support::CountedString<5> dlTime;    // time of the first log line naming the file
  support::CountedString<12> fileName;
  std::uint16_t count = 0;    // download lines, saturating at kMaxCount
  support::CountedString<8> diskDate;  // YY/MM/DD of the first disk-list match
};

class DownloadTree {
 public:
  static constexpr std::uint32_t kNoSlot = ~std::uint32_t{0};

  // The tree holds and counts; the log phase (download_log.h) reads the
  // lines, draws and ends the run. It counts in parts, looking names up
  // apart from counting them (on other threads, a chunk of the log at a
  // time): TryPrepare before the first line (and again when the disk list
  // has grown); SlotOf from any thread while nothing else changes the
  // tree; then, in log order, AddFirst at the first line of each name on
  // disk. The downloads and last dates of all lines are summed apart and
  // put in with SetTotals.
  //
  // The table of the names on disk, (re)made when the disk list has grown;
  // false when there is no memory for it.
  bool TryPrepare(const run::DiskFileList& disk);
  // The name's slot, kNoSlot when it is not on disk.
  std::uint32_t SlotOf(const support::NameIndex::Key& key) const { return SlotOf(key, Home(key)); }
  // Where a lookup of the key starts, to ask for its memory (Prefetch)
  // ahead of the lookup that starts there.
  std::size_t Home(const support::NameIndex::Key& key) const { return HomeOf(key, keys_.size()); }
  void Prefetch(std::size_t home) const {
    if (home < keys_.size()) __builtin_prefetch(&keys_[home]);
  }
  std::uint32_t SlotOf(const support::NameIndex::Key& key, std::size_t home) const {
    if (!key.valid || keys_.empty()) return kNoSlot;
    const std::size_t n = keys_.size();
    for (std::size_t i = home;;) {
      const KeyWords& words = keys_[i];
      if (words.high == kFree) return kNoSlot;
      if (words.low == key.low && words.high == key.high) return static_cast<std::uint32_t>(i);
      if (++i == n) i = 0;
    }
  }
  std::size_t SlotCount() const { return keys_.size(); }
  bool IsCounted(std::uint32_t slot) const { return !slots_[slot].node.fileName.empty(); }
  // The totals of a counted name's lines: the last one's date, their
  // download lines (the count saturates at kMaxCount).
  void SetTotals(std::uint32_t slot, std::string_view lastDate, std::uint64_t downloads);
  // The name's first line: a node with its date and time.
  void AddFirst(std::uint32_t slot, std::string_view date, std::string_view time,
                std::uint64_t downloads);

  std::size_t size() const { return nodeCount_; }
  bool empty() const { return nodeCount_ == 0; }
  const DownloadNode* Find(std::string_view name) const;

  // The nodes in ascending name order.
  // (Sorted once for the nodes there are; again only after more are made.)
  const std::vector<const DownloadNode*>& InOrder() const;
  // Puts the names on disk in name order, so that InOrder only picks the
  // counted ones out of them. It reads only the names: it may run on
  // another thread while the log is counted (AddFirst), but not with
  // TryPrepare or InOrder. (Without the memory for it, InOrder sorts.)
  void SortNames();

 private:
  // A name on disk; its node counts once fileName is set (never empty for a
  // name on disk).
  struct alignas(64) Slot {
    std::uint64_t low = 0;
    std::uint64_t high = kFree;
    DownloadNode node;
  };
  static constexpr std::uint64_t kFree = ~std::uint64_t{0};  // no key has it
  static_assert(sizeof(Slot) == 64, "a slot is one cache line");

  // The keys alone, in the slots' order: what a lookup reads, apart from
  // the nodes the counting writes.
  struct KeyWords {
    std::uint64_t low = 0;
    std::uint64_t high = kFree;
  };

  // The slot a key starts its probe at: the hash scaled to the table size.
  static std::size_t HomeOf(const support::NameIndex::Key& key, std::size_t slots) {
    std::uint64_t h = key.low * 0x9E3779B97F4A7C15ULL ^ (key.high + 0x632BE59BD9B4E019ULL) * 0xC2B2AE3D27D4EB4FULL;
    h ^= h >> 29;
    return static_cast<std::size_t>(((h >> 32) * slots) >> 32);  // tables stay below 2^32 slots
  }

  // (Re)builds the table; false when there is no memory for it.
  bool Index(const run::DiskFileList& disk);
  std::size_t Place(const support::NameIndex::Key& key);  // the key's slot, taken if free

  std::vector<Slot> slots_;
  std::vector<KeyWords> keys_;
  std::size_t indexedDiskEntries_ = 0;
  std::uint64_t index_ = 0;  // how many times the table was made
  // The slots in name order (SortNames), for the table made index_ times.
  std::vector<std::uint32_t> sortedSlots_;
  std::uint64_t sortedIndex_ = ~std::uint64_t{0};
  std::size_t nodeCount_ = 0;
  // InOrder's last answer, for orderNodes_ nodes (kNoOrder: none kept).
  static constexpr std::size_t kNoOrder = ~std::size_t{0};
  mutable std::vector<const DownloadNode*> order_;
  mutable std::size_t orderNodes_ = kNoOrder;
};

}  // namespace merix::counting
