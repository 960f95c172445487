// The rewrite of one DIR file against a small work database: any bytes as
// the listing. A run that ends normally leaves the listing with every line
// it had, bar old count lines, CRs and what follows an end-of-file mark.
#include <filesystem>

#include "dirs/annotate.h"
#include "dirs/annotation.h"
#include "fuzz/fuzz_rig.h"

namespace {

constexpr std::string_view kCountLine = "                               | Downloaded -> 1 Time(s)";

bool KeptInOrder(std::string_view before, const std::string& after) {
  before = before.substr(0, before.find('\x1A'));
  std::size_t at = 0;
  std::size_t start = 0;
  while (start < before.size()) {
    std::size_t end = before.find('\n', start);
    if (end == std::string_view::npos) end = before.size();
    std::string line;
    for (char c : before.substr(start, end - start)) {
      if (c != '\r') line += c;
    }
    start = end + 1;
    // An old count line (by the rewrite's own rule) is replaced.
    if (merix::dirs::IsOldAnnotation(line, kCountLine)) continue;
    for (char c : line) {
      at = after.find(c, at);
      if (at == std::string::npos) return false;
      ++at;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  merix::fuzzing::FuzzRig rig;
  rig.OpenWorkDatabase({{"ARJ230.EXE", 4}, {"CHESS.ZIP", 1}, {"LHA213.EXE", 5}, {"PKZ204G.EXE", 9}});
  rig.ctx.settings.keepBackups = "YES";
  const std::string_view listing = merix::fuzzing::AsText(data, size);
  rig.Put("DIR1", listing);
  rig.SetDirFiles({"DIR1"});
  bool ended = false;
  merix::fuzzing::RunToItsEnd([&] {
    merix::dirs::AnnotateConference(rig.ctx);
    ended = true;
  });
  if (ended && !KeptInOrder(listing, rig.dir.Read("DIR1"))) __builtin_trap();
  return 0;
}
