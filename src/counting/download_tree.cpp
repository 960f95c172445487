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
    ++index_;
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

namespace {

// A name of at most 12 bytes read as two big-endian numbers (bytes 0-7;
// bytes 8-11 and the length), with zeros past its end, compares as
// CompareNames compares the names: a shorter name that agrees up to its
// end comes first by the zeros or else by the length. One sort of the
// numbers gives the order, with no name compared byte by byte.
struct NameNumbers {
  std::uint64_t head;
  std::uint64_t tail;
  std::uint32_t at;  // what is sorted: a slot, or a node's place
  bool operator<(const NameNumbers& other) const {
    return head != other.head ? head < other.head : tail < other.tail;
  }
};

NameNumbers NumbersOf(std::string_view name, std::uint32_t at) {
  unsigned char bytes[12] = {};
  std::memcpy(bytes, name.data(), name.size());
  std::uint64_t head = 0, tail = 0;
  for (int i = 0; i < 8; ++i) head = head << 8 | bytes[i];
  for (int i = 8; i < 12; ++i) tail = tail << 8 | bytes[i];
  return {head, tail << 8 | name.size(), at};
}

}  // namespace

void DownloadTree::SortNames() {
  static_assert(decltype(DownloadNode::fileName)::kCapacity <= 12, "a name fits two numbers");
  try {
    std::vector<NameNumbers> numbers;
    numbers.reserve(indexedDiskEntries_);
    for (std::size_t i = 0; i < keys_.size(); ++i) {
      const KeyWords& key = keys_[i];
      if (key.high == kFree) continue;
      char bytes[12];
      numbers.push_back(NumbersOf(NameOfKey(key.low, key.high, bytes), static_cast<std::uint32_t>(i)));
    }
    std::sort(numbers.begin(), numbers.end());
    std::vector<std::uint32_t> sorted;
    sorted.reserve(numbers.size());
    for (const NameNumbers& n : numbers) sorted.push_back(n.at);
    sortedSlots_ = std::move(sorted);
    sortedIndex_ = index_;
  } catch (const std::bad_alloc&) {
    // InOrder sorts the nodes themselves.
  }
}

const std::vector<const DownloadNode*>& DownloadTree::InOrder() const {
  if (orderNodes_ == nodeCount_) return order_;
  order_.clear();
  order_.reserve(nodeCount_);
  if (sortedIndex_ == index_) {
    // The names on disk are in order already: the counted ones, as they come.
    for (const std::uint32_t slot : sortedSlots_) {
      if (IsCounted(slot)) order_.push_back(&slots_[slot].node);
    }
  } else {
    std::vector<NameNumbers> numbers;
    numbers.reserve(nodeCount_);
    for (std::size_t i = 0; i < slots_.size(); ++i) {
      const Slot& slot = slots_[i];
      if (slot.high == kFree || slot.node.fileName.empty()) continue;
      numbers.push_back(NumbersOf(slot.node.fileName.view(), static_cast<std::uint32_t>(i)));
    }
    std::sort(numbers.begin(), numbers.end());
    for (const NameNumbers& n : numbers) order_.push_back(&slots_[n.at].node);
  }
  orderNodes_ = nodeCount_;
  return order_;
}

}  // namespace merix::counting
