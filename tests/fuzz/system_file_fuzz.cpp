// The BBS system file reader (the lines naming the caller log, conference
// file, download log and board title), on any bytes.
#include "app/system_files.h"
#include "fuzz/fuzz_rig.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  merix::fuzzing::FuzzRig rig;
  rig.ctx.settings.systemFilePath = rig.Put("PCBOARD.DAT", merix::fuzzing::AsText(data, size));
  merix::fuzzing::RunToItsEnd([&] { merix::app::ReadSystemFile(rig.ctx); });
  return 0;
}
