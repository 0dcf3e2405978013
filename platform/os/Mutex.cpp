#include "platform/os/Mutex.h"

#include "platform/os/Paths.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace os {

namespace {

// File names are at most 255 bytes: "mutex-" and two hex digits a byte leave room for 124. A
// longer name is spread over folders of 120 bytes each and a lock file for the rest, so that
// every name the system could use (the installation identifier has no length limit of its own)
// is still one lock. ".d" marks the folders: hex digits hold no dot, so a folder never has the
// name of a lock file, and two different names never meet in one path.
constexpr size_t kMaxNameBytes = 124;
constexpr size_t kFolderBytes = 120;

std::string Hex(const std::string& bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    hex += kHex[c >> 4];
    hex += kHex[c & 15];
  }
  return hex;
}

// The lock file of name below dir, making the folders a long name needs; empty on failure.
std::string LockFilePath(const std::string& dir, const std::string& name) {
  std::string path = dir + "/mutex-";
  if (name.size() <= kMaxNameBytes) return path + Hex(name);
  size_t at = 0;
  for (; name.size() - at > kFolderBytes; at += kFolderBytes) {
    path += Hex(name.substr(at, kFolderBytes)) + ".d";
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return {};
    path += '/';
  }
  return path + Hex(name.substr(at));
}

} // namespace

NamedMutex::NamedMutex(NamedMutex&& other) noexcept : FFd(other.FFd), FOwned(other.FOwned) {
  other.FFd = -1;
  other.FOwned = false;
}

NamedMutex& NamedMutex::operator=(NamedMutex&& other) noexcept {
  if (this != &other) {
    Close();
    FFd = other.FFd;
    FOwned = other.FOwned;
    other.FFd = -1;
    other.FOwned = false;
  }
  return *this;
}

NamedMutex::~NamedMutex() {
  Close();
}

NamedMutex::Outcome NamedMutex::Create(const std::string& name, NamedMutex& handle) {
  if (name.empty()) {
    errno = EINVAL;
    return Failed;
  }
  const std::string dir = RuntimeDir();
  if (dir.empty()) return Failed;
  // The lock file is never removed: deleting it while another process opens it would let two
  // processes lock two different files of the same name.
  const std::string path = LockFilePath(dir, name);
  if (path.empty()) return Failed;
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return Failed;
  int rc;
  while ((rc = flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (rc != 0) {
    const int saved = errno;
    close(fd);
    errno = saved;
    return saved == EWOULDBLOCK ? AlreadyExists : Failed;
  }
  handle = NamedMutex();
  handle.FFd = fd;
  handle.FOwned = true;
  return Created;
}

bool NamedMutex::Release() noexcept {
  if (!FOwned) return false;
  FOwned = false;
  return true;
}

void NamedMutex::Close() noexcept {
  if (FFd >= 0) {
    const int saved = errno;
    close(FFd);
    errno = saved;
  }
  FFd = -1;
  FOwned = false;
}

} // namespace os
