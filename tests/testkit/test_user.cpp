#include "testkit/test_user.h"

#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace merix::testing {

namespace {

// useradd, userdel and groupdel refuse while another one holds the account
// files' lock: they are tried again then, for a few seconds.
bool Retried(const std::string& command) {
  for (int attempt = 0; attempt < 50; ++attempt) {
    const int status = std::system((command + " >/dev/null 2>&1").c_str());
    if (status == 0) return true;
    // 1 and 10: the password or the group file could not be updated.
    if (!WIFEXITED(status) || (WEXITSTATUS(status) != 1 && WEXITSTATUS(status) != 10)) return false;
    ::usleep(100000);
  }
  return false;
}

}  // namespace

TestUser::TestUser(const std::string& tag)
    : name_("mxt" + tag + std::to_string(::getpid() % 100000)) {
  // The name is this process's: one in use is left over from an earlier
  // test process of the same PID that was killed before it removed it.
  if (::getpwnam(name_.c_str()) != nullptr) {
    (void)Retried("userdel " + name_);
    (void)Retried("groupdel " + name_);
  }
  added_ = Retried("useradd --user-group --no-create-home --shell /usr/sbin/nologin " + name_);
  if (!added_) return;
  if (const struct passwd* pw = ::getpwnam(name_.c_str())) {
    uid_ = pw->pw_uid;
    gid_ = pw->pw_gid;
    made_ = true;
  }
}

TestUser::~TestUser() {
  if (!added_) return;
  (void)Retried("userdel " + name_);
  // userdel takes the user's own group along where the system is set up so;
  // elsewhere it goes here (a group already gone is no fault).
  (void)Retried("groupdel " + name_);
}

}  // namespace merix::testing
