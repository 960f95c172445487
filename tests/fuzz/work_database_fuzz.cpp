// The work-database reader and its search: any bytes as the database, the
// names of its own records and a few others looked up, with and without
// the /DB mark.
#include "fuzz/fuzz_rig.h"
#include "run/work_database.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  merix::fuzzing::FuzzRig rig;
  rig.Put("MERIX.DAT", merix::fuzzing::AsText(data, size));
  rig.ctx.switches.markDatabase = size > 0 && (data[0] & 1) != 0;
  merix::fuzzing::RunToItsEnd([&] {
    rig.ctx.workDb.OpenExisting(rig.ctx);
    std::vector<std::string> keys = {"", "A", "PKZ204G.EXE", "ZZZZZZZZ.ZZZ", std::string(12, '\xFF')};
    for (std::size_t at = 0; at + 13 <= size && keys.size() < 40; at += 43) {
      std::size_t n = data[at] < 12 ? data[at] : 12;
      keys.emplace_back(reinterpret_cast<const char*>(data) + at + 1, n);
    }
    for (const std::string& key : keys) (void)rig.ctx.workDb.FindWorkRecord(rig.ctx, key);
    rig.ctx.workDb.Close(rig.ctx);
  });
  return 0;
}
