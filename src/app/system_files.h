// The BBS's own files: four lines of the BBS system file, one conference
// record of the ".@@@" file per conference, and the conference's DIR list.
#pragma once

#include <string_view>

namespace merix {
struct RunContext;

void ReadSystemFile(RunContext& ctx);
// entry: the conferenceList text; its digits give the conference number.
bool ReadConferenceRecord(RunContext& ctx, std::string_view entry);
void ReadDirList(RunContext& ctx);

}  // namespace merix
