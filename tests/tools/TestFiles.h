// What many tests need around files: a temporary folder removed with everything in it, an
// environment variable set for a while, whole-file reads and writes, and waiting with a deadline.
#pragma once

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>

namespace vesktest {

// A fresh folder under $TMPDIR (or /tmp, or base when given); Ok() is false if none could be
// made.
class TempDir {
public:
  explicit TempDir(const std::string& base = "") {
    std::string root = base;
    if (root.empty()) {
      const char* tmp = std::getenv("TMPDIR");
      root = tmp && *tmp ? tmp : "/tmp";
    }
    std::string pattern = root + "/vesk-test-XXXXXX";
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
    tzset(); // for TZ
  }
  std::string FName;
  std::optional<std::string> FOld;
};

inline void WriteFile(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << data;
}

// What could be read: "" for a file that is not there, and a file that goes away while it is
// read (a process's /proc entry) gives what was read so far instead of an exception.
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Whether anything (a dangling link too) is at path.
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

} // namespace vesktest
