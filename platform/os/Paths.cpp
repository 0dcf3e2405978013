#include "platform/os/Paths.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace os {

namespace {

// Only an absolute value counts, as the base-directory rules say.
std::string AbsoluteVariable(const char* name) {
  const char* value = std::getenv(name);
  if (!value || value[0] != '/') return {};
  return value;
}

std::string HomeFolder() {
  std::string home = AbsoluteVariable("HOME");
  if (!home.empty()) return home;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir && found->pw_dir[0] == '/')
    return found->pw_dir;
  return {};
}

// Others could plant a link or a folder of theirs under a shared parent such as /tmp, and
// read or replace our locks and sockets: the folder must be our own, real and private.
bool PrivateFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid();
  if (ok && (st.st_mode & 077) != 0) ok = fchmod(fd, st.st_mode & 07700) == 0;
  close(fd);
  return ok;
}

} // namespace

std::string RuntimeDir() {
  const std::string runtime = AbsoluteVariable("XDG_RUNTIME_DIR");
  const std::string dir =
      !runtime.empty() ? runtime + "/VeskUpdater" : "/tmp/VeskUpdater-" + std::to_string(geteuid());
  return PrivateFolder(dir) ? dir : std::string();
}

std::string ConfigDir() {
  const std::string config = AbsoluteVariable("XDG_CONFIG_HOME");
  if (!config.empty()) return config + "/VeskUpdater";
  const std::string home = HomeFolder();
  return home.empty() ? std::string() : home + "/.config/VeskUpdater";
}

} // namespace os
