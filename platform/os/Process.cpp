#include "platform/os/Process.h"

#include "platform/os/File.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <memory>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace os {

namespace {

// readlink of a /proc link of any length; false when it cannot be read.
bool ReadLink(const std::string& link, std::string& target) {
  std::string buffer(256, '\0');
  for (;;) {
    ssize_t n = readlink(link.c_str(), buffer.data(), buffer.size());
    if (n < 0) return false;
    if (static_cast<size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<size_t>(n));
      target = std::move(buffer);
      return true;
    }
    if (buffer.size() >= 1 << 20) return false;
    buffer.resize(buffer.size() * 2);
  }
}

bool IsSeparator(unsigned char c) {
  return c >= 1 && c <= 32;
}

struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  bool actionsReady = false;
  bool attributesReady = false;
  ~SpawnSetup() {
    if (actionsReady) posix_spawn_file_actions_destroy(&actions);
    if (attributesReady) posix_spawnattr_destroy(&attributes);
  }
};

// The starter does not wait, but someone must collect the exit status, or every started
// program would stay a zombie for as long as we run. A detached thread per child waits for
// exactly that child; ignoring SIGCHLD instead would change wait() for the whole process.
void ReapLater(pid_t pid) {
  try {
    std::thread([pid] {
      int status;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (...) {
    // Without a thread the child stays a zombie until we end: harmless, and no reason to say
    // that the start failed.
  }
}

} // namespace

bool ListProcesses(std::vector<ProcessEntry>& processes) {
  std::unique_ptr<DIR, int (*)(DIR*)> proc(opendir("/proc"), closedir);
  if (!proc) return false;
  std::vector<ProcessEntry> list;
  while (dirent* entry = readdir(proc.get())) {
    char* end = nullptr;
    const unsigned long pid = std::strtoul(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || pid == 0 || pid > UINT32_MAX) continue;
    ProcessEntry process;
    process.Pid = static_cast<uint32_t>(pid);
    process.HasPath = ReadLink("/proc/" + std::string(entry->d_name) + "/exe", process.ExePath);
    if (!process.HasPath) process.ExePath.clear();
    list.push_back(std::move(process));
  }
  processes = std::move(list);
  return true;
}

std::vector<std::string> SplitCommandLine(const std::string& line) {
  std::vector<std::string> args;
  const size_t end = line.find('\0') == std::string::npos ? line.size() : line.find('\0');
  size_t p = 0;
  for (;;) {
    for (;;) {
      while (p < end && IsSeparator(static_cast<unsigned char>(line[p])))
        ++p;
      if (p + 1 < end && line[p] == '"' && line[p + 1] == '"')
        p += 2;
      else
        break;
    }
    if (p >= end) break;
    std::string arg;
    while (p < end && !IsSeparator(static_cast<unsigned char>(line[p]))) {
      if (line[p] == '"') {
        ++p;
        while (p < end && line[p] != '"')
          arg += line[p++];
        if (p < end) ++p;
      } else {
        arg += line[p++];
      }
    }
    // Only a lone quote at the very end yields nothing; it ends the line like the end itself.
    if (!arg.empty()) args.push_back(std::move(arg));
  }
  return args;
}

bool StartProcess(const std::string& program, const std::vector<std::string>& args,
                  const std::string& folder, pid_t* pid) {
  std::string path = NativePath(program);
  const std::string dir = NativePath(folder);
  if (path.empty() || (dir.empty() && !folder.empty())) {
    errno = path.empty() && program.empty() ? ENOENT : EINVAL;
    return false;
  }
  for (const std::string& arg : args)
    if (arg.find('\0') != std::string::npos) {
      errno = EINVAL;
      return false;
    }
  // The working folder is entered before the program is looked up, yet a relative program
  // means one beside our own current folder.
  if (path[0] != '/' && !dir.empty()) {
    char* cwd = getcwd(nullptr, 0);
    if (!cwd) return false;
    path = std::string(cwd) + "/" + path;
    std::free(cwd);
  }
  std::vector<char*> argv;
  for (const std::string& arg : args)
    argv.push_back(const_cast<char*>(arg.c_str()));
  if (argv.empty()) argv.push_back(const_cast<char*>(path.c_str()));
  argv.push_back(nullptr);

  SpawnSetup setup;
  int rc = posix_spawn_file_actions_init(&setup.actions);
  setup.actionsReady = rc == 0;
  if (rc == 0 && !dir.empty())
    rc = posix_spawn_file_actions_addchdir_np(&setup.actions, dir.c_str());
  if (rc == 0) // descriptors of libraries that forgot close-on-exec stay ours as well
    rc = posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
  if (rc == 0) {
    rc = posix_spawnattr_init(&setup.attributes);
    setup.attributesReady = rc == 0;
  }
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  if (rc == 0) // what we ignore (SIGPIPE for sockets, say) is not the new program's business
    rc = posix_spawnattr_setsigdefault(&setup.attributes, &all);
  if (rc == 0) rc = posix_spawnattr_setsigmask(&setup.attributes, &none);
  if (rc == 0)
    rc =
        posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t child = -1;
  if (rc == 0) // glibc reports a failed exec here, not as a child that exits with 127
    rc = posix_spawn(&child, path.c_str(), &setup.actions, &setup.attributes, argv.data(), environ);
  if (rc != 0) {
    errno = rc;
    return false;
  }
  ReapLater(child);
  if (pid) *pid = child;
  return true;
}

std::string OwnExePath() {
  std::string path;
  if (!ReadLink("/proc/self/exe", path)) return {};
  return path;
}

} // namespace os
