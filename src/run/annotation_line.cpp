#include "run/annotation_line.h"

#include <charconv>
#include <string>

#include "run/run_context.h"
#include "support/text.h"

namespace merix::run {

namespace {

// The blank run that puts the bar in column pipeColumn. The run holds 0 to
// 81 blanks: a PIPE of 1 or less puts the bar in column 1, one above 82 in
// column 82.
support::CountedString<81> BlankRun(std::int16_t pipeColumn) {
  int blanks = pipeColumn - 1;
  if (blanks < 0) blanks = 0;
  if (blanks > 81) blanks = 81;
  return support::CountedString<81>(std::string(static_cast<std::size_t>(blanks), ' '));
}

// A date or time field of the download log as a listing shows it: callers
// read it, and the log is written by whoever transfers a file, so only what
// a date or a time is made of stays (digits, blanks, '-', '/', ':', '.');
// every other byte shows as '?'.
std::string DateCharacters(std::string_view field) {
  std::string text(field);
  for (char& c : text) {
    const bool kept = (c >= '0' && c <= '9') || c == ' ' || c == '-' || c == '/' || c == ':' ||
                      c == '.';
    if (!kept) c = '?';
  }
  return text;
}

}  // namespace

void ReplaceMacro(support::Text255& text, std::string_view macro, std::string_view value) {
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

support::CountedString<100> BuildAnnotation(const RunSettings& settings, const WorkRecord& record) {
  support::CountedString<81> blanks = BlankRun(settings.pipeColumn);
  support::CountedString<100> line = blanks;
  if (!settings.userString.empty()) {
    support::Text255 expansion = settings.userString;
    support::CountedString<4> countText = support::WordToText(record.Count());
    support::CountedString<10> dateText = DateCharacters(record.DlDate());
    support::CountedString<5> timeText = DateCharacters(record.DlTime());
    ReplaceMacro(expansion, "@DLTIME@", timeText);
    ReplaceMacro(expansion, "@DLDATE@", dateText);
    ReplaceMacro(expansion, "@USERCOUNT@", countText);
    line += "| ";
    line += expansion.view();
  } else {
    std::string text;
    AppendBuiltInAnnotation(text, record.Count());
    line += text;
  }
  return line;
}

void AppendBuiltInAnnotation(std::string& out, std::uint16_t count) {
  char digits[8];
  char* end = std::to_chars(digits, digits + sizeof digits, count).ptr;
  out += "| Downloaded -> ";
  out.append(digits, end);
  out += " Time(s)";
}

}  // namespace merix::run
