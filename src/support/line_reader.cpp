// The line reader works on the text file's buffer in place: it looks for the
// next byte that can end or change a line (LF, CR, Ctrl-Z) eight bytes at a
// time, copies the run of ordinary bytes before it in one block, and asks
// the file for more only when the buffer is used up.

#include "support/line_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace merix {

namespace {

constexpr char kLf = '\x0A';
constexpr char kCr = '\x0D';
constexpr char kCtrlZ = '\x1A';

// Bytes below 0x1B: LF, CR and Ctrl-Z are among them; any other control
// byte found this way is an ordinary character and the scan goes on.
constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
constexpr std::uint64_t kBelow = 0x1B * kOnes;

bool IsLineControl(char c) { return c == kLf || c == kCr || c == kCtrlZ; }

}  // namespace

const char* FindLineControl(const char* from, const char* end) {
  const char* p = from;
  while (end - p >= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    // Non-zero exactly when some byte of the word is below 0x1B.
    if (((word - kBelow) & ~word & kHighs) != 0) {
      for (int i = 0; i < 8; ++i) {
        if (IsLineControl(p[i])) return p + i;
      }
    }
    p += 8;
  }
  while (p < end && !IsLineControl(*p)) ++p;
  return p;
}

std::size_t ReadTextLineInto(TextFile& file, char* out, std::size_t maxChars) {
  std::size_t stored = 0;
  // A lone Ctrl-Z: end of file or a Ctrl-Z before any character was stored.
  auto endMark = [&]() -> std::size_t {
    if (stored != 0) return stored;
    if (maxChars == 0) return 0;
    out[0] = kCtrlZ;
    return 1;
  };

  for (;;) {
    std::size_t& next = file.NextIndex();
    std::size_t valid = file.ValidCount();
    if (next >= valid) {
      next = valid;
      if (!file.Refill()) return endMark();
      continue;
    }
    const char* buffer = file.Buffer().data();
    const char* from = buffer + next;
    // Looked at only as far as the line has room (and one more): a long
    // stretch without a line end costs each line its own length, not the
    // rest of the buffer.
    std::size_t room = maxChars - stored;
    const char* stop = FindLineControl(from, buffer + std::min(valid, next + room + 1));

    // The ordinary characters before the stop, as far as the line has room.
    std::size_t run = static_cast<std::size_t>(stop - from);
    if (run > room) {
      // The character after a full line is consumed and lost; the line ends.
      std::memcpy(out + stored, from, room);
      next += room + 1;
      return maxChars;
    }
    std::memcpy(out + stored, from, run);
    stored += run;
    next += run;
    if (next == valid) continue;  // the buffer ended inside the line

    char c = buffer[next++];
    if (c == kLf) return stored;
    if (c == kCtrlZ) return endMark();
    // A CR is dropped.
  }
}

}  // namespace merix
