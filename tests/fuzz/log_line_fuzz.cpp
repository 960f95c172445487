// The download-log line parser, on lines of up to 80 characters (what the
// line reader hands it).
#include "fuzz/fuzz_rig.h"
#include "testkit/log_lines.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view line = merix::fuzzing::AsText(data, size < 80 ? size : 80);
  merix::testing::LogEntry entry = merix::testing::ParseLogLine(line);
  // The fields stay within their room.
  if (entry.fileName.size() > 12 || entry.dlDate.size() > 16 || entry.dlTime.size() > 5) {
    __builtin_trap();
  }
  return 0;
}
