// The configuration file reader, on any bytes.
#include "app/configuration.h"
#include "fuzz/fuzz_rig.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A new rig per input keeps one load's settings out of the next.
  merix::fuzzing::FuzzRig rig;
  // Put writes the bytes first, then returns their DOS path, C:\MERIX.CFG.
  rig.ctx.settings.configPath = rig.Put("MERIX.CFG", merix::fuzzing::AsText(data, size));
  merix::fuzzing::RunToItsEnd([&] { merix::app::LoadConfiguration(rig.ctx); });
  return 0;
}
