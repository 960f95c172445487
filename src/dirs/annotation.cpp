#include "dirs/annotation.h"

#include <string>

#include "app/run_context.h"
#include "support/text.h"

namespace merix::dirs {

namespace {

// The letters every built-in annotation spells, whatever its count and
// column: "| Downloaded -> 12 Time(s)".
constexpr std::string_view kBuiltInLetters = "DOWNLOADEDTIMES";

// The blank run that puts the bar in column pipeColumn. The run holds 0 to
// 81 blanks: a PIPE of 1 or less puts the bar in column 1, one above 82 in
// column 82.
CountedString<81> BlankRun(std::int16_t pipeColumn) {
  int blanks = pipeColumn - 1;
  if (blanks < 0) blanks = 0;
  if (blanks > 81) blanks = 81;
  return CountedString<81>(std::string(static_cast<std::size_t>(blanks), ' '));
}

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

void ReplaceMacro(Text255& text, std::string_view macro, std::string_view value) {
  if (macro.size() > 128) macro = macro.substr(0, 128);
  if (value.size() > 128) value = value.substr(0, 128);
  if (macro.empty()) return;
  for (int replaced = 0; replaced < 10; ++replaced) {
    std::string_view current = text.view();
    std::size_t at = current.find(macro);
    if (at == std::string_view::npos) return;
    std::string next;
    next.reserve(current.size() - macro.size() + value.size());
    next.append(current.substr(0, at));
    next.append(value);
    next.append(current.substr(at + macro.size()));
    text = next;  // cut to 255
  }
}

void BuildAnnotation(RunContext& ctx) {
  const counting::WorkRecord& record = ctx.workDb.currentRecord;
  CountedString<81> blanks = BlankRun(ctx.settings.pipeColumn);
  CountedString<100> line = blanks;
  if (!ctx.settings.userString.empty()) {
    Text255 expansion = ctx.settings.userString;
    CountedString<4> countText = WordToText(record.Count());
    CountedString<10> dateText = record.DlDate();
    CountedString<5> timeText = record.DlTime();
    ReplaceMacro(expansion, "@DLTIME@", timeText);
    ReplaceMacro(expansion, "@DLDATE@", dateText);
    ReplaceMacro(expansion, "@USERCOUNT@", countText);
    line += "| ";
    line += expansion.view();
  } else {
    line += "| Downloaded -> ";
    line += WordToText(record.Count()).view();
    line += " Time(s)";
  }
  ctx.annotationLine = line;
}

std::uint32_t LetterSet(std::string_view text) {
  std::uint32_t set = 0;
  for (char c : text) {
    char up = UpcaseChar(c);
    if (IsLetterAZ(up)) set |= std::uint32_t{1} << (up - 'A');
  }
  return set;
}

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
