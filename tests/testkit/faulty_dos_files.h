// FaultyDosFiles: forwards to another DosFiles and makes chosen operations fail,
// for tests of the failure paths (a full disk, a denied open, a failing
// rename), or runs a test's own step just before a chosen operation (to
// let another process act at that exact moment of a run).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/dos_files.h"
#include "platform/forwarding_dos_files.h"

namespace merix::testing {

// One counter per operation of DosFiles.
inline constexpr int kOperationCount = static_cast<int>(platform::DosOperation::kHostPath) + 1;

class FaultyDosFiles : public platform::ForwardingDosFiles {
 public:
  explicit FaultyDosFiles(platform::DosFiles& inner) : ForwardingDosFiles(inner) {}

  // The operation fails with code after `skip` calls of it that succeed;
  // `times` calls fail (-1: every later call). pathContains, when not
  // empty, limits the rule to calls on paths containing it (for handle
  // operations, the path the handle was opened with). A write rule with
  // code 0 makes writes short (a full disk). A create rule fails
  // create-new calls too.
  void FailOperation(platform::DosOperation op, std::uint16_t code, int skip = 0, int times = -1,
                     std::string pathContains = "");
  void ClearFaults() { rules_.clear(); }
  // Runs step just before each call of op on a path containing
  // pathContains (every call when empty), after `skip` such calls, at most
  // `times` times (-1: every time). The call itself then goes on as usual
  // (or fails, when a fault rule fires for it).
  void BeforeOperation(platform::DosOperation op, std::function<void()> step,
                       std::string pathContains = "", int skip = 0, int times = 1);
  // How often an operation was called.
  int Calls(platform::DosOperation op) const;

  std::uint16_t Open(std::string_view path, platform::OpenMode mode,
                     platform::Handle* handle) override;
  std::uint16_t Create(std::string_view path, platform::Handle* handle) override;
  std::uint16_t CreateNew(std::string_view path, platform::Handle* handle) override;
  std::uint16_t Read(platform::Handle handle, void* buffer, std::size_t count,
                     std::size_t* bytesRead) override;
  std::uint16_t Write(platform::Handle handle, const void* buffer, std::size_t count,
                      std::size_t* bytesWritten) override;
  std::uint16_t Seek(platform::Handle handle, std::int64_t offset, platform::SeekMethod method,
                     std::uint64_t* position) override;
  std::uint16_t Sync(platform::Handle handle) override;
  std::uint16_t Close(platform::Handle handle) override;
  std::uint16_t GetStamp(platform::Handle handle, platform::DosStamp* stamp) override;
  std::uint16_t SetStamp(platform::Handle handle, platform::DosStamp stamp) override;
  std::uint16_t Find(std::string_view pattern, std::uint8_t attributeMask,
                     std::vector<platform::FoundFile>* found) override;
  std::uint16_t Rename(std::string_view from, std::string_view to) override;
  std::uint16_t Replace(std::string_view from, std::string_view to) override;
  std::uint16_t Link(std::string_view existing, std::string_view link) override;
  std::uint16_t Remove(std::string_view path) override;
  std::uint16_t Identify(platform::Handle handle, platform::FileIdentity* identity) override;
  std::uint16_t IdentifyPath(std::string_view path, platform::FileIdentity* identity) override;
  std::uint16_t LockForRewrite(platform::Handle handle) override;
  std::uint16_t LockRunMarker(std::string_view path, platform::RunLockReport* report) override;
  std::uint16_t OpenForWritingElsewhere(platform::Handle handle, bool* held) override;
  std::uint16_t HostPath(std::string_view path, std::string* hostPath) override;

 private:
  struct Step {
    platform::DosOperation op;
    std::function<void()> step;
    std::string pathContains;
    int skip;
    int times;
  };
  struct Rule {
    platform::DosOperation op;
    std::uint16_t code;
    int skip;
    int times;
    std::string pathContains;
  };
  // Returns the rule that fires for this call, or nullptr.
  Rule* Match(platform::DosOperation op, std::string_view path);
  std::string PathOf(platform::Handle handle) const;

  std::vector<Rule> rules_;
  std::vector<Step> steps_;
  std::vector<std::pair<platform::Handle, std::string>> handlePaths_;
  int calls_[kOperationCount] = {};
};

}  // namespace merix::testing
