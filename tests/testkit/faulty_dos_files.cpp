// FaultyDosFiles: every call goes to the wrapped services unless a rule
// fires for it. A firing rule makes the call fail without touching the
// files (a close still releases the handle, as close(2) does on failure),
// except a write rule with code 0, which writes half of the bytes and
// reports that short count as a full disk does.
#include "testkit/faulty_dos_files.h"

#include <algorithm>

namespace merix::testing {

// Rules are kept in the order they were added, and that order decides which one fires when several
// match. With skip 2 and times 1, two matching calls pass, the third fails with code and later
// ones pass again.
void FaultyDosFiles::FailOperation(platform::DosOperation op, std::uint16_t code, int skip,
                                   int times, std::string pathContains) {
  rules_.push_back(Rule{op, code, skip, times, std::move(pathContains)});
}

// Steps live in a list of their own, so ClearFaults leaves them in place.
void FaultyDosFiles::BeforeOperation(platform::DosOperation op, std::function<void()> step,
                                     std::string pathContains, int skip, int times) {
  steps_.push_back(Step{op, std::move(step), std::move(pathContains), skip, times});
}

// The counts are taken in Match, so calls that a rule made fail are included. A CreateNew call
// that no kCreateNew rule stops counts under kCreate as well.
int FaultyDosFiles::Calls(platform::DosOperation op) const { return calls_[static_cast<int>(op)]; }

// Counts the call, runs the steps due for it, then picks its rule. Because steps run first, a
// fault added from inside a step already applies to this very call. A step must not call
// BeforeOperation, since growing steps_ would invalidate the loop over it. The returned pointer
// leads into rules_ and holds only until that list changes.
FaultyDosFiles::Rule* FaultyDosFiles::Match(platform::DosOperation op, std::string_view path) {
  ++calls_[static_cast<int>(op)];
  for (Step& step : steps_) {
    if (step.op != op || step.times == 0) continue;
    // An empty path, as PathOf gives for a handle not opened through this object, never satisfies
    // a non-empty pathContains.
    if (!step.pathContains.empty() && path.find(step.pathContains) == std::string_view::npos) {
      continue;
    }
    // Only calls that passed the operation and path tests use up skip.
    if (step.skip > 0) {
      --step.skip;
      continue;
    }
    // Counted down before the step runs, so a step with times 1 that makes the same call itself is
    // not started again. A times of -1 is never changed and so never reaches the 0 that retires an
    // entry.
    if (step.times > 0) --step.times;
    step.step();
  }
  // The loop goes on after a rule has fired, because later rules must still count this call
  // against their own skip.
  Rule* fired = nullptr;
  for (Rule& rule : rules_) {
    if (rule.op != op || rule.times == 0) continue;
    if (!rule.pathContains.empty() && path.find(rule.pathContains) == std::string_view::npos) {
      continue;
    }
    if (rule.skip > 0) {
      --rule.skip;
      continue;
    }
    // A rule that loses here keeps its times. Given two matching rules with skip 0 and times 1,
    // the first call gets the code of the first and the next call that of the second.
    if (fired != nullptr) continue;  // the first rule that fires wins
    if (rule.times > 0) --rule.times;
    fired = &rule;
  }
  return fired;
}

// Returns a copy, which in the callers is a temporary that lives until Match has returned, long
// enough for the view Match takes.
std::string FaultyDosFiles::PathOf(platform::Handle handle) const {
  for (const auto& [h, path] : handlePaths_) {
    if (h == handle) return path;
  }
  return {};
}

namespace {
// Two-path operations match a rule on either path.
std::string BothPaths(std::string_view a, std::string_view b) {
  // The line break keeps a pathContains from matching across the join, on the end of one path and
  // the start of the other.
  std::string both(a);
  both += '\n';
  both += b;
  return both;
}
}  // namespace

std::uint16_t FaultyDosFiles::Open(std::string_view path, platform::OpenMode mode,
                                   platform::Handle* handle) {
  if (Rule* rule = Match(platform::DosOperation::kOpen, path)) {
    *handle = platform::kNoHandle;
    return rule->code;
  }
  std::uint16_t code = Target().Open(path, mode, handle);
  // Only a successful open is recorded, with the path as the caller spelled it; rules on handle
  // operations are compared with that text.
  if (code == dos::kOk) handlePaths_.emplace_back(*handle, std::string(path));
  return code;
}

std::uint16_t FaultyDosFiles::Create(std::string_view path, platform::Handle* handle) {
  if (Rule* rule = Match(platform::DosOperation::kCreate, path)) {
    *handle = platform::kNoHandle;
    return rule->code;
  }
  std::uint16_t code = Target().Create(path, handle);
  if (code == dos::kOk) handlePaths_.emplace_back(*handle, std::string(path));
  return code;
}

std::uint16_t FaultyDosFiles::CreateNew(std::string_view path, platform::Handle* handle) {
  // A create rule stands for every way of creating a file.
  Rule* rule = Match(platform::DosOperation::kCreateNew, path);
  // Asked only when no kCreateNew rule fired, so a call stopped by one uses up neither skip nor
  // times of a kCreate rule.
  if (rule == nullptr) rule = Match(platform::DosOperation::kCreate, path);
  if (rule != nullptr) {
    *handle = platform::kNoHandle;
    return rule->code;
  }
  std::uint16_t code = Target().CreateNew(path, handle);
  if (code == dos::kOk) handlePaths_.emplace_back(*handle, std::string(path));
  return code;
}

std::uint16_t FaultyDosFiles::Read(platform::Handle handle, void* buffer, std::size_t count,
                                   std::size_t* bytesRead) {
  if (Rule* rule = Match(platform::DosOperation::kRead, PathOf(handle))) {
    *bytesRead = 0;
    return rule->code;
  }
  return Target().Read(handle, buffer, count, bytesRead);
}

std::uint16_t FaultyDosFiles::Write(platform::Handle handle, const void* buffer, std::size_t count,
                                    std::size_t* bytesWritten) {
  if (Rule* rule = Match(platform::DosOperation::kWrite, PathOf(handle))) {
    *bytesWritten = 0;
    if (rule->code != dos::kOk) return rule->code;
    // The caller sees the count really written along with the inner call's own code: 7 bytes asked
    // for become 3, and a single byte becomes 0.
    std::size_t written = 0;
    std::uint16_t code = Target().Write(handle, buffer, count / 2, &written);
    *bytesWritten = written;
    return code;
  }
  return Target().Write(handle, buffer, count, bytesWritten);
}

std::uint16_t FaultyDosFiles::Seek(platform::Handle handle, std::int64_t offset,
                                   platform::SeekMethod method, std::uint64_t* position) {
  // When a rule fires, position is left as the caller had it.
  if (Rule* rule = Match(platform::DosOperation::kSeek, PathOf(handle))) return rule->code;
  return Target().Seek(handle, offset, method, position);
}

std::uint16_t FaultyDosFiles::Sync(platform::Handle handle) {
  if (Rule* rule = Match(platform::DosOperation::kSync, PathOf(handle))) return rule->code;
  return Target().Sync(handle);
}

std::uint16_t FaultyDosFiles::Close(platform::Handle handle) {
  // Matched before the handle is forgotten below, as the path is needed for the comparison.
  Rule* rule = Match(platform::DosOperation::kClose, PathOf(handle));
  std::uint16_t code = Target().Close(handle);
  // Dropped whatever the inner close returned, so that a later file given the same handle value is
  // not taken for this one.
  handlePaths_.erase(std::remove_if(handlePaths_.begin(), handlePaths_.end(),
                                    [handle](const auto& entry) { return entry.first == handle; }),
                     handlePaths_.end());
  return rule != nullptr ? rule->code : code;
}

std::uint16_t FaultyDosFiles::GetStamp(platform::Handle handle, platform::DosStamp* stamp) {
  if (Rule* rule = Match(platform::DosOperation::kGetStamp, PathOf(handle))) return rule->code;
  return Target().GetStamp(handle, stamp);
}

std::uint16_t FaultyDosFiles::SetStamp(platform::Handle handle, platform::DosStamp stamp) {
  if (Rule* rule = Match(platform::DosOperation::kSetStamp, PathOf(handle))) return rule->code;
  return Target().SetStamp(handle, stamp);
}

std::uint16_t FaultyDosFiles::Find(std::string_view pattern, std::uint8_t attributeMask,
                                   std::vector<platform::FoundFile>* found) {
  if (Rule* rule = Match(platform::DosOperation::kFind, pattern)) {
    // Emptied so that entries from an earlier search cannot pass for results of the failed one.
    found->clear();
    return rule->code;
  }
  return Target().Find(pattern, attributeMask, found);
}

std::uint16_t FaultyDosFiles::Rename(std::string_view from, std::string_view to) {
  // Recorded handle paths are not changed by a rename, so rules for an open handle go on matching
  // the old name.
  if (Rule* rule = Match(platform::DosOperation::kRename, BothPaths(from, to))) return rule->code;
  return Target().Rename(from, to);
}

std::uint16_t FaultyDosFiles::Replace(std::string_view from, std::string_view to) {
  if (Rule* rule = Match(platform::DosOperation::kReplace, BothPaths(from, to))) return rule->code;
  return Target().Replace(from, to);
}

std::uint16_t FaultyDosFiles::Link(std::string_view existing, std::string_view link) {
  if (Rule* rule = Match(platform::DosOperation::kLink, BothPaths(existing, link)))
    return rule->code;
  return Target().Link(existing, link);
}

std::uint16_t FaultyDosFiles::Remove(std::string_view path) {
  if (Rule* rule = Match(platform::DosOperation::kRemove, path)) return rule->code;
  return Target().Remove(path);
}

std::uint16_t FaultyDosFiles::Identify(platform::Handle handle, platform::FileIdentity* identity) {
  if (Rule* rule = Match(platform::DosOperation::kIdentify, PathOf(handle))) return rule->code;
  return Target().Identify(handle, identity);
}

std::uint16_t FaultyDosFiles::IdentifyPath(std::string_view path,
                                           platform::FileIdentity* identity) {
  // Counted and matched apart from kIdentify, so a rule for one does not affect the other.
  if (Rule* rule = Match(platform::DosOperation::kIdentifyPath, path)) return rule->code;
  return Target().IdentifyPath(path, identity);
}

std::uint16_t FaultyDosFiles::LockForRewrite(platform::Handle handle) {
  if (Rule* rule = Match(platform::DosOperation::kLockForRewrite, PathOf(handle)))
    return rule->code;
  return Target().LockForRewrite(handle);
}

std::uint16_t FaultyDosFiles::LockRunMarker(std::string_view path,
                                             platform::RunLockReport* report) {
  if (Rule* rule = Match(platform::DosOperation::kLockRunMarker, path)) {
    *report = platform::RunLockReport{};
    return rule->code;
  }
  return Target().LockRunMarker(path, report);
}

std::uint16_t FaultyDosFiles::OpenForWritingElsewhere(platform::Handle handle, bool* held) {
  if (Rule* rule = Match(platform::DosOperation::kOpenElsewhere, PathOf(handle))) {
    *held = false;
    return rule->code;
  }
  return Target().OpenForWritingElsewhere(handle, held);
}

std::uint16_t FaultyDosFiles::HostPath(std::string_view path, std::string* hostPath) {
  // The array of counters is sized from kHostPath, so an operation numbered after it would index
  // past the end.
  if (Rule* rule = Match(platform::DosOperation::kHostPath, path)) return rule->code;
  return Target().HostPath(path, hostPath);
}

}  // namespace merix::testing
