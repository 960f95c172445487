/*
 * Fills and grows the table behind the inline lookups. Put makes room before PutKey probes, since
 * the probe loop ends only at a match or an empty slot. Capacities stay powers of two, so mask_
 * can wrap the index.
 */
#include "support/name_index.h"

#include <utility>

namespace merix::support {

void NameIndex::Reserve(std::size_t names) {
  std::size_t capacity = 16;
  while (capacity < names * 2) capacity *= 2;
  if (capacity > slots_.size()) Rehash(capacity);
}

bool NameIndex::Put(std::string_view name, std::uint32_t value) {
  const Key key = KeyOf(name);
  if (!key.valid) return false;
  const bool adds = Find(key) == kAbsent;
  // Only a new name can grow the table: with 16 slots the eighth fits (16 > 16 is false) and the
  // ninth doubles it to 32.
  if (adds && (size_ + 1) * 2 > slots_.size()) Rehash(slots_.empty() ? 16 : slots_.size() * 2);
  PutKey(key, value);
  return true;
}

void NameIndex::PutKey(const Key& key, std::uint32_t value) {
  for (std::size_t i = Home(key);; i = (i + 1) & mask_) {
    Slot& slot = slots_[i];
    if (slot.high == kEmpty) {
      slot.low = key.low;
      slot.high = key.high;
      slot.value = value;
      ++size_;
      return;
    }
    if (slot.low == key.low && slot.high == key.high) {
      slot.value = value;
      return;
    }
  }
}

void NameIndex::Rehash(std::size_t capacity) {
  std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(capacity));
  // Home uses the mask, so it must change before the keys go back in; PutKey counts them again
  // from zero.
  mask_ = capacity - 1;
  size_ = 0;
  for (const Slot& slot : old) {
    if (slot.high == kEmpty) continue;
    Key key;
    key.low = slot.low;
    key.high = slot.high;
    key.valid = true;
    PutKey(key, slot.value);
  }
}

}  // namespace merix::support
