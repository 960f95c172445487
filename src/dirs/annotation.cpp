#include "dirs/annotation.h"

#include <array>
#include <string>

#include "support/text.h"

namespace merix::dirs {

namespace {

// The letters every built-in annotation spells, whatever its count and
// column: "| Downloaded -> 12 Time(s)".
constexpr std::string_view kBuiltInLetters = "DOWNLOADEDTIMES";

// For each byte, the letter A to Z it is after upper-casing, or 0.
const std::array<char, 256>& LetterOf() {
  static const std::array<char, 256> table = [] {
    std::array<char, 256> t{};
    for (int c = 0; c < 256; ++c) {
      char up = support::UpcaseChar(static_cast<char>(c));
      t[static_cast<std::size_t>(c)] = up >= 'A' && up <= 'Z' ? up : 0;
    }
    return t;
  }();
  return table;
}

// Whether the letters of line, in order, are exactly letters (not empty).
bool SpellsExactly(std::string_view line, std::string_view letters) {
  if (letters.empty()) return false;
  const std::array<char, 256>& letterOf = LetterOf();
  std::size_t next = 0;
  for (char c : line) {
    char letter = letterOf[static_cast<unsigned char>(c)];
    if (letter == 0) continue;
    if (next == letters.size() || letters[next] != letter) return false;
    ++next;
  }
  return next == letters.size();
}

// The letters of text into letters (at most 255); returns their count.
std::size_t TakeLetters(std::string_view text, char (&letters)[255]) {
  const std::array<char, 256>& letterOf = LetterOf();
  std::size_t count = 0;
  for (char c : text) {
    char letter = letterOf[static_cast<unsigned char>(c)];
    if (letter != 0 && count < sizeof letters) letters[count++] = letter;
  }
  return count;
}

}  // namespace

support::Text255 LetterSequence(std::string_view text) {
  char letters[255];
  return support::Text255(std::string_view(letters, TakeLetters(text, letters)));
}

bool OldAnnotationTest::operator()(std::string_view line) {
  if (!lettersTaken_) {
    letterCount_ = TakeLetters(annotation_, letters_);
    lettersBuiltIn_ = std::string_view(letters_, letterCount_) == kBuiltInLetters;
    lettersTaken_ = true;
  }
  if (SpellsExactly(line, std::string_view(letters_, letterCount_))) return true;
  return !lettersBuiltIn_ && SpellsExactly(line, kBuiltInLetters);
}

bool IsOldAnnotation(std::string_view line, std::string_view annotation) {
  return OldAnnotationTest(annotation)(line);
}

}  // namespace merix::dirs
