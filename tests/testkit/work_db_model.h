// A model of the work-database search for tests, written from the record
// layout and the search rule rather than from WorkDatabase: every 43-byte
// record holds its name's length in byte 0 (at most 12 count) and the name
// in bytes 1-12, read without the blanks at either end. The records are
// taken to be in name order (byte order, a name before any longer name it
// begins); the search looks at the middle record of the part still in
// question (the lower of the two middles when the part holds an even
// number), and goes on in the half where the key would lie until it meets
// the key or nothing is left. On a file out of order it finds what that
// rule finds, no more.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace merix::testing {

inline std::vector<std::string_view> ModelNames(std::string_view file) {
  constexpr std::size_t kRecord = 43;
  std::vector<std::string_view> names;
  for (std::size_t at = 0; at + kRecord <= file.size(); at += kRecord) {
    const std::size_t length = std::min<std::size_t>(static_cast<unsigned char>(file[at]), 12);
    std::string_view name = file.substr(at + 1, length);
    const std::size_t first = name.find_first_not_of(' ');
    name = first == std::string_view::npos ? std::string_view() : name.substr(first);
    name = name.substr(0, name.find_last_not_of(' ') + 1);
    names.push_back(name);
  }
  return names;
}

// The number of the record the search finds for key in records from..to
// (both included), or -1.
inline std::int64_t ModelSearch(const std::vector<std::string_view>& names, std::string_view key,
                                std::int64_t from, std::int64_t to) {
  if (from > to) return -1;
  const std::int64_t middle = from + (to - from) / 2;
  const std::string_view name = names[static_cast<std::size_t>(middle)];
  if (key == name) return middle;
  return key < name ? ModelSearch(names, key, from, middle - 1)
                    : ModelSearch(names, key, middle + 1, to);
}

// The number of the record the search finds for key in the file, or -1.
inline std::int64_t ModelBisect(std::string_view file, std::string_view key) {
  const std::vector<std::string_view> names = ModelNames(file);
  return ModelSearch(names, key, 0, static_cast<std::int64_t>(names.size()) - 1);
}

}  // namespace merix::testing
