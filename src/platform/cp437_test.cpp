/*
 * Checks the code page 437 tables in both directions and the conversion of whole strings.
 * DecodeOne turns each glyph back into a code point independently of the code under test, so the
 * tests can reason about control ranges and feed the result to the reverse lookup.
 */
#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <string>

namespace merix::platform {
namespace {

// Decodes one UTF-8 sequence that must fill `text` entirely; -1 if it is not
// exactly one well-formed code point.
long DecodeOne(std::string_view text) {
  if (text.empty()) return -1;
  const auto lead = static_cast<unsigned char>(text[0]);
  // Leads 0x80 to 0xC1 give 0 and are refused: they are continuation bytes or could only start an
  // overlong form of ASCII.
  std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
  if (length == 0 || length != text.size()) return -1;
  // The shift leaves the lead's payload bits: 0x1F, 0x0F or 0x07 for 2, 3 or 4 bytes. For E2 94 82
  // the value goes 0x2, 0x94, 0x2502, which is "│".
  long cp = length == 1 ? lead : lead & (0x3F >> (length - 1));
  for (std::size_t i = 1; i < length; ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if ((b & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (b & 0x3F);
  }
  return cp;
}

TEST(Cp437, EveryByteHasOnePrintableGlyphAndNoControlCodeGetsThrough) {
  for (int b = 0; b < 256; ++b) {
    const std::string_view glyph = Cp437Glyph(static_cast<std::uint8_t>(b));
    const long cp = DecodeOne(glyph);
    // Stops the test here, as the range checks below mean nothing for -1.
    ASSERT_GE(cp, 0) << "byte " << b << " is not one UTF-8 character";
    EXPECT_GE(cp, 0x20) << "byte " << b << " reaches the terminal as a C0 control";
    EXPECT_NE(cp, 0x7F) << "byte " << b;
    EXPECT_FALSE(cp >= 0x80 && cp < 0xA0) << "byte " << b << " is a C1 control";
    if (b >= 0x20 && b < 0x7F) {
      EXPECT_EQ(cp, b) << "printable ASCII is itself";
    }
  }
}

TEST(Cp437, GlyphsOfTheScreensAndTheReverseLookup) {
  struct Case {
    std::uint8_t byte;
    const char* glyph;
  } cases[] = {
      {0xB3, "│"}, {0xC4, "─"}, {0xCD, "═"}, {0xD5, "╒"}, {0xB8, "╕"}, {0xD4, "╘"},
      {0xBE, "╛"}, {0xDB, "█"}, {0xDF, "▀"}, {0xDC, "▄"}, {0xB0, "░"}, {0xB1, "▒"},
      {0xFE, "■"}, {0xE1, "ß"}, {0x81, "ü"}, {0x9E, "₧"}, {0xFF, "\u00A0"}, {0x01, "☺"},
      {0x07, "•"}, {0x0A, "◙"}, {0x0D, "♪"}, {0x1B, "←"}, {0x7F, "⌂"}, {0x00, " "},
  };
  for (const Case& c : cases) EXPECT_EQ(Cp437Glyph(c.byte), c.glyph) << int(c.byte);

  // Every byte but 0 (shown as a blank, like 0x20) is found again from its
  // glyph: no two bytes share a glyph.
  for (int b = 1; b < 256; ++b) {
    const long cp = DecodeOne(Cp437Glyph(static_cast<std::uint8_t>(b)));
    EXPECT_EQ(Cp437FromCodePoint(static_cast<char32_t>(cp)), std::optional<std::uint8_t>(b)) << b;
  }
  EXPECT_EQ(Cp437FromCodePoint(U'€'), std::nullopt);
  EXPECT_EQ(Cp437FromCodePoint(U'\x1b'), std::nullopt) << "a control code is no glyph";
}

TEST(Cp437, TextConvertsByteByByte) {
  std::string out = "> ";
  // The length 20 covers the whole literal. The text already in out must survive, and the escape
  // byte must come out as a visible arrow, leaving "[2J" as plain text.
  AppendCp437AsUtf8(out, std::string_view("MERIX Ver 2.2\xE1 \x1b[2J\xC4", 20));
  EXPECT_EQ(out, "> MERIX Ver 2.2ß ←[2J─");
}

}  // namespace
}  // namespace merix::platform
