// The line reader works on the text file's buffer in place: it looks for the
// next byte that can end or change a line (LF, CR, Ctrl-Z) eight bytes at a
// time, copies the run of ordinary bytes before it in one block, and asks
// the file for more only when the buffer is used up.

#include "support/line_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/dos_chars.h"

namespace merix::support {

namespace {

constexpr char kLf = '\x0A';
constexpr char kCr = '\x0D';

// Bytes below 0x1B: LF, CR and Ctrl-Z are among them; any other control
// byte found this way is an ordinary character and the scan goes on.
constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
constexpr std::uint64_t kBelow = 0x1B * kOnes;

bool IsLineControl(char c) { return c == kLf || c == kCr || c == dos::kCtrlZ; }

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

LinePart TakeLinePart(const char*& p, const char* end, char* out, std::size_t& stored,
                      std::size_t maxChars) {
  while (p < end) {
    // Looked at only as far as the line has room (and one more): a long
    // stretch without a line end costs each line its own length, not the
    // rest of the text.
    const std::size_t room = maxChars - stored;
    const char* stop = FindLineControl(p, p + std::min(room + 1, static_cast<std::size_t>(end - p)));
    // The ordinary characters before the stop, as far as the line has room.
    const auto run = static_cast<std::size_t>(stop - p);
    if (run > room) {
      // The character after a full line is consumed and lost; the line ends.
      std::memcpy(out + stored, p, room);
      stored = maxChars;
      p += room + 1;
      return LinePart::kEnded;
    }
    std::memcpy(out + stored, p, run);
    stored += run;
    p = stop;
    if (p == end) break;
    const char c = *p++;
    if (c == kLf) return LinePart::kEnded;
    if (c == dos::kCtrlZ) return LinePart::kEndMark;
    // A CR is dropped.
  }
  return LinePart::kMore;
}

std::size_t ReadTextLineInto(TextFile& file, char* out, std::size_t maxChars) {
  std::size_t stored = 0;
  // A lone Ctrl-Z: end of file or a Ctrl-Z before any character was stored.
  auto endMark = [&]() -> std::size_t {
    if (stored != 0) return stored;
    if (maxChars == 0) return 0;
    out[0] = dos::kCtrlZ;
    return 1;
  };

  for (;;) {
    std::size_t& next = file.NextIndex();
    const std::size_t valid = file.ValidCount();
    if (next >= valid) {
      next = valid;
      if (!file.Refill()) return endMark();
      continue;
    }
    const char* buffer = file.Buffer().data();
    const char* p = buffer + next;
    const LinePart part = TakeLinePart(p, buffer + valid, out, stored, maxChars);
    next = static_cast<std::size_t>(p - buffer);
    if (part == LinePart::kEnded) return stored;
    if (part == LinePart::kEndMark) return endMark();
    // The buffer ended inside the line.
  }
}

}  // namespace merix::support
