// Shared by the fuzz targets: a run context on a fresh temp directory
// (drive C:) for each input, and the one call that feeds it to a reader,
// taking the two ways a run ends (EndRun and a run-time error) as normal
// outcomes. Anything else (a crash, a sanitizer report, an exception of
// another kind, a hang) is a fault the fuzzer reports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/termination.h"
#include "testkit/dirs_test_bed.h"

namespace merix::fuzzing {

struct FuzzRig : dirs::testing::DirsTestBed {
  // Writes bytes to a file below the temp directory; returns its DOS path.
  std::string Put(const std::string& name, std::string_view bytes) {
    dir.Write(name, std::string(bytes));
    return "C:\\" + name;
  }
};

template <typename F>
void RunToItsEnd(F f) {
  try {
    f();
  } catch (const support::RunEnded&) {
  } catch (const support::RuntimeErrorExit&) {
  }
}

inline std::string_view AsText(const std::uint8_t* data, std::size_t size) {
  return std::string_view(reinterpret_cast<const char*>(data), size);
}

// Splits an input at the first "\n===\n" into two files' contents.
inline std::pair<std::string_view, std::string_view> TwoParts(std::string_view input) {
  std::size_t at = input.find("\n===\n");
  if (at == std::string_view::npos) return {input, {}};
  return {input.substr(0, at), input.substr(at + 5)};
}

}  // namespace merix::fuzzing
