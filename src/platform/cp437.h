// Code page 437, the character set of the screen and of the BBS's files,
// as UTF-8 glyphs. Every byte has a printable glyph, the control codes
// included (0x01 is "☺", 0x1B is "←", 0x7F is "⌂"; 0x00 shows as a blank), so
// text converted here never carries a control byte to a terminal.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace merix::platform {

// The UTF-8 glyph of one code page 437 byte.
std::string_view Cp437Glyph(std::uint8_t byte);
// Appends the glyphs of every byte of `cp437` to `out`.
void AppendCp437AsUtf8(std::string& out, std::string_view cp437);
// The code page 437 byte whose glyph is the Unicode code point, if any.
std::optional<std::uint8_t> Cp437FromCodePoint(char32_t codePoint);

}  // namespace merix::platform
