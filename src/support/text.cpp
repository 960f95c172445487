// Text utilities. Every result is a Text255, so a result longer than 255
// characters is cut at the end like any other counted text.

#include "support/text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace merix::support {

namespace {

constexpr std::size_t kMaxText = 255;
constexpr int kScreenWidth = 80;
constexpr std::size_t kNumberInputLimit = 128;  // what the number readers look at
constexpr std::size_t kRealTextLimit = 20;

// A Text255 of `n` copies of `c`.
Text255 Filled(char c, std::size_t n) {
  Text255 result;
  if (n > kMaxText) n = kMaxText;
  result.Resize(n);
  if (n != 0) std::memset(result.data(), static_cast<unsigned char>(c), n);
  return result;
}

// The CP437 upper-case map: identity except a..z and the accented letters.
constexpr std::array<unsigned char, 256> MakeUpcaseTable() {
  std::array<unsigned char, 256> table{};
  for (int i = 0; i < 256; ++i) table[i] = static_cast<unsigned char>(i);
  for (int c = 'a'; c <= 'z'; ++c) table[c] = static_cast<unsigned char>(c - 'a' + 'A');
  constexpr unsigned char kAccented[][2] = {
      {0x81, 0x9A}, {0x82, 0x90}, {0x83, 0x41}, {0x84, 0x8E}, {0x85, 0x41}, {0x86, 0x8F},
      {0x87, 0x80}, {0x88, 0x45}, {0x89, 0x45}, {0x8A, 0x45}, {0x8B, 0x49}, {0x8C, 0x49},
      {0x8D, 0x49}, {0x91, 0x92}, {0x93, 0x4F}, {0x94, 0x99}, {0x95, 0x4F}, {0x96, 0x55},
      {0x97, 0x55}, {0x98, 0x59}, {0xA0, 0x41}, {0xA1, 0x49}, {0xA2, 0x4F}, {0xA3, 0x55},
      {0xA4, 0xA5}, {0xA6, 0x41}, {0xA7, 0x4F},
  };
  for (const auto& pair : kAccented) table[pair[0]] = pair[1];
  return table;
}
constexpr std::array<unsigned char, 256> kUpcase = MakeUpcaseTable();

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The digits of a decimal text rounded half away from zero at `decimals`
// places: takes the exact expansion printf gives and rounds it by hand, so
// 0.5 gives 1 and 2.5 gives 3 (printf alone rounds half to even).
std::string FixedRounded(double value, int decimals) {
  // Whole numbers (the screens' counters and sizes) take the short way:
  // std::round rounds halves away from zero on the exact value, as below.
  if (decimals == 0 && std::fabs(value) < 1e15) {
    long long whole = static_cast<long long>(std::round(value));
    return std::to_string(whole);
  }
  bool negative = std::signbit(value);
  double magnitude = std::fabs(value);
  // Enough places that a value just off a half point is never mistaken for
  // one: the distance is at least an ulp over 10^decimals.
  int places = 2 * decimals + 24;
  // At most 309 digits before the point and 72 after it.
  char buffer[512];
  int size = std::snprintf(buffer, sizeof buffer, "%.*f", places, magnitude);
  if (size < 0 || static_cast<std::size_t>(size) >= sizeof buffer) return "0";
  std::string digits(buffer, static_cast<std::size_t>(size));

  std::size_t point = digits.find('.');
  std::string whole = digits.substr(0, point);
  std::string fraction = digits.substr(point + 1);
  bool roundUp = fraction[static_cast<std::size_t>(decimals)] >= '5';
  std::string kept = whole + fraction.substr(0, static_cast<std::size_t>(decimals));
  if (roundUp) {
    std::size_t i = kept.size();
    while (i > 0) {
      --i;
      if (kept[i] == '9') {
        kept[i] = '0';
      } else {
        ++kept[i];
        break;
      }
      if (i == 0) kept.insert(kept.begin(), '1');
    }
  }
  std::size_t wholeDigits = kept.size() - static_cast<std::size_t>(decimals);
  std::string result = kept.substr(0, wholeDigits);
  if (decimals > 0) result += "." + kept.substr(wholeDigits);
  // A value that rounds to zero has no sign.
  bool allZero = kept.find_first_not_of('0') == std::string::npos;
  if (negative && !allZero) result.insert(result.begin(), '-');
  return result;
}

}  // namespace

Text255 NextFieldKeepEmpty(std::string_view source, std::string_view delimiters,
                           std::uint8_t& position) {
  // A source is a counted text: a position byte can address no more.
  if (source.size() > kMaxText) source = source.substr(0, kMaxText);
  std::size_t start = position == 0 ? 0 : static_cast<std::size_t>(position) - 1;
  if (source.empty() || start >= source.size()) {
    position = 0;
    return Text255();
  }
  if (delimiters.empty()) {
    position = 0;
    return Text255(source.substr(start));
  }
  std::size_t stop = source.find_first_of(delimiters, start);
  if (stop == std::string_view::npos) {
    position = 0;
    return Text255(source.substr(start));
  }
  // The character after the delimiter, 1-based. A delimiter in column 255
  // leaves nothing behind it, and 256 does not fit the position byte: the
  // walk ends there (position 0) instead of starting over at column 1.
  std::size_t next = stop + 2;
  position = next > kMaxText ? 0 : static_cast<std::uint8_t>(next);
  return Text255(source.substr(start, stop - start));
}

Text255 CopyText(std::string_view text, int start, int count) {
  if (start < 1) start = 1;
  std::size_t from = static_cast<std::size_t>(start) - 1;
  if (from >= text.size() || count <= 0) return Text255();
  std::size_t take = std::min(static_cast<std::size_t>(count), text.size() - from);
  return Text255(text.substr(from, take));
}

