// Reading the console's virtual screen cell by cell, for the tests of what
// a screen shows: absolute 1-based column and row; a place off the screen
// reads as 0 (or an empty row).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "console/console_kit.h"
#include "platform/display.h"
#include "testkit/fakes.h"

namespace merix::testing {

inline std::size_t TestCellOffset(int column, int row) {
  return (static_cast<std::size_t>(row - 1) * platform::kScreenColumns +
          static_cast<std::size_t>(column - 1)) * 2;
}

inline bool OnScreen(int column, int row) {
  return column >= 1 && column <= platform::kScreenColumns && row >= 1 &&
         row <= platform::kScreenRows;
}

inline std::uint8_t CharAt(const console::ConsoleKit& kit, int column, int row) {
  return OnScreen(column, row) ? kit.ScreenMemory()[TestCellOffset(column, row)] : 0;
}

inline std::uint8_t AttrAt(const console::ConsoleKit& kit, int column, int row) {
  return OnScreen(column, row) ? kit.ScreenMemory()[TestCellOffset(column, row) + 1] : 0;
}

// The characters of one row (80 bytes).
inline std::string RowText(const console::ConsoleKit& kit, int row) {
  std::string text;
  if (row < 1 || row > platform::kScreenRows) return text;
  const std::uint8_t* memory = kit.ScreenMemory();
  for (int c = 1; c <= platform::kScreenColumns; ++c) {
    text += static_cast<char>(memory[TestCellOffset(c, row)]);
  }
  return text;
}

// Whether the kit shows its cursor, as a frame forced now gives it to the
// kit's display (a testing::FakeDisplay).
inline bool CursorShown(console::ConsoleKit& kit) {
  kit.Present(true);
  return dynamic_cast<const FakeDisplay&>(kit.Display()).cursorShown;
}

}  // namespace merix::testing
