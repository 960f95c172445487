// The work-database reader and its search: any bytes as the database, the
// names of its own records and a few others looked up, with and without
// the /DB mark; each search must find the record a plain bisection of the
// bytes finds.
#include <cstdlib>

#include "fuzz/fuzz_rig.h"
#include "run/work_database.h"
#include "testkit/work_db_model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  merix::fuzzing::FuzzRig rig;
  rig.Put("MERIX.DAT", merix::fuzzing::AsText(data, size));
  rig.ctx.switches.markDatabase = size > 0 && (data[0] & 1) != 0;
  merix::fuzzing::RunToItsEnd([&] {
    rig.ctx.workDb.OpenExisting(rig.ctx.filesOnce, rig.ctx.settings.workDatabasePath,
                                rig.ctx.switches.markDatabase);
    std::vector<std::string> keys = {"", "A", "PKZ204G.EXE", "ZZZZZZZZ.ZZZ", std::string(12, '\xFF')};
    for (std::size_t at = 0; at + 13 <= size && keys.size() < 40; at += 43) {
      std::size_t n = data[at] < 12 ? data[at] : 12;
      std::string_view name(reinterpret_cast<const char*>(data) + at + 1, n);
      keys.emplace_back(name);
      while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
      while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
      keys.emplace_back(name);
    }
    const std::string_view file = merix::fuzzing::AsText(data, size);
    for (const std::string& key : keys) {
      std::int64_t number = -1;
      const bool found = rig.ctx.workDb.FindWorkRecord(rig.ctx.filesOnce, key, &number).has_value();
      const std::int64_t expected = merix::testing::ModelBisect(file, key);
      if (found != (expected >= 0) || (found && number != expected)) std::abort();
    }
    rig.ctx.workDb.Close(rig.ctx.filesOnce);
  });
  return 0;
}
