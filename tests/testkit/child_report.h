// A step of a test run in a child process of its own (one that becomes
// another user, drops a capability, or must not share the test process's
// state), which reports back through a pipe.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace merix::testing {

// Forks, runs job in the child and gives back the text it returned, once
// the child has ended with 0. nullopt when the fork failed, or the child
// was killed or did not end well (job threw, or called _exit with another
// code). The child ends with _exit: the test process's exit handlers and
// the test framework's state stay the parent's.
std::optional<std::string> ReportFromChild(const std::function<std::string()>& job);

}  // namespace merix::testing
