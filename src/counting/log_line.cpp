#include "counting/log_line.h"

#include <cstring>

namespace merix::counting {

LogFields SplitLogLine(std::string_view line) {
  // The fields as the skip-runs splitter gives them with the delimiter set
  // ",": a field starts at the first character that is not a comma and ends
  // before the next comma. Only the first five are looked at.
  LogFields fields;
  const std::string_view source = line.substr(0, 80);
  const char* p = source.data();
  const char* const end = p + source.size();
  for (int field = 1; field <= 5; ++field) {
    while (p < end && *p == ',') ++p;
    if (p >= end) break;
    const char* start = p;
    const void* comma = std::memchr(p, ',', static_cast<std::size_t>(end - p));
    p = comma != nullptr ? static_cast<const char*>(comma) : end;
    StoreLogField(fields, field, std::string_view(start, static_cast<std::size_t>(p - start)));
  }
  return fields;
}

}  // namespace merix::counting
