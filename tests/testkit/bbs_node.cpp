/*
 * Runs the node program as a child with its standard input and output on two pipes. The parent
 * keeps one end of each, and Ask uses them to send a command and wait for the answer line. The
 * destructor closes the node's input first and waits for the process afterwards.
 */
#include "testkit/bbs_node.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "testkit/reap_child.h"

namespace merix::testing {

BbsNode::BbsNode() {
  int in[2];
  int out[2];
  // Close-on-exec keeps these ends out of other programs the test starts; a stray copy of in[1]
  // would keep the node from seeing end of input.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe for the BBS node");
  }
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork for the BBS node");
  if (pid_ == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::close_range(3, ~0U, 0);
    ::execl(MERIX_BBS_NODE, MERIX_BBS_NODE, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  toNode_ = in[1];
  fromNode_ = out[0];
}

BbsNode::~BbsNode() {
  if (toNode_ >= 0) ::close(toNode_);  // end of input ends the node
  if (fromNode_ >= 0) ::close(fromNode_);
  if (pid_ > 0) {
    ReapChild(pid_);
  }
}

std::string BbsNode::Ask(const std::string& command) {
  std::string line = command + "\n";
  std::size_t sent = 0;
  while (sent < line.size()) {
    ssize_t n = ::write(toNode_, line.data() + sent, line.size() - sent);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return "error node-gone";
    sent += static_cast<std::size_t>(n);
  }
  for (;;) {
    std::size_t end = pending_.find('\n');
    if (end != std::string::npos) {
      std::string answer = pending_.substr(0, end);
      // Bytes read past the newline stay in pending_ for the next Ask.
      pending_.erase(0, end + 1);
      return answer;
    }
    char buffer[256];
    ssize_t n = ::read(fromNode_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return "error node-gone";
    pending_.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace merix::testing
