// Entries that reach a listing after it was read: a node that asks no lock
// can open the old listing just before the new contents take its name and
// write its entry after that, into a file nobody reads any more. Once the
// new listing has the name, the old file is watched until no other process
// has it open for writing; whatever reached it after it was read then goes
// to the end of the new listing, under the rewrite lock, as the node would
// have appended it there.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/dos_files.h"
#include "run/run_context.h"

namespace merix::dirs {

// The old listing as it was read: its identity and its last byte (none for
// an empty file, or one it could not be read of), taken just before its
// identity was last checked.
struct ReadListing {
  platform::FileIdentity identity;
  std::optional<std::uint8_t> lastByte;
};

// The byte at offset of the open file; none when it cannot be read (a
// failed seek or read, or no byte there). Why does not matter to a caller:
// an unknown byte is taken as one that differs.
std::optional<std::uint8_t> ByteAt(platform::DosFiles& files, platform::Handle handle,
                                   std::uint64_t offset);

// After the new contents took dirName: waits (as long as the retries of a
// busy listing allow) until no other process has oldFile open for writing,
// then appends to dirName what reached oldFile after it was read. A node
// that wrote over the old file's final Ctrl-Z had its entry begin there.
void CarryLateAppends(run::RunContext& ctx, platform::Handle oldFile, const std::string& dirName,
                      const ReadListing& read);

}  // namespace merix::dirs
