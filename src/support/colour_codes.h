// Text in the BBS's "@X" colour codes, as a caller's ANSI terminal shows it.
//
// "@X" and two upper-case hexadecimal digits set the colour: the first digit
// is the background, the second the foreground, the PC attribute byte written
// out (a background of 8 to F blinks, or is a bright background on a terminal
// in iCE mode). Two codes are commands, not colours: "@X00" saves the current
// colour and "@XFF" brings the saved one back. Anything else ("@X0a", "@x0A",
// "@X7") is text. The colour at the start is 07, grey on black, and is also
// what "@XFF" restores before any "@X00".
//
// The text is code page 437 with CR LF (or LF) line ends; a carriage return
// takes no cell, and Ctrl-Z ends the text. An
// ANSI sequence (ESC "[" ... final letter, the bulletin begins with a
// clear-screen) is a command to the terminal and takes no cell. A tab moves
// to the next multiple of 8 columns; every other byte is one cell.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace merix::support {

struct ColourCell {
  std::uint8_t character = ' ';
  std::uint8_t attribute = 0x07;
};

using ColourLine = std::vector<ColourCell>;

// The lines of `cp437` as cells. A last line without a line end is a line;
// a text that ends with a line end has no empty line after it.
std::vector<ColourLine> ParseColourCodes(std::string_view cp437);

inline constexpr std::uint8_t kDefaultAttribute = 0x07;

}  // namespace merix::support
