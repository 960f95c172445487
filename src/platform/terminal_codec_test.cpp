/*
 * Checks both directions of the terminal codec. Frames from AppendFrame are fed to a small
 * emulator, and its cells are then compared with the glyph and SGR that the source screen calls
 * for; since that comparison uses SgrOf itself, separate tables pin SgrOf to literal strings. The
 * keyboard cases feed KeyDecoder one read at a time, flush it where the timeout is meant to pass,
 * and compare the drained keys.
 */
#include "platform/terminal_codec.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/display.h"

namespace merix::platform {
namespace {

using Screen = std::array<std::uint8_t, kScreenBytes>;

// A strict little terminal with autowrap off: it knows cursor moves, SGR
// and erase-display and fails on anything else, in particular on any raw
// control byte or a write outside its size.
class Emulator {
 public:
  explicit Emulator(TerminalSize size)
      : size_(size),
        glyphs_(static_cast<std::size_t>(size.columns * size.rows), " "),
        sgrs_(glyphs_.size(), "") {}

  // Cells, cursor, SGR and the write count carry over between calls, so a diff can be fed on top
  // of a full frame. A sequence or glyph must be whole within one call. The first error stops this
  // and every later feed.
  void Feed(const std::string& bytes) {
    std::size_t i = 0;
    while (i < bytes.size() && error_.empty()) {
      const auto b = static_cast<unsigned char>(bytes[i]);
      if (b == 0x1B) {
        i = Sequence(bytes, i);
      } else if (b < 0x20 || b == 0x7F) {
        error_ = "raw control byte " + std::to_string(b);
      } else {
        // The lead byte gives the glyph's length, so a three-byte character starting with 0xE2
        // lands in one cell as one string.
        std::size_t length = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
        Put(bytes.substr(i, length));
        i += length;
      }
    }
  }

  const std::string& error() const { return error_; }
  int writes() const { return writes_; }
  const std::string& Glyph(int column, int row) const { return glyphs_[Index(column, row)]; }
  const std::string& Sgr(int column, int row) const { return sgrs_[Index(column, row)]; }

 private:
  // Rows are as wide as the emulated terminal, unlike the screen data with its fixed 80: column 3
  // of row 2 is cell 83 at 40 columns, but cell 163 in a Screen.
  std::size_t Index(int column, int row) const {
    return static_cast<std::size_t>(row * size_.columns + column);
  }

  std::size_t Sequence(const std::string& bytes, std::size_t start) {
    if (start + 1 >= bytes.size() || bytes[start + 1] != '[') {
      error_ = "ESC not starting a CSI sequence";
      return bytes.size();
    }
    std::size_t i = start + 2;
    while (i < bytes.size() && ((bytes[i] >= '0' && bytes[i] <= '9') || bytes[i] == ';')) ++i;
    if (i >= bytes.size()) {
      error_ = "unterminated sequence";
      return i;
    }
    const std::string params = bytes.substr(start + 2, i - start - 2);
    switch (bytes[i]) {
      case 'H': {
        // AppendFrame writes both numbers, counted from 1: "12;40" becomes row 11, column 39.
        const auto semi = params.find(';');
        row_ = std::stoi(params.substr(0, semi)) - 1;
        column_ = std::stoi(params.substr(semi + 1)) - 1;
        if (row_ < 0 || row_ >= size_.rows || column_ < 0 || column_ >= size_.columns) {
          error_ = "cursor moved off the terminal";
        }
        break;
      }
      case 'm':
        // The sequence is kept as text, not interpreted, so a cell can be compared directly with
        // SgrOf's result. This works because each SGR from SgrOf starts with a reset and owes
        // nothing to the one before.
        sgr_ = bytes.substr(start, i + 1 - start);
        break;
      case 'J':
        if (params != "2") error_ = "unexpected erase " + params;
        for (auto& g : glyphs_) g = " ";
        for (auto& s : sgrs_) s = sgr_;
        break;
      default:
        error_ = std::string("unexpected sequence final ") + bytes[i];
    }
    return i + 1;
  }

  void Put(const std::string& glyph) {
    if (row_ < 0 || column_ < 0) {
      error_ = "write before any cursor move";
      return;
    }
    glyphs_[Index(column_, row_)] = glyph;
    sgrs_[Index(column_, row_)] = sgr_;
    ++writes_;
    // A frame that ran on into the next row without a cursor move would overwrite the last column
    // here, and the glyph comparison would show it.
    if (column_ < size_.columns - 1) ++column_;  // autowrap off: stays in the last column
  }

