// A user account of the test's own, with a group of its own, made with
// useradd and removed with its group when the object goes (for the tests
// that run as root and give the board's files another owner).
#pragma once

#include <sys/types.h>

#include <string>

namespace merix::testing {

class TestUser {
 public:
  // The name is "mxt", the tag, and the process id: tags keep a test's
  // users apart, the process id the users of tests that run at once.
  explicit TestUser(const std::string& tag);
  ~TestUser();
  TestUser(const TestUser&) = delete;
  TestUser& operator=(const TestUser&) = delete;

  // Whether the account was made (and so has ids).
  bool Made() const { return made_; }
  const std::string& Name() const { return name_; }
  uid_t Uid() const { return uid_; }
  gid_t Gid() const { return gid_; }

 private:
  std::string name_;
  bool added_ = false;  // useradd succeeded
  bool made_ = false;   // and the account has its ids
  uid_t uid_ = 0;
  gid_t gid_ = 0;
};

}  // namespace merix::testing
