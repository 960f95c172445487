// ReadTextLine: the fast line reader every line-oriented input goes through.
//
// CR is dropped; LF ends the line; Ctrl-Z ends the line (and the file's
// reading loop through TextFile::Eof). At most N characters are stored: when
// N are stored and a further ordinary character arrives, it is consumed and
// discarded and the line ends (the rest of the physical line is the next
// line). At end of file, or at a Ctrl-Z, before any character of a line was
// stored, the line is the single character Ctrl-Z.
#pragma once

#include <cstddef>
#include <string_view>

#include "support/counted_string.h"
#include "support/text_file.h"

namespace merix::support {

// The first LF, CR or Ctrl-Z in [from, end), or end; eight bytes at a time.
const char* FindLineControl(const char* from, const char* end);

// How TakeLinePart stopped.
enum class LinePart {
  kEnded,    // by a LF, or by a character lost after a full line
  kEndMark,  // by a Ctrl-Z (consumed)
  kMore,     // at the end of the text, inside the line
};

// Takes the line, or the next part of it, from [p, end) by the rules above:
// stores characters at out + stored (stored counts them, at most maxChars
// in all); p is then past what was taken.
LinePart TakeLinePart(const char*& p, const char* end, char* out, std::size_t& stored,
                      std::size_t maxChars);

// Reads into out (room for maxChars) and returns the length stored.
std::size_t ReadTextLineInto(TextFile& file, char* out, std::size_t maxChars);

// limit = N + 1 in the terms of the callers (81, 101, 256).
template <std::size_t N>
void ReadTextLine(TextFile& file, CountedString<N>& line) {
  char chars[N];
  std::size_t n = ReadTextLineInto(file, chars, N);
  line.Assign(std::string_view(chars, n));
}

}  // namespace merix::support
