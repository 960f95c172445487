#include "console/screen_ops.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <string>

#include "support/text.h"
#include "support/version.h"

namespace merix::console {

namespace {

constexpr std::string_view kCreditText = " - download counts for your file listings";

}  // namespace

void ShowBanner(ConsoleKit& kit) {
  kit.ClearWindow();
  std::string text(support::kVersionText);
  text += kCreditText;
  support::Text255 centred = support::CentreText(text, 80);
  kit.FillArea(1, 25, 80, 25, kWhite, kBlue, ' ');
  WriteAt(kit, 1, 25, centred, kWhite, kBlue);
  kit.SetBackground(kBlack);
  kit.MoveCursor(1, 1);
}

// No clipping at the right edge: a text that passes column 80 goes on at
// the start of the next row. Cells outside the 4000 bytes of screen memory
// are never touched.
void WriteAt(ConsoleKit& kit, int column, int row, std::string_view text, int foreground,
             int background) {
  if (text.empty()) return;
  const std::uint8_t attribute = Attribute(foreground, background);
  long long offset = ((static_cast<long long>(row) - 1) * platform::kScreenColumns + column - 1) * 2;
  std::uint8_t* memory = kit.ScreenMemory();
  for (char c : text) {
    if (offset >= platform::kScreenBytes) break;
    if (offset >= 0) {
      memory[offset] = static_cast<std::uint8_t>(c);
      memory[offset + 1] = attribute;
    }
    offset += 2;
  }
}

void HideCursor(ConsoleKit& kit) { kit.SetCursorVisible(false); }

void ShowCursor(ConsoleKit& kit) { kit.SetCursorVisible(true); }

namespace {

// A whole number of at most 15 digits in a width of at most 20, grouped as
// the general way below groups it: a comma before every group of three
// digits, each taking the place of a leading blank while there is one.
support::Text255 GroupedWhole(double value, int width) {
  char digits[24];
  const int n = static_cast<int>(
      std::to_chars(digits, digits + sizeof digits, static_cast<long long>(std::round(value))).ptr -
      digits);
  const int commas = (n - 1) / 3;
  const int blanks = std::max(0, width - n);
  char text[48];
  int length = blanks - std::min(commas, blanks);
  std::fill(text, text + length, ' ');
  int group = (n - 1) % 3 + 1;  // the digits before the next comma
  for (int i = 0; i < n; ++i, --group) {
    if (group == 0) {
      text[length++] = ',';
      group = 3;
    }
    text[length++] = digits[i];
  }
  return support::Text255(std::string_view(text, static_cast<std::size_t>(length)));
}

}  // namespace

support::Text255 FormatThousands(double value, int width, int decimals) {
  // The counters and sizes of the screens, redrawn often, take the short way.
  if (decimals == 0 && value >= 0 && value < 1e15 && width >= 0 && width <= 20) {
    return GroupedWhole(value, width);
  }
  if (decimals > 24) decimals = 24;
  support::Text255 s = support::RealToText(value, width, decimals);
  // k: the position of the first digit of the last group of three before
  // the point.
  int k = decimals == 0 ? static_cast<int>(s.size()) - 2
                        : static_cast<int>(s.size()) - decimals - 3;
  int inserted = 0;
  while (k > 1 && s.At(static_cast<std::size_t>(k - 1)) != ' ') {
    std::string grown(s.view());
    grown.insert(static_cast<std::size_t>(k - 1), 1, ',');
    s = grown;
    ++inserted;
    k -= 3;
  }
  for (int i = 0; i < inserted; ++i) {
    if (s.At(1) == ' ') support::DeleteText(s, 1, 1);
  }
  return s;
}

void Chime(ConsoleKit& kit, int millisecondsPerTone) {
  for (int hertz : {200, 400, 600, 800}) {
    kit.ToneOn(hertz);
    kit.PauseMs(millisecondsPerTone);
  }
  kit.ToneOff();
}

}  // namespace merix::console
