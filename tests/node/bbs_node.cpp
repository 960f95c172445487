// A BBS node for the tests: a process of its own that opens, locks, holds
// and appends to files the way a node under an emulator or a Linux door
// does, one command at a time, so a test knows exactly what the node has
// done when its answer arrives.
//
// Commands (one a line on standard input; one answer line on standard
// output for each):
//   open NAME PATH r|w|rw     keep PATH open under NAME         ok | error ERRNO
//   close NAME                close it (its locks go with it)   ok
//   lock NAME KIND            take a lock without waiting       ok | busy | error ERRNO
//   unlock NAME KIND          give it back                      ok
//   append PATH TEXT          append TEXT CR LF (over a final Ctrl-Z) the way
//                             a DOS write under an emulator does: refused
//                             while another process holds a lock on the
//                             bytes it would write
//                                                               ok | locked | error ERRNO
//   append-unlocked PATH TEXT append TEXT CR LF, asking no lock  ok | error ERRNO
//   write NAME TEXT           write TEXT CR LF at the end of the file kept
//                             open under NAME, asking no lock    ok | error ERRNO
//   seeslock PATH             the strongest lock another process holds on
//                             PATH                              write | read | none
//   quit                      end
// KIND: ofd-write, ofd-read (open-file-description record locks on the whole
// file), classic-write, classic-read (classic record locks on the whole
// file), far (the one-byte classic lock at 2^32 that stands for a DOS share
// mode), flock-ex, flock-sh, lease (a read lease; the file must be open r).
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

namespace {

constexpr off_t kFarByte = off_t{1} << 32;

struct flock Range(short type, off_t start, off_t length) {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = start;
  range.l_len = length;
  return range;
}

std::string Errno(int error) { return "error " + std::to_string(error); }

std::string Lock(int fd, const std::string& kind, bool take) {
  int result = 0;
  if (kind == "ofd-write" || kind == "ofd-read") {
    struct flock lock = Range(take ? (kind == "ofd-write" ? F_WRLCK : F_RDLCK) : F_UNLCK, 0, 0);
    result = ::fcntl(fd, F_OFD_SETLK, &lock);
  } else if (kind == "classic-write" || kind == "classic-read") {
    struct flock lock = Range(take ? (kind == "classic-write" ? F_WRLCK : F_RDLCK) : F_UNLCK, 0, 0);
    result = ::fcntl(fd, F_SETLK, &lock);
  } else if (kind == "far") {
    int mode = ::fcntl(fd, F_GETFL) & O_ACCMODE;
    struct flock lock = Range(take ? (mode == O_RDONLY ? F_RDLCK : F_WRLCK) : F_UNLCK, kFarByte, 1);
    result = ::fcntl(fd, F_SETLK, &lock);
  } else if (kind == "flock-ex" || kind == "flock-sh") {
    result = ::flock(fd, take ? ((kind == "flock-ex" ? LOCK_EX : LOCK_SH) | LOCK_NB) : LOCK_UN);
  } else if (kind == "lease") {
    result = ::fcntl(fd, F_SETLEASE, take ? F_RDLCK : F_UNLCK);
  } else {
    return "error unknown-kind";
  }
  if (result == 0) return "ok";
  if (errno == EAGAIN || errno == EACCES || errno == EWOULDBLOCK) return "busy";
  return Errno(errno);
}

// Appends the way a DOS program appends to a text file: over the file's
// final Ctrl-Z, when it has one.
std::string Append(const std::string& path, const std::string& text, bool askLocks) {
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return Errno(errno);
  const std::string line = text + "\r\n";
  struct stat st {};
  ::fstat(fd, &st);
  off_t at = st.st_size;
  char last = 0;
  if (at > 0 && ::pread(fd, &last, 1, at - 1) == 1 && last == '\x1A') --at;
  if (askLocks) {
    struct flock probe = Range(F_WRLCK, at, static_cast<off_t>(line.size()));
    if (::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK) {
      ::close(fd);
      return "locked";
    }
  }
  ssize_t n = ::pwrite(fd, line.data(), line.size(), at);
  int error = errno;
  ::close(fd);
  if (n != static_cast<ssize_t>(line.size())) return Errno(error);
  return "ok";
}

std::string SeesLock(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Errno(errno);
  struct flock probe = Range(F_RDLCK, 0, 0);
  std::string answer = "none";
  if (::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK) {
    answer = "write";
  } else {
    probe = Range(F_WRLCK, 0, 0);
    if (::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK) answer = "read";
  }
  ::close(fd);
  return answer;
}

}  // namespace

int main() {
  // A lease break is told by SIGIO, whose default would end the node; the
  // test decides when the node gives a lease up.
  ::signal(SIGIO, SIG_IGN);
  std::map<std::string, int> files;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string command;
    words >> command;
    std::string answer;
    if (command == "open") {
      std::string name, path, mode;
      words >> name >> path >> mode;
      int flags = mode == "r" ? O_RDONLY : mode == "w" ? O_WRONLY : O_RDWR;
      int fd = ::open(path.c_str(), flags | O_CLOEXEC);
      if (fd < 0) {
        answer = Errno(errno);
      } else {
        files[name] = fd;
        answer = "ok";
      }
    } else if (command == "close") {
      std::string name;
      words >> name;
      if (files.count(name) != 0) ::close(files[name]);
      files.erase(name);
      answer = "ok";
    } else if (command == "lock" || command == "unlock") {
      std::string name, kind;
      words >> name >> kind;
      answer = files.count(name) == 0 ? "error no-such-file" : Lock(files[name], kind, command == "lock");
    } else if (command == "append" || command == "append-unlocked") {
      std::string path, text;
      words >> path;
      std::getline(words >> std::ws, text);
      answer = Append(path, text, command == "append");
    } else if (command == "write") {
      std::string name, text;
      words >> name;
      std::getline(words >> std::ws, text);
      text += "\r\n";
      if (files.count(name) == 0) {
        answer = "error no-such-file";
      } else if (::lseek(files[name], 0, SEEK_END) < 0 ||
                 ::write(files[name], text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        answer = Errno(errno);
      } else {
        answer = "ok";
      }
    } else if (command == "seeslock") {
      std::string path;
      words >> path;
      answer = SeesLock(path);
    } else if (command == "quit") {
      break;
    } else {
      answer = "error unknown-command";
    }
    std::cout << answer << std::endl;
  }
  return 0;
}
