#include "counting/log_chunk.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/dos_chars.h"
#include "support/line_reader.h"
#include "support/name_index.h"

namespace merix::counting {

namespace {

constexpr char kLf = '\n';
constexpr char kCr = '\r';
constexpr std::size_t kMaxLine = 80;

#if defined(__SSE2__)
// The fields of a line whose first five fields are separated by single
// commas in its first 64 bytes, from the bits of its commas there (bit i:
// byte i; none past the line): false for any other line.
bool SplitByFiveCommas(const char* from, std::uint64_t commas, LogFields& fields) {
  // Each step clears the lowest comma bit; the fifth comma is there when
  // the fourth step leaves a bit.
  const std::uint64_t r2 = commas & (commas - 1);
  const std::uint64_t r3 = r2 & (r2 - 1);
  const std::uint64_t r4 = r3 & (r3 - 1);
  const std::uint64_t r5 = r4 & (r4 - 1);
  const std::uint64_t five = commas ^ (r5 & (r5 - 1));
  // Not there, the line starting with a comma, or two commas in a row.
  if (r5 == 0 || (commas & 1) != 0 || (five & (five << 1)) != 0) return false;
  const int c1 = __builtin_ctzll(commas);
  const int c2 = __builtin_ctzll(r2);
  const int c3 = __builtin_ctzll(r3);
  const int c4 = __builtin_ctzll(r4);
  const int c5 = __builtin_ctzll(r5);
  const auto field = [from](int after, int before, int width) {
    const int size = before - after - 1;
    return std::string_view(from + after + 1, static_cast<std::size_t>(size < width ? size : width));
  };
  fields.downloadIncrement = c1 >= 2 && from[1] == 'D' ? 1 : 0;
  fields.dlDate = field(c2, c3, 16);
  fields.dlTime = field(c3, c4, 5);
  fields.fileName = field(c4, c5, 12);
  return true;
}

// The next line split straight from the chunk, 16 bytes at a time: the
// commas and the first control character of each block as bit masks. Only
// for a line that lies whole in the chunk with 16 bytes to spare, holds at
// most 80 characters, has no control character but its end, and ends with
// LF or CR LF; false (and p unchanged) for any other, which TakeLogLine
// takes.
bool SplitPlainLine(const char*& p, const char* end, LogFields& fields) {
  constexpr std::size_t kBlocks = 6;  // 96 bytes: 80 characters and their end
  const char* from = p;
  if (end - from < static_cast<std::ptrdiff_t>(kBlocks * 16 + 2)) return false;
  const __m128i comma = _mm_set1_epi8(',');
  const __m128i lastControl = _mm_set1_epi8(0x1F);
  // The bytes 0 to 1F: the minimum with 1F leaves them as they are.
  const auto controls = [&](__m128i v) {
    return static_cast<std::uint64_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, lastControl), v)));
  };
  const auto commasIn = [&](__m128i v) {
    return static_cast<std::uint64_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, comma)));
  };
  // The first 64 bytes at once: most lines end in them.
  const auto block = [from](std::size_t b) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + b * 16));
  };
  const __m128i v0 = block(0), v1 = block(1), v2 = block(2), v3 = block(3);
  std::uint64_t commas = commasIn(v0) | commasIn(v1) << 16 | commasIn(v2) << 32 | commasIn(v3) << 48;
  const std::uint64_t control =
      controls(v0) | controls(v1) << 16 | controls(v2) << 32 | controls(v3) << 48;
  std::size_t length = 0;
  bool ended = control != 0;
  if (ended) {
    length = static_cast<std::size_t>(__builtin_ctzll(control));
  } else {
    for (std::size_t b = 4; b < kBlocks; ++b) {
      const std::uint64_t e = controls(block(b));
      if (e != 0) {
        length = b * 16 + static_cast<std::size_t>(__builtin_ctzll(e));
        ended = true;
        break;
      }
    }
  }
  if (!ended || length > kMaxLine) return false;
  std::size_t consumed = 0;
  if (from[length] == kLf) {
    consumed = length + 1;
  } else if (from[length] == kCr && from[length + 1] == kLf) {
    consumed = length + 2;
  } else {
    return false;  // a Ctrl-Z, a lone CR or another control character
  }
  // The fields from the comma bits of the first 64 bytes; a line whose
  // first five fields reach past them goes the general way.
  const std::uint64_t live = length >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << length) - 1;
  commas &= live;
  if (!SplitByFiveCommas(from, commas, fields)) {
    const std::uint64_t ends = commas | ~live;  // a comma, or past the line
    std::uint64_t starts = ~commas & live;      // any other character
    LogFields found;
    for (int field = 1; field <= 5; ++field) {
      if (starts == 0) {
        if (length >= 64) return false;
        break;  // the line has no more fields
      }
      const int start = __builtin_ctzll(starts);
      const std::uint64_t after = ends & (~std::uint64_t{0} << start);
      if (after == 0) return false;
      const int stop = __builtin_ctzll(after);
      StoreLogField(found, field, std::string_view(from + start, static_cast<std::size_t>(stop - start)));
      starts &= ~std::uint64_t{0} << stop;  // stop < 64: a bit of ends was set
    }
    fields = found;
  }
  p = from + consumed;
  return true;
}
#else
bool SplitPlainLine(const char*&, const char*, LogFields&) { return false; }
#endif

