#include "support/colour_codes.h"

#include <optional>

#include "platform/dos_chars.h"

namespace merix::support {

namespace {

constexpr std::size_t kTabWidth = 8;

std::optional<int> UpperHexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return std::nullopt;
}

// The attribute of "@Xhh" at text[i], if a colour code starts there.
std::optional<std::uint8_t> ColourCodeAt(std::string_view text, std::size_t i) {
  if (i + 4 > text.size() || text[i] != '@' || text[i + 1] != 'X') return std::nullopt;
  auto high = UpperHexDigit(text[i + 2]);
  auto low = UpperHexDigit(text[i + 3]);
  if (!high || !low) return std::nullopt;
  return static_cast<std::uint8_t>(*high * 16 + *low);
}

// Length of the ANSI sequence at text[i] (ESC "[", parameters, one final
// byte from '@' to '~'), or 0 when none starts there.
std::size_t AnsiSequenceAt(std::string_view text, std::size_t i) {
  if (text[i] != dos::kEsc || i + 1 >= text.size() || text[i + 1] != '[') return 0;
  for (std::size_t j = i + 2; j < text.size(); ++j) {
    const auto c = static_cast<unsigned char>(text[j]);
    if (c >= 0x40 && c <= 0x7E) return j - i + 1;
    if (c < 0x20 || c > 0x3F) return 0;  // not a parameter or intermediate byte
  }
  return 0;
}

}  // namespace

std::vector<ColourLine> ParseColourCodes(std::string_view cp437) {
  if (auto end = cp437.find(dos::kCtrlZ); end != std::string_view::npos)
    cp437 = cp437.substr(0, end);
  std::vector<ColourLine> lines;
  ColourLine line;
  bool lineOpen = false;  // something (a cell or a code) since the last line end
  std::uint8_t attribute = kDefaultAttribute;
  std::uint8_t saved = kDefaultAttribute;
  for (std::size_t i = 0; i < cp437.size();) {
    const char c = cp437[i];
    if (auto code = ColourCodeAt(cp437, i)) {
      if (*code == 0x00) {
        saved = attribute;
      } else if (*code == 0xFF) {
        attribute = saved;
      } else {
        attribute = *code;
      }
      lineOpen = true;
      i += 4;
    } else if (std::size_t n = AnsiSequenceAt(cp437, i)) {
      i += n;
    } else if (c == '\n') {
      lines.push_back(std::move(line));
      line.clear();
      lineOpen = false;
      ++i;
    } else if (c == '\r') {
      ++i;
    } else if (c == '\t') {
      do line.push_back({' ', attribute});
      while (line.size() % kTabWidth != 0);
      lineOpen = true;
      ++i;
    } else {
      line.push_back({static_cast<std::uint8_t>(c), attribute});
      lineOpen = true;
      ++i;
    }
  }
  if (lineOpen) lines.push_back(std::move(line));
  return lines;
}

}  // namespace merix::support
