#include "platform/terminal_codec.h"

#include <algorithm>

#include "platform/cp437.h"

namespace merix::platform {

namespace {

// PC colour numbers (blue is 1, red 4) to the ANSI order (red 1, blue 4).
constexpr int kAnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void AppendNumber(std::string& out, int n) { out += std::to_string(n); }

// The longest escape sequence taken from the keyboard; longer runs are junk.
constexpr std::size_t kMaxSequence = 32;

// The scan code of the keys whose sequence ends in a letter, alike after
// "ESC O" and after "ESC [": the arrows, Home, End and F1 to F4; 0 for any
// other letter.
int LetterKeyCode(char letter) {
  switch (letter) {
    case 'A': return 72;
    case 'B': return 80;
    case 'C': return 77;
    case 'D': return 75;
    case 'H': return 71;
    case 'F': return 79;
    case 'P': return 59;
    case 'Q': return 60;
    case 'R': return 61;
    case 'S': return 62;
    default: return 0;
  }
}

}  // namespace

std::string SgrOf(std::uint8_t attribute, bool colour, bool ice) {
  const int fg = attribute & 0x0F;
  const int bg = (attribute >> 4) & 0x07;
  const bool bright = ice && (attribute & 0x80) != 0;
  const bool blink = !ice && (attribute & 0x80) != 0;
  std::string sgr = "\x1b[0";
  if (colour) {
    sgr += ';';
    AppendNumber(sgr, fg < 8 ? 30 + kAnsiOfPc[fg] : 90 + kAnsiOfPc[fg - 8]);
    sgr += ';';
    AppendNumber(sgr, (bright ? 100 : 40) + kAnsiOfPc[bg]);
  } else if (bg != 0 || bright) {
    sgr += ";7";
  }
  if (blink) sgr += ";5";
  sgr += 'm';
  return sgr;
}

void AppendFrame(std::string& out, const std::uint8_t* shown, const std::uint8_t* next,
                 TerminalSize size, bool colour) {
  const int rows = std::clamp(size.rows, 0, 25);
  const int columns = std::clamp(size.columns, 0, 80);
  if (shown == nullptr) out += "\x1b[0m\x1b[2J";
  std::string currentSgr;  // unknown at the start of a frame
  int atRow = -1;
  int atColumn = -1;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      const std::size_t i = static_cast<std::size_t>(r * 80 + c) * 2;
      if (shown != nullptr && shown[i] == next[i] && shown[i + 1] == next[i + 1]) continue;
      if (atRow != r || atColumn != c) {
        out += "\x1b[";
        AppendNumber(out, r + 1);
        out += ';';
        AppendNumber(out, c + 1);
        out += 'H';
      }
      std::string sgr = SgrOf(next[i + 1], colour);
      if (sgr != currentSgr) {
        out += sgr;
        currentSgr = std::move(sgr);
      }
      out += Cp437Glyph(next[i]);
      atRow = r;
      atColumn = c + 1;
    }
  }
  if (!currentSgr.empty()) out += "\x1b[0m";
}

int KeyDecoder::TakeKey() {
  if (keys_.empty()) return 0;
  int key = keys_.front();
  keys_.pop_front();
  return key;
}

void KeyDecoder::Feed(std::string_view bytes) {
  pending_.append(bytes);
  Decode(false);
}

void KeyDecoder::Flush() { Decode(true); }

void KeyDecoder::Extended(int scanCode) {
  keys_.push_back(0);
  keys_.push_back(scanCode);
}

void KeyDecoder::Decode(bool final) {
  std::size_t used = 0;
  while (used < pending_.size()) {
    std::string_view rest = std::string_view(pending_).substr(used);
    auto b = static_cast<std::uint8_t>(rest[0]);
    std::size_t n;
    if (b == 0x1B) {
      n = DecodeEscape(rest, final);
    } else if (b >= 0x80) {
      n = DecodeUtf8(rest, final);
    } else {
      keys_.push_back(b == 0x7F ? 8 : b);
      n = 1;
    }
    if (n == 0) break;
    used += n;
  }
  pending_.erase(0, used);
}

std::size_t KeyDecoder::DecodeEscape(std::string_view p, bool final) {
  auto incomplete = [&]() -> std::size_t {
    if (p.size() > kMaxSequence) return p.size();  // junk: dropped
    if (!final) return 0;
    keys_.push_back(27);  // the ESC key, then the rest as typed
    return 1;
  };
  if (p.size() < 2) return incomplete();
  const char kind = p[1];
  if (kind == 'O') {
    if (p.size() < 3) return incomplete();
    if (int code = LetterKeyCode(p[2]); code != 0) Extended(code);  // unknown: nothing
    return 3;
  }
  if (kind != '[') {
    keys_.push_back(27);  // ESC, then the next byte on its own
    return 1;
  }
  // "ESC [ [ A" to "ESC [ [ E": F1 to F5 of the Linux console.
  if (p.size() >= 3 && p[2] == '[') {
    if (p.size() < 4) return incomplete();
    if (p[3] >= 'A' && p[3] <= 'E') Extended(59 + (p[3] - 'A'));
    return 4;
  }
  std::size_t i = 2;
  while (i < p.size() && p[i] >= 0x30 && p[i] <= 0x3F) ++i;  // parameters
  while (i < p.size() && p[i] >= 0x20 && p[i] <= 0x2F) ++i;  // intermediates
  if (i == p.size()) return incomplete();
  const char last = p[i];
  if (last < 0x40 || last > 0x7E) return i;  // broken sequence: dropped, the byte stays
  int number = 0;
  for (std::size_t k = 2; k < i && p[k] >= '0' && p[k] <= '9'; ++k) {
    number = std::min(number * 10 + (p[k] - '0'), 1000);
  }
  if (int code = LetterKeyCode(last); code != 0) {
    Extended(code);
    return i + 1;
  }
  switch (last) {
    case 'Z': Extended(15); break;  // shift-tab
    case '~': {
      struct Tilde {
        int number;
        int scan;
      };
      static constexpr Tilde kTilde[] = {
          {1, 71},  {2, 82},  {3, 83},  {4, 79},  {5, 73},  {6, 81},  {7, 71},
          {8, 79},  {11, 59}, {12, 60}, {13, 61}, {14, 62}, {15, 63}, {17, 64},
          {18, 65}, {19, 66}, {20, 67}, {21, 68}, {23, 133}, {24, 134}};
      for (const Tilde& t : kTilde) {
        if (t.number == number) Extended(t.scan);
      }
      break;
    }
    default: break;  // mouse, focus and other reports: nothing
  }
  return i + 1;
}

std::size_t KeyDecoder::DecodeUtf8(std::string_view p, bool final) {
  const auto lead = static_cast<std::uint8_t>(p[0]);
  std::size_t length = 0;
  char32_t cp = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    cp = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    cp = lead & 0x07;
  }
  auto raw = [&]() -> std::size_t {  // not UTF-8: the byte itself
    keys_.push_back(lead);
    return 1;
  };
  if (length == 0) return raw();
  for (std::size_t k = 1; k < length; ++k) {
    if (k >= p.size()) return final ? raw() : 0;
    const auto b = static_cast<std::uint8_t>(p[k]);
    if ((b & 0xC0) != 0x80) return raw();
    cp = (cp << 6) | (b & 0x3F);
  }
  if (auto byte = Cp437FromCodePoint(cp)) keys_.push_back(*byte);
  return length;
}

}  // namespace merix::platform
