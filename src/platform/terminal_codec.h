// The terminal's side of the screen, free of any I/O so it can be tested:
// the bytes that bring a terminal from one shown screen to the next, and
// the decoding of the bytes a keyboard sends into PC key codes.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace merix::platform {

struct TerminalSize {
  int columns = 80;
  int rows = 25;
};

// The SGR sequence of an attribute byte: the 16 colours and blink; without
// colour only reverse (any background but black) and blink are kept. With
// `ice` the attribute's blink bit makes the background bright instead.
std::string SgrOf(std::uint8_t attribute, bool colour, bool ice = false);

// Appends the bytes that turn a terminal showing `shown` (nullptr: its
// contents are unknown, so it is cleared and every cell drawn) into one
// showing `next`; both are 80 x 25 cells of character and attribute. Only
// cells inside `size` are sent, every one as its code page 437 glyph, and
// only the changed ones. Assumes autowrap is off. Leaves the terminal's
// cursor position undefined.
void AppendFrame(std::string& out, const std::uint8_t* shown, const std::uint8_t* next,
                 TerminalSize size, bool colour);

// Keyboard bytes to key codes: printable bytes are themselves, UTF-8 input
// becomes its code page 437 byte, DEL becomes backspace, and the escape
// sequences of cursor and function keys become 0 followed by their scan
// code. A lone ESC is known only when no more bytes follow in time: the
// reader calls Flush after its timeout.
class KeyDecoder {
 public:
  void Feed(std::string_view bytes);
  // The timeout after ESC passed (or input ended): what is pending is
  // taken as typed keys.
  void Flush();
  // True while the pending bytes may still become an escape sequence.
  bool Incomplete() const { return !pending_.empty(); }
  bool HasKey() const { return !keys_.empty(); }
  // The next key without taking it (0 when there is none).
  int PeekKey() const { return keys_.empty() ? 0 : keys_.front(); }
  int TakeKey();

 private:
  void Decode(bool final);
  // Each returns the bytes of `p` used, 0 when more bytes are needed.
  std::size_t DecodeEscape(std::string_view p, bool final);
  std::size_t DecodeUtf8(std::string_view p, bool final);
  void Extended(int scanCode);

  std::string pending_;
  std::deque<int> keys_;
};

}  // namespace merix::platform
