// The BBS's own files: four lines of the BBS system file, one conference
// record of the ".@@@" file per conference, and the conference's DIR list.
#pragma once

#include <string_view>

namespace merix::run {
struct RunContext;
}

namespace merix::app {

void ReadSystemFile(run::RunContext& ctx);
// entry: the conferenceList text; its digits give the conference number.
bool ReadConferenceRecord(run::RunContext& ctx, std::string_view entry);
void ReadDirList(run::RunContext& ctx);

}  // namespace merix::app
