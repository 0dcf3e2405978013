#include "platform/os/Process.h"

#include "platform/os/File.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <spawn.h>
#include <sys/stat.h>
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

// path with its symbolic links, "." and ".." resolved; empty when it names nothing.
std::string Resolved(const std::string& path) {
  if (path.empty()) return {};
  std::unique_ptr<char, void (*)(void*)> real(realpath(path.c_str(), nullptr), std::free);
  return real ? std::string(real.get()) : std::string();
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

std::vector<std::string> BlankSeparatedWords(const std::string& text) {
  std::vector<std::string> words;
  for (size_t p = 0; p < text.size();) {
    while (p < text.size() && IsBlank(text[p]))
      ++p;
    size_t end = p;
    while (end < text.size() && !IsBlank(text[end]))
      ++end;
    if (end > p) words.push_back(text.substr(p, end - p));
    p = end;
  }
  return words;
}

// A program name as env looks it up: through PATH unless it holds a slash.
std::string FindInPath(const std::string& name) {
  if (name.find('/') != std::string::npos) return Resolved(name);
  const char* variable = std::getenv("PATH");
  const std::string dirs = variable ? variable : "/usr/local/bin:/usr/bin:/bin";
  for (size_t start = 0;;) {
    const size_t colon = dirs.find(':', start);
    const std::string dir = dirs.substr(start, colon == std::string::npos ? colon : colon - start);
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    struct stat st {};
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        access(candidate.c_str(), X_OK) == 0)
      return Resolved(candidate);
    if (colon == std::string::npos) return {};
    start = colon + 1;
  }
}

// What runs a "#!" script: the interpreter's program file, resolved, and the last argument
// position at which its process holds the script's path.
struct ScriptRunner {
  std::string Program;
  size_t LastScriptArg = 1;
};

bool ReadScriptRunner(const std::string& script, ScriptRunner& runner) {
  // The system reads no more of the line than this.
  char head[256];
  const int fd = open(script.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ssize_t n;
  while ((n = read(fd, head, sizeof head)) < 0 && errno == EINTR) {
  }
  close(fd);
  if (n < 2 || head[0] != '#' || head[1] != '!') return false;
  std::string line(head + 2, static_cast<size_t>(n) - 2);
  line.erase(std::min(line.find('\n'), line.size()));
  // The interpreter, then at most one argument: the rest of the line, blanks around it dropped.
  size_t from = 0;
  while (from < line.size() && IsBlank(line[from]))
    ++from;
  size_t to = from;
  while (to < line.size() && !IsBlank(line[to]))
    ++to;
  const std::string interpreter = line.substr(from, to - from);
  std::string argument = line.substr(to);
  while (!argument.empty() && IsBlank(argument.back()))
    argument.pop_back();
  while (!argument.empty() && IsBlank(argument.front()))
    argument.erase(0, 1);
  if (interpreter.empty()) return false;
  const size_t slash = interpreter.rfind('/');
  if (interpreter.compare(slash == std::string::npos ? 0 : slash + 1, std::string::npos, "env") !=
      0) {
    runner.Program = Resolved(interpreter);
    runner.LastScriptArg = argument.empty() ? 1 : 2;
    return !runner.Program.empty();
  }
  // env replaces itself by the program that its words name (after its options and variable
  // settings); that program's own words come before the script.
  const std::vector<std::string> words = BlankSeparatedWords(argument);
  size_t command = 0;
  while (command < words.size() &&
         (words[command][0] == '-' || words[command].find('=') != std::string::npos))
    ++command;
  if (command == words.size()) return false;
  runner.Program = FindInPath(words[command]);
  runner.LastScriptArg = words.size() - command;
  return !runner.Program.empty();
}

// The first count arguments of a process, fewer when it has fewer or they cannot be read.
std::vector<std::string> ProcessArguments(const std::string& procDir, size_t count) {
  std::vector<std::string> args;
  const int fd = open((procDir + "/cmdline").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return args;
  std::string pending;
  char buffer[4096];
  while (args.size() < count) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buffer, static_cast<size_t>(n));
    size_t end;
    while (args.size() < count && (end = pending.find('\0')) != std::string::npos) {
      args.push_back(pending.substr(0, end));
      pending.erase(0, end + 1);
    }
  }
  close(fd);
  return args;
}

bool RunsScript(uint32_t pid, size_t lastScriptArg, const std::string& script) {
  const std::string procDir = "/proc/" + std::to_string(pid);
  const std::vector<std::string> args = ProcessArguments(procDir, lastScriptArg + 1);
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!arg.empty() && Resolved(arg[0] == '/' ? arg : procDir + "/cwd/" + arg) == script)
      return true;
  }
  return false;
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

bool FindProgramProcesses(const std::string& path, std::vector<uint32_t>& pids) {
  errno = 0;
  const std::string resolved = Resolved(path);
  // No file under that name, nor a folder on the way: nothing can be running it, and every
  // process's program need not be read (an update calls this for every file it replaces).
  if (resolved.empty() && (errno == ENOENT || errno == ENOTDIR)) {
    pids.clear();
    return true;
  }
  std::vector<ProcessEntry> processes;
  if (!ListProcesses(processes)) return false;
  // A path that names no file is taken as it stands: no process can run from it now.
  const std::string& wanted = resolved.empty() ? path : resolved;
  ScriptRunner runner;
  const bool script = !resolved.empty() && ReadScriptRunner(resolved, runner);
  pids.clear();
  for (const ProcessEntry& process : processes) {
    if (!process.HasPath) continue;
    if (process.ExePath == wanted ||
        (script && process.ExePath == runner.Program &&
         RunsScript(process.Pid, runner.LastScriptArg, wanted)))
      pids.push_back(process.Pid);
  }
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
