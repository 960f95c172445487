// The conference file and DIR list readers: the input is the conference
// file, then "\n===\n", then the DIR list; its first byte picks the
// conference number.
#include "app/system_files.h"
#include "fuzz/fuzz_rig.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  merix::fuzzing::FuzzRig rig;
  auto [conferences, dirList] = merix::fuzzing::TwoParts(merix::fuzzing::AsText(data, size));
  const std::string number = std::to_string(size > 0 ? data[0] % 8 : 0);
  rig.Put("CNAMES.@@@", conferences);
  rig.ctx.settings.conferenceNamesPath = "C:\\CNAMES";
  const std::string listPath = rig.Put("DIR.LST", dirList);
  merix::fuzzing::RunToItsEnd([&] {
    merix::app::ReadConferenceRecord(rig.ctx, number);
    // The list read whatever the record named, and the one given here.
    merix::app::ReadDirList(rig.ctx);
    rig.ctx.conference.dirListPath = listPath;
    merix::app::ReadDirList(rig.ctx);
  });
  return 0;
}
