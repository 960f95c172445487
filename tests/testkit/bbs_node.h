// BbsNode: a BBS node played by a process of the test's own (the program
// tests/node/bbs_node.cpp), driven one command at a time over a pipe: Ask
// returns when the node has done what it was told, so a test never waits
// on a hope that the node got there. The commands are listed in that
// program.
#pragma once

#include <sys/types.h>

#include <string>

namespace merix::testing {

class BbsNode {
 public:
  BbsNode();
  ~BbsNode();  // ends the node (its files and locks go with it)
  BbsNode(const BbsNode&) = delete;
  BbsNode& operator=(const BbsNode&) = delete;

  // Sends one command line and returns the node's answer line.
  std::string Ask(const std::string& command);
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int toNode_ = -1;
  int fromNode_ = -1;
  std::string pending_;
};

}  // namespace merix::testing
