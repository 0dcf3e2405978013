#include "platform/os/Mutex.h"

#include "platform/os/Paths.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace os {

namespace {

// File names are at most 255 bytes: "mutex-" and two hex digits a byte leave room for 124.
constexpr size_t kMaxNameBytes = 124;

std::string LockFileName(const std::string& name) {
  static const char kHex[] = "0123456789abcdef";
  std::string file = "mutex-";
  for (unsigned char c : name) {
    file += kHex[c >> 4];
    file += kHex[c & 15];
  }
  return file;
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
  if (name.empty() || name.size() > kMaxNameBytes) {
    errno = name.empty() ? EINVAL : ENAMETOOLONG;
    return Failed;
  }
  const std::string dir = RuntimeDir();
  if (dir.empty()) return Failed;
  // The lock file is never removed: deleting it while another process opens it would let two
  // processes lock two different files of the same name.
  const std::string path = dir + "/" + LockFileName(name);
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