FieldRef RefOf(std::string_view text, const char* base, bool spare) {
  FieldRef ref;
  if (text.empty()) return ref;
  ref.at = static_cast<std::uint32_t>(text.data() - base);
  ref.size = static_cast<std::uint8_t>(text.size());
  ref.spare = spare;
  return ref;
}

}  // namespace

std::size_t TakeLogLine(const char*& p, const char* end, char (&line)[80]) {
  std::size_t stored = 0;
  if (support::TakeLinePart(p, end, line, stored, kMaxLine) == support::LinePart::kEnded)
    return stored;
  // Ended by a Ctrl-Z or by the end of the text.
  if (stored == 0) {
    line[0] = dos::kCtrlZ;
    return 1;
  }
  return stored;
}

std::size_t CompleteLinesIn(std::string_view text, std::string& tail) {
  const char* p = text.data();
  const char* const end = p + text.size();
  tail.clear();
  if (support::FindLineControl(p, end) == end) {
    // Ordinary characters only: lines of 80 kept and one lost.
    const std::size_t cut = text.size() / (kMaxLine + 1) * (kMaxLine + 1);
    tail.assign(p + cut, end);
    return cut;
  }
  const char* cut = p;
  while (p < end) {
    if (*p == dos::kCtrlZ) {  // the log ends here
      tail.assign(1, dos::kCtrlZ);
      return static_cast<std::size_t>(cut - text.data());
    }
    std::size_t stored = 0;
    bool ended = false;
    const char* q = p;
    char kept[kMaxLine];
    while (q < end) {
      const char c = *q++;
      if (c == kCr) continue;
      if (c == dos::kCtrlZ || c == kLf || stored == kMaxLine) {
        ended = true;
        break;
      }
      kept[stored++] = c;
    }
    if (!ended) {
      // A line still open: what it kept, or a CR for a start with none.
      if (stored > 0) {
        tail.assign(kept, stored);
      } else if (q > p) {
        tail.assign(1, kCr);
      }
      return static_cast<std::size_t>(cut - text.data());
    }
    p = q;
    cut = q;
  }
  return static_cast<std::size_t>(cut - text.data());
}

ChunkTotals::ChunkTotals(std::size_t slots)
    : totals_(new Total[slots]),
      counted_(new std::atomic<std::uint64_t>[(slots + 63) / 64]),
      slots_(slots) {
  for (std::size_t i = 0; i < (slots + 63) / 64; ++i) counted_[i].store(0, std::memory_order_relaxed);
}

void ChunkTotals::Add(std::uint32_t slot, std::uint64_t chunk, std::uint64_t downloads,
                      std::string_view lastDate) {
  Total& total = totals_[slot];
  if (downloads != 0) total.downloads.fetch_add(downloads, std::memory_order_relaxed);
  // The date of the latest chunk wins, whichever thread comes last.
  const auto mine = static_cast<std::uint32_t>(chunk + 1);
  std::uint32_t held = total.chunk.load(std::memory_order_acquire);
  for (;;) {
    if ((held & kBusy) != 0) {
      held = total.chunk.load(std::memory_order_acquire);
      continue;
    }
    if (held >= mine) return;
    if (total.chunk.compare_exchange_weak(held, held | kBusy, std::memory_order_acquire)) break;
  }
  std::memcpy(total.date, lastDate.data(), lastDate.size());
  total.size = static_cast<std::uint8_t>(lastDate.size());
  total.chunk.store(mine, std::memory_order_release);
}

void ChunkTotals::MarkCounted(std::uint32_t slot) {
  counted_[slot / 64].fetch_or(std::uint64_t{1} << (slot % 64), std::memory_order_relaxed);
}

bool ChunkTotals::Counted(std::uint32_t slot) const {
  return (counted_[slot / 64].load(std::memory_order_relaxed) >> (slot % 64) & 1) != 0;
}

void ChunkTotals::ApplyTo(DownloadTree& tree) const {
  for (std::size_t i = 0; i < slots_; ++i) {
    const auto slot = static_cast<std::uint32_t>(i);
    if (!tree.IsCounted(slot)) continue;
    const Total& total = totals_[i];
    tree.SetTotals(slot, std::string_view(total.date, total.size),
                   total.downloads.load(std::memory_order_relaxed));
  }
}

ChunkParser::ChunkParser(const DownloadTree& tree, ChunkTotals& totals)
    : tree_(tree), totals_(totals), table_(1024) {}

