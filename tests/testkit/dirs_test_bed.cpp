/*
 * Supplies the file identity that FinishHeldDirFile takes, read from the open listing at the
 * moment of the call.
 */
#include "testkit/dirs_test_bed.h"

#include "platform/dos_codes.h"

namespace merix::dirs::testing {

FinishOutcome FinishDirFile(run::RunContext& ctx, support::TextFile& dirFile,
                            support::TextFile& tempFile, const std::string& dirName,
                            const std::string& tempName, std::uint32_t entriesUpdated) {
  platform::FileIdentity read;
  // On failure the identity is reset to its default value, whatever Identify left there.
  if (ctx.filesOnce.Identify(dirFile.DosHandle(), &read) != dos::kOk) read = {};
  return FinishHeldDirFile(ctx, dirFile, tempFile, dirName, tempName, read, entriesUpdated);
}

}  // namespace merix::dirs::testing
