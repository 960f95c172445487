#include "counting/download_tree.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "run/run_context.h"

namespace merix::counting {

namespace {

// The name a key packs (NameIndex::KeyOf), into bytes.
std::string_view NameOfKey(std::uint64_t low, std::uint64_t high, char (&bytes)[12]) {
  const auto tail = static_cast<std::uint32_t>(high);
  std::memcpy(bytes, &low, 8);
  std::memcpy(bytes + 8, &tail, 4);
  return std::string_view(bytes, static_cast<std::size_t>(high >> 32));
}

}  // namespace

const DownloadNode* DownloadTree::Find(std::string_view name) const {
  const std::uint32_t slot = SlotOf(support::NameIndex::KeyOf(name));
  return slot == kNoSlot || !IsCounted(slot) ? nullptr : &slots_[slot].node;
}

bool DownloadTree::TryPrepare(const run::DiskFileList& disk) {
  return disk.size() == indexedDiskEntries_ || Index(disk);
}

void DownloadTree::SetTotals(std::uint32_t slot, std::string_view lastDate,
                             std::uint64_t downloads) {
  DownloadNode& node = slots_[slot].node;
  node.dlDate = lastDate;
  node.count = static_cast<std::uint16_t>(downloads > kMaxCount ? kMaxCount : downloads);
}

bool DownloadTree::Index(const run::DiskFileList& disk) {
  try {
    // Room for 1.6 times the names: short probes, also for names not there.
    const std::size_t size = disk.size() + disk.size() * 3 / 5 + 8;
    std::vector<Slot> table(size);
    std::vector<KeyWords> keys(size);
    std::swap(table, slots_);
    std::swap(keys, keys_);
    // In the order found, so that the entry nearest the head (the last
    // found) gives a name its date; then the nodes made before, as they were.
    for (std::size_t i = 0; i < disk.size(); ++i) {
      const run::DiskFileEntry& entry = disk.InOrderFound(i);
      slots_[Place(support::NameIndex::KeyOf(entry.fileName.view()))].node.diskDate =
          entry.diskDate;
    }
    for (const Slot& old : table) {
      if (old.high == kFree || old.node.fileName.empty()) continue;
      support::NameIndex::Key key;
      key.low = old.low;
      key.high = old.high;
      key.valid = true;
      slots_[Place(key)].node = old.node;
    }
    indexedDiskEntries_ = disk.size();
    orderNodes_ = kNoOrder;  // the nodes have moved
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

std::size_t DownloadTree::Place(const support::NameIndex::Key& key) {
  const std::size_t n = slots_.size();
  for (std::size_t i = HomeOf(key, n);;) {
    Slot& slot = slots_[i];
    if (slot.high == kFree) {
      slot.low = key.low;
      slot.high = key.high;
      keys_[i].low = key.low;
      keys_[i].high = key.high;
      return i;
    }
    if (slot.low == key.low && slot.high == key.high) return i;
    if (++i == n) i = 0;
  }
}

void DownloadTree::AddFirst(std::uint32_t slot, std::string_view date, std::string_view time,
                            std::uint64_t downloads) {
  // The slot was made for the name on disk; its date is there already, and
  // its key holds the name as spelled.
  Slot& s = slots_[slot];
  DownloadNode& node = s.node;
  node.dlDate = date;
  node.dlTime = time;
  char name[12];
  node.fileName = NameOfKey(s.low, s.high, name);
  node.count = static_cast<std::uint16_t>(downloads > kMaxCount ? kMaxCount : downloads);
  ++nodeCount_;
}

const std::vector<const DownloadNode*>& DownloadTree::InOrder() const {
  if (orderNodes_ == nodeCount_) return order_;
  // A name of at most 12 bytes read as two big-endian numbers (bytes 0-7;
  // bytes 8-11 and the length), with zeros past its end, compares as
  // CompareNames compares the names: a shorter name that agrees up to its
  // end comes first by the zeros or else by the length. One sort of the
  // numbers gives the order, with no name compared byte by byte.
  static_assert(decltype(DownloadNode::fileName)::kCapacity <= 12, "a name fits two numbers");
  struct Keyed {
    std::uint64_t head;
    std::uint64_t tail;
    const DownloadNode* node;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(nodeCount_);
  for (const Slot& slot : slots_) {
    if (slot.high == kFree || slot.node.fileName.empty()) continue;
    const std::string_view name = slot.node.fileName.view();
    unsigned char bytes[12] = {};
    std::memcpy(bytes, name.data(), name.size());
    std::uint64_t head = 0, tail = 0;
    for (int i = 0; i < 8; ++i) head = head << 8 | bytes[i];
    for (int i = 8; i < 12; ++i) tail = tail << 8 | bytes[i];
    keyed.push_back({head, tail << 8 | name.size(), &slot.node});
  }
  std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    return a.head != b.head ? a.head < b.head : a.tail < b.tail;
  });
  order_.clear();
  order_.reserve(keyed.size());
  for (const Keyed& k : keyed) order_.push_back(k.node);
  orderNodes_ = nodeCount_;
  return order_;
}

}  // namespace merix::counting