void DeleteText(Text255& text, int start, int count) {
  long long first = start;
  long long n = count;
  long long length = static_cast<long long>(text.size());
  if (first > length) return;
  if (first < 1) {
    n -= 1 - first;
    first = 1;
  }
  n = std::min(n, length - first + 1);
  if (n <= 0) return;
  std::size_t from = static_cast<std::size_t>(first - 1);
  std::size_t removed = static_cast<std::size_t>(n);
  char* chars = text.data();
  std::memmove(chars + from, chars + from + removed, text.size() - from - removed);
  text.Resize(text.size() - removed);
}

std::size_t FindCharFromEnd(std::string_view text, char character, int n) {
  if (n <= 0 || text.empty()) return 0;
  int seen = 0;
  for (std::size_t i = text.size(); i > 0; --i) {
    if (text[i - 1] == character && ++seen == n) return i;
  }
  return 0;
}

Text255 TrimBlanks(std::string_view text) {
  std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return Text255();
  std::size_t last = text.find_last_not_of(' ');
  return Text255(text.substr(first, last - first + 1));
}

Text255 TrimRight(std::string_view text) {
  std::size_t n = text.size();
  while (n > 0 && static_cast<unsigned char>(text[n - 1]) <= 0x20) --n;
  return Text255(text.substr(0, n));
}

Text255 CentreText(std::string_view text, int width) { return CentreInPlace(text, ' ', width); }

Text255 CentreInPlace(std::string_view text, char fill, int width) {
  // The result is a counted text of 255: a wider width is not possible.
  Text255 source(text);
  if (width <= 0 || source.size() >= static_cast<std::size_t>(width)) return source;
  std::size_t target = std::min(static_cast<std::size_t>(width), kMaxText);
  std::size_t gap = target - source.size();
  Text255 result = Filled(fill, gap / 2);
  result.Append(source.view());
  result.Append(Filled(fill, gap - gap / 2).view());
  return result;
}

Text255 FitRight(std::string_view text, int width) {
  if (width <= 0) return Text255();
  std::size_t target = static_cast<std::size_t>(std::min(width, kScreenWidth));
  // The text is taken cut to 80, padded with blanks and cut to the width.
  Text255 result(text.substr(0, std::min(text.size(), target)));
  result.Append(Filled(' ', target - result.size()).view());
  return result;
}

Text255 PadLeft(std::string_view text, int width) {
  Text255 source(text);
  std::size_t target = width <= 0 ? 0 : static_cast<std::size_t>(std::min(width, kScreenWidth));
  if (source.size() >= target) return source;
  Text255 result = Filled(' ', target - source.size());
  result.Append(source.view());
  return result;
}

char UpcaseChar(char character) {
  return static_cast<char>(kUpcase[static_cast<unsigned char>(character)]);
}

Text255 UpcaseText(std::string_view text) {
  Text255 result(text.substr(0, std::min<std::size_t>(text.size(), kScreenWidth)));
  for (std::size_t i = 0; i < result.size(); ++i) result[i] = UpcaseChar(result[i]);
  return result;
}

void UpcaseAsciiInPlace(std::string& text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
}

std::string TwoDigits(int value) {
  std::string text = std::to_string(value);
  return value >= 0 && value < 10 ? "0" + text : text;
}

std::string RightAligned(long long value, std::size_t width) {
  std::string digits = std::to_string(value);
  if (digits.size() < width) digits.insert(0, width - digits.size(), ' ');
  return digits;
}

Text255 WordToText(std::uint16_t value) { return Text255(std::to_string(value)); }

Text255 RealToText(double value, int width, int decimals) {
  decimals = std::clamp(decimals, 0, 24);
  width = std::clamp(width, 0, static_cast<int>(kMaxText));
  std::string digits;
  if (std::isfinite(value)) {
    digits = FixedRounded(value, decimals);
  } else {
    digits = std::isnan(value) ? "NAN" : (value < 0 ? "-INF" : "INF");
  }
  if (digits.size() < static_cast<std::size_t>(width)) {
    digits.insert(0, static_cast<std::size_t>(width) - digits.size(), ' ');
  }
  return Text255(std::string_view(digits).substr(0, std::min(digits.size(), kRealTextLimit)));
}

double TextToReal(std::string_view text) {
  text = text.substr(0, std::min(text.size(), kNumberInputLimit));
  std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return 0;
  text.remove_prefix(first);

  // A decimal number and nothing else: sign, digits, an optional fraction,
  // an optional exponent. No hexadecimal, no infinities, no trailing text.
  std::size_t i = 0;
  bool negative = false;
  if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
  std::size_t mantissaStart = i;
  auto skipDigits = [&] {
    std::size_t from = i;
    while (i < text.size() && IsDigit(text[i])) ++i;
    return i - from;
  };
  std::size_t digits = skipDigits();
  if (i < text.size() && text[i] == '.') {
    ++i;
    digits += skipDigits();
  }
  if (digits == 0) return 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (skipDigits() == 0) return 0;
  }
  if (i != text.size()) return 0;

  std::string_view number = text.substr(mantissaStart);
  double value = 0;
  auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (error != std::errc() || end != number.data() + number.size()) return 0;
  return negative ? -value : value;
}

std::int16_t DigitsToInt(std::string_view text) {
  // The digits read as a signed 32-bit number; more than that reads as 0.
  constexpr std::int64_t kLimit = 2147483647;
  text = text.substr(0, std::min(text.size(), kNumberInputLimit));
  std::int64_t value = 0;
  for (char c : text) {
    if (!IsDigit(c)) continue;
    value = value * 10 + (c - '0');
    if (value > kLimit) return 0;
  }
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(value & 0xFFFF));
}

}  // namespace merix::support