inline ChunkParser::Seen& ChunkParser::EntryOf(std::uint32_t slot) {
  const std::size_t mask = table_.size() - 1;
  for (std::size_t i = (slot * 0x9E3779B1u) & mask;; i = (i + 1) & mask) {
    Seen& entry = table_[i];
    if (entry.slotPlus1 == slot + 1 || entry.slotPlus1 == 0) return entry;
  }
}

void ChunkParser::MakeRoom(std::size_t more) {
  if ((entries_ + more) * 2 <= table_.size()) return;
  // Twice the room (or more), the entries at their new places.
  std::size_t size = table_.size() * 2;
  while ((entries_ + more) * 2 > size) size *= 2;
  std::vector<Seen> old(size);
  std::swap(old, table_);
  for (const Seen& entry : old) {
    if (entry.slotPlus1 != 0) EntryOf(entry.slotPlus1 - 1) = entry;
  }
}

void ChunkParser::Parse(std::string_view chunk, std::uint64_t index, ParsedChunk& out) {
  out.uses.clear();
  out.spare.clear();
  out.lines = 0;
  out.endsLog = false;
  // Lines split the fast way are looked up a few at a time, each name's
  // place in the table asked for from memory before the first is looked
  // at; they are counted in their order all the same.
  constexpr int kBatch = 16;
  struct Pending {
    LogFields fields;
    support::NameIndex::Key key;
    std::size_t home;
    std::uint32_t line;
  };
  Pending batch[kBatch];
  int pending = 0;
  auto countPending = [&] {
    MakeRoom(static_cast<std::size_t>(pending));
    for (int i = 0; i < pending; ++i) {
      const Pending& line = batch[i];
      Count(line.fields, tree_.SlotOf(line.key, line.home), chunk.data(), false, line.line, out);
    }
    pending = 0;
  };
  const char* p = chunk.data();
  const char* const end = p + chunk.size();
  while (p < end) {
    if (*p == dos::kCtrlZ) {
      out.endsLog = true;
      break;
    }
    Pending& next = batch[pending];
    if (SplitPlainLine(p, end, next.fields)) {
      // A name split the fast way lies in the chunk with its line's end
      // and more after it: 12 bytes can be read from its start.
      const std::string_view name = next.fields.fileName;
      next.key = name.empty() ? support::NameIndex::KeyOf(name)
                              : support::NameIndex::KeyOfReadable(name.data(), name.size());
      next.home = tree_.Home(next.key);
      next.line = out.lines;
      tree_.Prefetch(next.home);
      if (++pending == kBatch) countPending();
    } else {
      countPending();
      LogFields fields;
      char line[kMaxLine];
      const std::size_t n = TakeLogLine(p, end, line);
      const std::size_t at = out.spare.size();
      out.spare.append(line, n);
      fields = SplitLogLine(std::string_view(out.spare).substr(at));
      MakeRoom(1);
      Count(fields, tree_.SlotOf(support::NameIndex::KeyOf(fields.fileName)), out.spare.data(),
            true, out.lines, out);
    }
    ++out.lines;
  }
  countPending();
  for (Seen& entry : table_) {
    if (entry.slotPlus1 == 0) continue;
    totals_.Add(entry.slotPlus1 - 1, index, entry.downloads, out.Text(chunk, entry.lastDate));
    entry = Seen{};
  }
  entries_ = 0;
}

inline void ChunkParser::Count(const LogFields& fields, std::uint32_t slot, const char* base,
                               bool spare, std::uint32_t line, ParsedChunk& out) {
  if (slot != DownloadTree::kNoSlot) {
    Seen& entry = EntryOf(slot);
    if (entry.slotPlus1 != 0) {
      entry.downloads += fields.downloadIncrement;
      entry.lastDate = RefOf(fields.dlDate, base, spare);
      return;
    }
  } else if (!out.uses.empty() && out.uses.back().slot == ChunkUse::kNotOnDisk) {
    return;  // in a run of lines that name no file on disk
  }
  CountFirst(fields, slot, base, spare, line, out);
}

void ChunkParser::CountFirst(const LogFields& fields, std::uint32_t slot, const char* base,
                             bool spare, std::uint32_t line, ParsedChunk& out) {
  ChunkUse use;
  use.line = line;
  use.name = RefOf(fields.fileName, base, spare);
  if (slot == DownloadTree::kNoSlot) {
    out.uses.push_back(use);
    return;
  }
  Seen& entry = EntryOf(slot);
  entry.slotPlus1 = slot + 1;
  entry.downloads = fields.downloadIncrement;
  entry.lastDate = RefOf(fields.dlDate, base, spare);
  ++entries_;
  if (totals_.Counted(slot)) return;  // an earlier chunk made its node
  use.slot = slot;
  use.firstTime = RefOf(fields.dlTime, base, spare);
  out.uses.push_back(use);
}

}  // namespace merix::counting
