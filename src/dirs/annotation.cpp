#include "dirs/annotation.h"

#include <string>

#include "support/text.h"

namespace merix::dirs {

namespace {

// The letters every built-in annotation spells, whatever its count and
// column: "| Downloaded -> 12 Time(s)".
constexpr std::string_view kBuiltInLetters = "DOWNLOADEDTIMES";

bool IsLetterAZ(char c) { return c >= 'A' && c <= 'Z'; }

// Whether the letters of line, in order, are exactly letters (not empty).
bool SpellsExactly(std::string_view line, std::string_view letters) {
  if (letters.empty()) return false;
  std::size_t next = 0;
  for (char c : line) {
    char up = UpcaseChar(c);
    if (!IsLetterAZ(up)) continue;
    if (next == letters.size() || letters[next] != up) return false;
    ++next;
  }
  return next == letters.size();
}

}  // namespace

Text255 LetterSequence(std::string_view text) {
  Text255 letters;
  for (char c : text) {
    char up = UpcaseChar(c);
    if (IsLetterAZ(up)) letters += up;
  }
  return letters;
}

bool IsOldAnnotation(std::string_view line, std::string_view annotation) {
  Text255 letters = LetterSequence(annotation);
  return SpellsExactly(line, letters) || SpellsExactly(line, kBuiltInLetters);
}

}  // namespace merix::dirs
