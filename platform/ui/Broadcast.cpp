#include "platform/ui/Broadcast.h"

#include "platform/ui/Internal.h"
#include "platform/ui/Queue.h"
#include "platform/ui/Window.h"

#include <glib-unix.h>
#include <glib.h>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace ui {

namespace {

struct CaseLess {
  bool operator()(const std::string& a, const std::string& b) const {
    return strcasecmp(a.c_str(), b.c_str()) < 0;
  }
};

std::mutex gMutex;
std::map<std::string, UINT, CaseLess> gByName;
std::map<UINT, std::string> gByNumber;
UINT gNext = 0xC000;
int gSocket = -1;
std::string gSocketPath;

// Datagram layout: magic, then wParam and lParam as 8 bytes each (little-endian), then the
// name. The sender's identity comes from the kernel (SCM_CREDENTIALS), never from the data.
constexpr char kMagic[8] = {'V', 'E', 'S', 'K', 'M', 'S', 'G', '1'};
constexpr size_t kHeader = sizeof kMagic + 16;
// The names carry the installation identifier, which has no length limit of its own: allow any
// name that one datagram holds comfortably (the default socket buffers take far more).
constexpr size_t kMaxName = 65536 - kHeader;

void PutU64(unsigned char* p, uint64_t v) {
  for (int i = 0; i < 8; ++i)
    p[i] = static_cast<unsigned char>(v >> (8 * i));
}
uint64_t GetU64(const unsigned char* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i)
    v |= static_cast<uint64_t>(p[i]) << (8 * i);
  return v;
}

bool MakePrivateFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st;
  // A folder someone else made (or a link to one) must not hold our sockets.
  if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) return false;
  if ((st.st_mode & 0077) != 0 && chmod(path.c_str(), 0700) != 0) return false;
  return true;
}

// Delivers one received datagram, if it is well formed, from our user, and names a message this
// process has registered.
gboolean OnReadable(gint fd, GIOCondition, gpointer) {
  // Main thread only (the default main context), so one buffer serves every datagram.
  static std::vector<unsigned char> buffer(kHeader + kMaxName + 1);
  unsigned char* data = buffer.data();
  for (;;) {
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
    iovec iov{data, buffer.size()};
    msghdr mh{};
    mh.msg_iov = &iov;
    mh.msg_iovlen = 1;
    mh.msg_control = control;
    mh.msg_controllen = sizeof control;
    ssize_t n = recvmsg(fd, &mh, MSG_DONTWAIT);
    if (n < 0) break;
    bool fromUs = false;
    for (cmsghdr* c = CMSG_FIRSTHDR(&mh); c; c = CMSG_NXTHDR(&mh, c))
      if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS &&
          c->cmsg_len >= CMSG_LEN(sizeof(ucred))) {
        ucred cred;
        memcpy(&cred, CMSG_DATA(c), sizeof cred);
        fromUs = cred.uid == getuid();
      }
    if (!fromUs || (mh.msg_flags & MSG_TRUNC) || static_cast<size_t>(n) <= kHeader ||
        memcmp(data, kMagic, sizeof kMagic) != 0)
      continue;
    std::string name(reinterpret_cast<char*>(data) + kHeader, static_cast<size_t>(n) - kHeader);
    if (name.find('\0') != std::string::npos) continue;
    UINT message;
    {
      std::lock_guard lock(gMutex);
      auto it = gByName.find(name);
      if (it == gByName.end()) continue;
      message = it->second;
    }
    const auto wParam = static_cast<WPARAM>(GetU64(data + sizeof kMagic));
    const auto lParam = static_cast<LPARAM>(GetU64(data + sizeof kMagic + 8));
    HWND windows[256];
    int count = GetTopLevelWindows(windows, 256);
    for (int i = 0; i < count; ++i)
      PostMessage(windows[i], message, wParam, lParam);
  }
  return G_SOURCE_CONTINUE;
}

// Opens this process's socket; called with gMutex held, once.
void OpenSocket() {
  const std::string folder = detail::BroadcastFolder();
  if (folder.empty()) return;
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return;
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on);
  std::string path = folder + "/msg-" + std::to_string(getpid()) + ".sock";
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) {
    close(fd);
    return;
  }
  memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  unlink(path.c_str()); // a leftover of an ended process with our pid
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return;
  }
  chmod(path.c_str(), 0600);
  gSocket = fd;
  gSocketPath = path;
  g_unix_fd_add(fd, G_IO_IN, OnReadable, nullptr);
  // The socket file goes with the process.
  std::atexit([] {
    if (!gSocketPath.empty()) unlink(gSocketPath.c_str());
  });
}

} // namespace

std::string detail::BroadcastFolder() {
  const char* runtime = getenv("XDG_RUNTIME_DIR");
  std::string base;
  if (runtime && *runtime) {
    base = std::string(runtime) + "/VeskUpdater";
  } else {
    base = "/tmp/VeskUpdater-" + std::to_string(getuid());
  }
  return MakePrivateFolder(base) ? base : std::string();
}

UINT RegisterWindowMessage(const std::string& name) {
  if (name.empty()) return 0;
  std::lock_guard lock(gMutex);
  auto it = gByName.find(name);
  if (it != gByName.end()) return it->second;
  if (gNext > 0xFFFF) return 0;
  UINT number = gNext++;
  gByName.emplace(name, number);
  gByNumber.emplace(number, name);
  if (gSocket < 0) OpenSocket();
  return number;
}

bool detail::BroadcastToPeers(UINT message, WPARAM wParam, LPARAM lParam) {
  std::string name;
  {
    std::lock_guard lock(gMutex);
    auto it = gByNumber.find(message);
    if (it == gByNumber.end()) return false;
    name = it->second;
  }
  if (name.size() > kMaxName) return false;
  const std::string folder = BroadcastFolder();
  if (folder.empty()) return false;
  std::vector<unsigned char> data(kHeader + name.size());
  memcpy(data.data(), kMagic, sizeof kMagic);
  PutU64(data.data() + sizeof kMagic, static_cast<uint64_t>(wParam));
  PutU64(data.data() + sizeof kMagic + 8, static_cast<uint64_t>(lParam));
  memcpy(data.data() + kHeader, name.data(), name.size());

  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  DIR* dir = opendir(folder.c_str());
  if (!dir) {
    close(fd);
    return false;
  }
  while (dirent* e = readdir(dir)) {
    std::string entry = e->d_name;
    if (entry.rfind("msg-", 0) != 0 || entry.size() < 10 ||
        entry.compare(entry.size() - 5, 5, ".sock") != 0)
      continue;
    std::string path = folder + "/" + entry;
    if (path == gSocketPath) continue;
    struct stat st;
    // Only sockets of our own user are peers.
    if (lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != getuid()) continue;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) continue;
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    if (sendto(fd, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&addr), sizeof addr) <
            0 &&
        errno == ECONNREFUSED)
      unlink(path.c_str()); // nobody listens there any more
  }
  closedir(dir);
  close(fd);
  return true;
}

} // namespace ui
