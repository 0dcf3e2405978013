// Fixtures shared by the os-layer and ProcessUtils tests: a temporary folder, environment
// variables set for one test, small file helpers, waiting with a deadline, and a child process
// (one of the tests/tools helpers) driven through its stdin and stdout.
#pragma once

#include "tests/tools/ChildProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace ostest {

class TempDir {
public:
  explicit TempDir(const std::string& base = "") {
    std::string root = base;
    if (root.empty()) {
      const char* tmp = std::getenv("TMPDIR");
      root = tmp && *tmp ? tmp : "/tmp";
    }
    std::string pattern = root + "/vesk-os-XXXXXX";
    if (mkdtemp(pattern.data())) FPath = pattern;
  }
  ~TempDir() {
    if (!FPath.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(FPath, ignored);
    }
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  bool Ok() const { return !FPath.empty(); }
  const std::string& Path() const { return FPath; }
  std::string operator/(const std::string& name) const { return FPath + "/" + name; }

private:
  std::string FPath;
};

// Sets (or, with nullopt, removes) a variable for the lifetime of the object.
class ScopedEnv {
public:
  ScopedEnv(const char* name, std::optional<std::string> value) : FName(name) {
    if (const char* old = std::getenv(name)) FOld = old;
    Apply(value);
  }
  ~ScopedEnv() { Apply(FOld); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
  void Apply(const std::optional<std::string>& value) {
    if (value)
      setenv(FName.c_str(), value->c_str(), 1);
    else
      unsetenv(FName.c_str());
    tzset();
  }
  std::string FName;
  std::optional<std::string> FOld;
};

inline void WriteFile(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << data;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline bool Exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

inline bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The state letter of /proc/PID/stat ('R', 'S', 'Z' ...), or 0 when the process is gone.
inline char ProcessState(pid_t pid) {
  std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const size_t paren = stat.rfind(')');
  return paren == std::string::npos || paren + 2 >= stat.size() ? 0 : stat[paren + 2];
}

inline bool Running(pid_t pid) {
  const char state = ProcessState(pid);
  return state != 0 && state != 'Z' && state != 'X';
}

// A helper program with pipes on its stdin and stdout. Closing stdin tells it to end.
using Child = vesktest::ChildProcess;

// What os_holder's record mode wrote.
struct Record {
  pid_t Pid = 0;
  std::string Cwd;
  std::vector<std::string> Args;
  std::string Fds;
};

inline bool ParseRecord(const std::string& text, Record& record) {
  std::istringstream in(text);
  std::string line;
  int argc = 0;
  if (!(in >> record.Pid) || !std::getline(in, line) || !std::getline(in, record.Cwd) ||
      !(in >> argc) || !std::getline(in, line))
    return false;
  for (int i = 0; i < argc; ++i) {
    size_t length = 0;
    char colon;
    if (!(in >> length) || !in.get(colon) || colon != ':') return false;
    std::string arg(length, '\0');
    in.read(arg.data(), static_cast<std::streamsize>(length));
    in.get(colon);
    record.Args.push_back(arg);
  }
  if (!std::getline(in, line) || line.rfind("fds:", 0) != 0) return false;
  record.Fds = line.substr(4);
  return true;
}

// Waits for a record file and reads it.
inline bool AwaitRecord(const std::string& file, Record& record) {
  return WaitUntil([&] { return Exists(file); }) && ParseRecord(ReadFile(file), record);
}

} // namespace ostest
