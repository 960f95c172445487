#include "console/screen_ops.h"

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
  std::string text(kVersionText);
  text += kCreditText;
  Text255 centred = CentreText(text, 80);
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

Text255 FormatThousands(double value, int width, int decimals) {
  if (decimals > 24) decimals = 24;
  Text255 s = RealToText(value, width, decimals);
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
    if (s.At(1) == ' ') DeleteText(s, 1, 1);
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
