// The annotation line written under a downloaded file's DIR entry, and in
// the list of the work database as it is written.
//
// Built-in form: pipeColumn - 1 blanks, "| Downloaded -> ", the count and
// " Time(s)". Template form (USERSTRING not empty): the same blanks, "| " and
// the template with "@DLTIME@", "@DLDATE@" and "@USERCOUNT@" replaced; in
// the date and the time, a byte that is no digit, blank, '-', '/', ':' or '.'
// shows as '?'.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "run/work_record.h"
#include "support/counted_string.h"

namespace merix::run {

struct RunSettings;

// The annotation line for record under the PIPE column and the USERSTRING
// template of settings.
support::CountedString<100> BuildAnnotation(const RunSettings& settings, const WorkRecord& record);
// The built-in form after its blanks, "| Downloaded -> N Time(s)", appended
// to out (the one place that text is made; the work database's list puts it
// straight into its line).
void AppendBuiltInAnnotation(std::string& out, std::uint16_t count);

// Replaces the leftmost occurrence of macro by value, searching again from
// the start after each replacement, at most ten times; the text stays within
// 255 characters.
void ReplaceMacro(support::Text255& text, std::string_view macro, std::string_view value);

}  // namespace merix::run
