// NameIndex: file names of at most 12 bytes mapped to a 32-bit value, in
// one flat open-addressing table. A key is the name's bytes and its length
// packed into two 64-bit words, so a lookup builds no string, allocates
// nothing and compares two words per probe. The table doubles before it is
// half full; names longer than 12 bytes are never found and never stored.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace merix::support {

class NameIndex {
 public:
  static constexpr std::uint32_t kAbsent = ~std::uint32_t{0};
  static constexpr std::size_t kMaxName = 12;

  // The packed form of a name; valid is false for one longer than 12.
  struct Key {
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    bool valid = false;
  };

  static Key KeyOf(std::string_view name) {
    Key key;
    if (name.size() > kMaxName) return key;
    char bytes[16] = {};
    if (!name.empty()) std::memcpy(bytes, name.data(), name.size());
    std::uint32_t tail = 0;
    std::memcpy(&key.low, bytes, 8);
    std::memcpy(&tail, bytes + 8, 4);
    key.high = tail | (std::uint64_t{name.size()} << 32);
    key.valid = true;
    return key;
  }

  // KeyOf for a name of at most 12 bytes that has 12 bytes readable from
  // its start (what follows it is masked off): two loads, no copy.
  static Key KeyOfReadable(const char* name, std::size_t size) {
    Key key;
    std::uint64_t low = 0;
    std::uint32_t tail = 0;
    std::memcpy(&low, name, 8);
    std::memcpy(&tail, name + 8, 4);
    const std::size_t past8 = size > 8 ? size - 8 : 0;
    key.low = size >= 8 ? low : low & ((std::uint64_t{1} << (size * 8)) - 1);
    tail = past8 >= 4 ? tail : tail & ((std::uint32_t{1} << (past8 * 8)) - 1);
    key.high = tail | (std::uint64_t{size} << 32);
    key.valid = true;
    return key;
  }

  // Room for this many names without growing.
  void Reserve(std::size_t names);

  std::size_t size() const { return size_; }

  // The value stored for the name, or kAbsent.
  std::uint32_t Find(const Key& key) const {
    if (!key.valid || slots_.empty()) return kAbsent;
    for (std::size_t i = Home(key);; i = (i + 1) & mask_) {
      const Slot& slot = slots_[i];
      if (slot.high == kEmpty) return kAbsent;
      if (slot.low == key.low && slot.high == key.high) return slot.value;
    }
  }
  std::uint32_t Find(std::string_view name) const { return Find(KeyOf(name)); }

  // Stores value for the name, replacing an earlier one; false (and nothing
  // stored) for a name longer than 12 bytes.
  bool Put(std::string_view name, std::uint32_t value);

 private:
  // No packed key has this high word: its length byte would be 255.
  static constexpr std::uint64_t kEmpty = ~std::uint64_t{0};

  struct Slot {
    std::uint64_t low = 0;
    std::uint64_t high = kEmpty;
    std::uint32_t value = kAbsent;
  };

  std::size_t Home(const Key& key) const {
    std::uint64_t h = key.low * 0x9E3779B97F4A7C15ULL ^ (key.high + 0x632BE59BD9B4E019ULL) * 0xC2B2AE3D27D4EB4FULL;
    h ^= h >> 32;
    return static_cast<std::size_t>(h) & mask_;
  }
  void Rehash(std::size_t capacity);
  void PutKey(const Key& key, std::uint32_t value);

  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  std::size_t size_ = 0;
};

}  // namespace merix::support
