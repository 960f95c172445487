// The user a run started as root does the board's work as: who it is, and
// the switch to it (group list, group, user) for the rest of the process.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace merix::platform {

struct BoardUser {
  std::uint32_t uid = 0;
  std::uint32_t gid = 0;
  std::string name;  // the account's name, or the number when it has none
};

// "USER" or "USER:GROUP", by name or number; a user without GROUP takes the
// account's own group. nullopt, with why in *error, for an unknown name or
// a user number without an account and without GROUP.
std::optional<BoardUser> LookUpUser(std::string_view userAndGroup, std::string* error);

// The owner and group of the entry at hostPath (after links).
std::optional<BoardUser> OwnerOf(const std::string& hostPath);

// The user of these IDs, named by its account (or by the number).
BoardUser UserOf(std::uint32_t uid, std::uint32_t gid);

// The directory that holds hostPath.
std::string HoldingDirectory(const std::string& hostPath);

// Becomes user for good: the account's group list (or the group alone),
// the group, then the user; checks that root cannot be had back. "" or why
// not. A stamp right held (platform/stamp_right.h) is kept across the
// switch, and is the only privilege left.
std::string BecomeUser(const BoardUser& user);

}  // namespace merix::platform
