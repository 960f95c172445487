// io_floor: the work no program can avoid on a BBS run, done with plain
// system calls and nothing else. The benchmark times it next to merix on
// the same files; merix's time over this one is the figure it reports.
//
//   io_floor LIST
//
// LIST holds one path a line, each after a letter and a blank:
//   L path   read the file once from start to end, in 1 MiB blocks, and
//            find every line end in it (memchr for each LF)
//   D path   list the directory and stat every entry in it
//   F path   rewrite the file crash-safely: read it whole, write it to
//            path.$$$ beside it, fsync that, rename it over path, fsync
//            the directory (the syncs merix makes for a listing)
// Exit code 0 when every step succeeded, 1 (with a message) otherwise.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kBlock = 1 << 20;

bool Fail(const std::string& what, const std::string& path) {
  std::fprintf(stderr, "io_floor: %s %s: %s\n", what.c_str(), path.c_str(), std::strerror(errno));
  return false;
}

// The line ends in a block, found one after the other as a reader of
// lines must.
std::size_t LineEnds(const char* p, const char* end) {
  std::size_t count = 0;
  while (const void* lf = std::memchr(p, '\n', static_cast<std::size_t>(end - p))) {
    ++count;
    p = static_cast<const char*>(lf) + 1;
  }
  return count;
}

// Reads the whole file; the sum of its blocks' sizes (and with lines set,
// of its line ends) keeps the reads from being optimised away.
bool ReadAll(const std::string& path, std::vector<char>& buffer, std::string* keep,
             std::size_t& total, bool lines = false) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return Fail("open", path);
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return Fail("read", path);
    }
    if (n == 0) break;
    total += static_cast<std::size_t>(n);
    if (lines) total += LineEnds(buffer.data(), buffer.data() + n);
    if (keep != nullptr) keep->append(buffer.data(), static_cast<std::size_t>(n));
  }
  ::close(fd);
  return true;
}

bool ListAndStat(const std::string& path, std::size_t& total) {
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return Fail("opendir", path);
  const int dirFd = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    struct stat st {};
    if (::fstatat(dirFd, entry->d_name, &st, 0) != 0) {
      ::closedir(dir);
      return Fail("stat in", path);
    }
    total += static_cast<std::size_t>(st.st_size);
  }
  ::closedir(dir);
  return true;
}

bool Rewrite(const std::string& path, std::vector<char>& buffer, std::size_t& total) {
  std::string bytes;
  if (!ReadAll(path, buffer, &bytes, total)) return false;
  const std::string temp = path + ".$$$";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return Fail("create", temp);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return Fail("write", temp);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) {
    ::close(fd);
    return Fail("fsync", temp);
  }
  if (::close(fd) != 0) return Fail("close", temp);
  if (::rename(temp.c_str(), path.c_str()) != 0) return Fail("rename", temp);
  const std::size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (dirFd < 0) return Fail("open", dir);
  const bool synced = ::fsync(dirFd) == 0;
  ::close(dirFd);
  if (!synced) return Fail("fsync", dir);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: io_floor LIST\n");
    return 2;
  }
  std::ifstream list(argv[1]);
  if (!list) {
    std::fprintf(stderr, "io_floor: cannot read %s\n", argv[1]);
    return 1;
  }
  std::vector<char> buffer(kBlock);
  std::size_t total = 0;
  std::string line;
  while (std::getline(list, line)) {
    if (line.size() < 3 || line[1] != ' ') continue;
    const std::string path = line.substr(2);
    bool ok = true;
    switch (line[0]) {
      case 'L': ok = ReadAll(path, buffer, nullptr, total, true); break;
      case 'D': ok = ListAndStat(path, total); break;
      case 'F': ok = Rewrite(path, buffer, total); break;
      default: break;
    }
    if (!ok) return 1;
  }
  // Something that depends on every byte count, so no step is dropped.
  return total == static_cast<std::size_t>(-1) ? 3 : 0;
}