  TerminalSize size_;
  std::vector<std::string> glyphs_;
  std::vector<std::string> sgrs_;
  std::string sgr_ = "\x1b[0m";
  std::string error_;
  // -1 means not yet positioned: a frame has to move the cursor before its first glyph.
  int row_ = -1;
  int column_ = -1;
  int writes_ = 0;
};

// A screen with every byte value in it, in varied attributes.
Screen PatternScreen() {
  Screen s{};
  for (std::size_t cell = 0; cell < kScreenBytes / 2; ++cell) {
    s[cell * 2] = static_cast<std::uint8_t>(cell % 256);
    // Seven neighbouring cells share an attribute, so runs where AppendFrame omits the repeated
    // SGR are covered too. The 2000 cells reach 1999 / 7 = 285, enough to pass through all 256
    // attributes; cell 300, for example, holds character 44 with attribute 42.
    s[cell * 2 + 1] = static_cast<std::uint8_t>((cell / 7) % 256);
  }
  return s;
}

// Every visible cell of the emulator shows the glyph and SGR of `screen`.
void ExpectShows(const Emulator& term, const Screen& screen, TerminalSize size, bool colour,
                 const char* label) {
  // Checked first, because after an error the remaining bytes were not applied and the cells mean
  // little. A failed ASSERT leaves only this helper; the calling test goes on.
  ASSERT_EQ(term.error(), "") << label;
  for (int r = 0; r < size.rows; ++r) {
    for (int c = 0; c < size.columns; ++c) {
      const std::size_t i = static_cast<std::size_t>(r * 80 + c) * 2;
      ASSERT_EQ(term.Glyph(c, r), Cp437Glyph(screen[i])) << label << " at " << c + 1 << "," << r + 1;
      ASSERT_EQ(term.Sgr(c, r), SgrOf(screen[i + 1], colour)) << label << " at " << c + 1 << ","
                                                              << r + 1;
    }
  }
}

TEST(TerminalFrames, FullFrameShowsEveryCellAsItsGlyph) {
  const Screen screen = PatternScreen();
  for (bool colour : {true, false}) {
    std::string out;
    AppendFrame(out, nullptr, screen.data(), {80, 25}, colour);
    Emulator term({80, 25});
    term.Feed(out);
    ExpectShows(term, screen, {80, 25}, colour, colour ? "colour" : "no colour");
  }
}

TEST(TerminalFrames, LaterFramesSendOnlyTheChangedCells) {
  const Screen first = PatternScreen();
  Screen second = first;
  // Two corners, the end of the first row, and a neighbouring pair whose second cell needs no
  // cursor move of its own.
  const std::pair<int, int> changed[] = {{0, 0}, {79, 0}, {40, 12}, {41, 12}, {79, 24}};
  for (auto [c, r] : changed) {
    const std::size_t i = static_cast<std::size_t>(r * 80 + c) * 2;
    second[i] = 0x1B;  // an ESC in the data
    second[i + 1] = 0x8C;
  }
  std::string out;
  AppendFrame(out, nullptr, first.data(), {80, 25}, true);
  Emulator term({80, 25});
  term.Feed(out);
  const int fullWrites = term.writes();

  std::string diff;
  AppendFrame(diff, first.data(), second.data(), {80, 25}, true);
  term.Feed(diff);
  ExpectShows(term, second, {80, 25}, true, "after the diff");
  // Redrawing an unchanged cell would look the same on the emulator, so only the write count can
  // reveal it.
  EXPECT_EQ(term.writes() - fullWrites, 5) << "only the changed cells are sent";

  std::string nothing;
  // With no cell drawn, no SGR was set, so even the closing reset is left out.
  AppendFrame(nothing, second.data(), second.data(), {80, 25}, true);
  EXPECT_EQ(nothing, "") << "an unchanged screen sends nothing";
}

TEST(TerminalFrames, ASmallerTerminalShowsWhatFits) {
  const Screen screen = PatternScreen();
  for (TerminalSize size : {TerminalSize{40, 10}, TerminalSize{120, 12}, TerminalSize{80, 50}}) {
    std::string out;
    AppendFrame(out, nullptr, screen.data(), size, true);
    // The screen data ends at 80 x 25, so a 120 x 12 terminal is compared over 80 x 12 cells and
    // an 80 x 50 one over 80 x 25.
    const TerminalSize shown{std::min(size.columns, 80), std::min(size.rows, 25)};
    Emulator term(size);  // fails on any write or move outside it
    term.Feed(out);
    ExpectShows(term, screen, shown, true, "smaller terminal");
  }
}

TEST(TerminalFrames, AttributesBecomeSgr) {
  struct Case {
    std::uint8_t attribute;
    bool colour;
    const char* sgr;
  } cases[] = {
      {0x07, true, "\x1b[0;37;40m"},     {0x1F, true, "\x1b[0;97;44m"},
      {0x8C, true, "\x1b[0;91;40;5m"},   {0x0E, true, "\x1b[0;93;40m"},
      {0x12, true, "\x1b[0;32;44m"},     {0xDB, true, "\x1b[0;96;45;5m"},
      {0x46, true, "\x1b[0;33;41m"},     {0x03, true, "\x1b[0;36;40m"},
      {0x07, false, "\x1b[0m"},          {0x1F, false, "\x1b[0;7m"},
      {0x8C, false, "\x1b[0;5m"},        {0xDB, false, "\x1b[0;7;5m"},
  };
  // Worked through for 0xDB: foreground 11 is bright, 90 + 6 = 96; background 5 gives 40 + 5 = 45;
  // the top bit adds 5 for blink. Without colour, the background that isn't black leaves only 7,
  // followed by the same blink.
  for (const Case& c : cases) {
    EXPECT_EQ(SgrOf(c.attribute, c.colour), c.sgr) << int(c.attribute) << " " << c.colour;
  }
}

TEST(TerminalFrames, IceTurnsTheBlinkBitIntoABrightBackground) {
  struct Case {
    std::uint8_t attribute;
    bool colour;
    const char* sgr;
  } cases[] = {
      {0x9A, true, "\x1b[0;92;104m"}, {0xFF, true, "\x1b[0;97;107m"},
      {0x8C, true, "\x1b[0;91;100m"}, {0x1F, true, "\x1b[0;97;44m"},
      {0x8C, false, "\x1b[0;7m"},     {0x07, false, "\x1b[0m"},
  };
  // For 0x9A the foreground 10 gives 90 + 2 = 92 and the background 1, made bright, 100 + 4 = 104.
  // Without colour, 0x8C turns to reverse although its background number is 0, since the bright
  // bit alone counts as a background.
  for (const Case& c : cases) {
    EXPECT_EQ(SgrOf(c.attribute, c.colour, true), c.sgr) << int(c.attribute) << " " << c.colour;
  }
}

// ---- Keyboard --------------------------------------------------------------

TEST(TerminalKeys, BytesBecomePcKeyCodes) {
  struct Case {
    const char* label;
    std::vector<std::string> reads;  // what each read from the terminal gives
    bool timeout;                    // the ESC timeout passes at the end
    std::vector<int> keys;
  } cases[] = {
      {"letters", {"aQ"}, false, {'a', 'Q'}},
      {"a lone ESC after the timeout", {"\x1b"}, true, {27}},
      {"ESC is undecided before the timeout", {"\x1b"}, false, {}},
      {"up arrow", {"\x1b[A"}, false, {0, 72}},
      {"an arrow split over reads", {"\x1b", "[", "B"}, false, {0, 80}},
      {"application-mode keys", {"\x1bOD\x1bOP"}, false, {0, 75, 0, 59}},
      {"editing keys",
       {"\x1b[5~\x1b[6~\x1b[2~\x1b[3~\x1b[1~\x1b[4~\x1b[H\x1b[F"},
       false,
       {0, 73, 0, 81, 0, 82, 0, 83, 0, 71, 0, 79, 0, 71, 0, 79}},
      {"function keys", {"\x1b[15~\x1b[21~\x1b[[A"}, false, {0, 63, 0, 68, 0, 59}},
      {"modifiers are ignored", {"\x1b[1;5C"}, false, {0, 77}},
      {"ESC followed by a letter", {"\x1bq"}, false, {27, 'q'}},
      {"two ESCs", {"\x1b\x1b"}, true, {27, 27}},
      {"DEL is backspace, CR stays", {"\x7f\r"}, false, {8, 13}},
      {"UTF-8 becomes code page 437", {"\xC3\xBC\xC3", "\x9F"}, false, {0x81, 0xE1}},
      {"a glyph without a code page 437 byte is dropped", {"\xE2\x82\xAC" "x"}, false, {'x'}},
      {"unknown sequences are dropped", {"\x1b[200~x\x1b[99~"}, false, {'x'}},
      {"a cut sequence at the timeout is typed keys", {"\x1b["}, true, {27, '['}},
  };
  for (const Case& c : cases) {
    KeyDecoder decoder;
    // Feeding read by read shows that undecided bytes are kept: 0xC3 at the end of one read waits
    // for 0x9F in the next, and the two become the single key 0xE1.
    for (const std::string& read : c.reads) decoder.Feed(read);
    // Flush turns a waiting ESC into key 27 and decodes what follows it afresh, which is how a cut
    // "ESC [" yields 27 and then '['.
    if (c.timeout) decoder.Flush();
    std::vector<int> keys;
    while (decoder.HasKey()) keys.push_back(decoder.TakeKey());
    EXPECT_EQ(keys, c.keys) << c.label;
    // Only a lone ESC without the timeout may leave bytes pending. The split arrow ends with the
    // read "B", which completes its sequence, so nothing may remain there.
    EXPECT_EQ(decoder.Incomplete(), !c.timeout && c.reads.back() == "\x1b") << c.label;
  }
}

}  // namespace
}  // namespace merix::platform
