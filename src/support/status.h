// Status: how a file operation above the DOS file services ended. Either
// success, or a failure with the DOS code the services gave (0 when the
// failure had none: nothing was tried, for want of attempts or of a name).
// Whether the failure was shown on the screen is the layer's own rule
// (support/resilient_files.h), not part of the value.
//
// It is a plain value: a caller that cannot go on turns it into the end of
// the run (support/termination.h), one that can keeps it or drops it.
#pragma once

#include <cstdint>

namespace merix::support {

class Status {
 public:
  // Success.
  Status() = default;

  // A failure with the DOS code the services gave.
  static Status Failed(std::uint16_t code) { return Status(code); }
  // A failure with no DOS code: no call was made.
  static Status NotTried() { return Status(0); }
  // Success for code 0, else its failure.
  static Status FromCode(std::uint16_t code) { return code == 0 ? Status() : Status(code); }

  bool ok() const { return !failed_; }
  std::uint16_t code() const { return code_; }

 private:
  explicit Status(std::uint16_t code) : failed_(true), code_(code) {}

  bool failed_ = false;
  std::uint16_t code_ = 0;
};

}  // namespace merix::support
