// What the registry tests share: a private store file in a temporary folder (VESK_REGISTRY
// points at it for the test), byte-for-byte snapshots of a file, a way to make a file
// read-only even for root, and the helper process of RegistryHelper.cpp.
#pragma once

#include "platform/os/Registry.h"

#include "tests/tools/ChildProcess.h"
#include "tests/tools/TestFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <linux/fs.h>
#include <optional>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace regtest {

inline std::optional<std::string> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void PutFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Lets go of the process's connection to the store, as a process that ends would, by pointing
// the registry at a file that does not exist for one call.
inline void ReleaseStore() {
  const std::string kept = std::getenv("VESK_REGISTRY") ? std::getenv("VESK_REGISTRY") : "";
  setenv("VESK_REGISTRY", "/nonexistent/vesk-registry-release.db", 1);
  std::vector<std::string> ignored;
  os::RegEnumKeyNames(os::HKEY_CURRENT_USER, "", ignored);
  setenv("VESK_REGISTRY", kept.c_str(), 1);
}

// A temporary folder whose store.db is the registry for the test's lifetime.
class StoreTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(FTemp.Ok());
    FDir = FTemp.Path();
    Store = FDir + "/store.db";
    setenv("VESK_REGISTRY", Store.c_str(), 1);
  }
  void TearDown() override {
    ReleaseStore();
    for (const std::string& path : FImmutable)
      SetImmutable(path, false);
    unsetenv("VESK_REGISTRY");
  }

  std::string Dir(const std::string& name) const { return FDir + "/" + name; }

  // Makes path unwritable. Root ignores file modes, so for root the file is made immutable.
  // False when neither works here (the test then skips).
  bool MakeReadOnly(const std::string& path) {
    if (geteuid() != 0) return chmod(path.c_str(), 0444) == 0;
    if (!SetImmutable(path, true)) return false;
    FImmutable.push_back(path);
    return true;
  }

  std::string Store;

private:
  static bool SetImmutable(const std::string& path, bool on) {
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    ok = ok && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    close(fd);
    return ok;
  }

  vesktest::TempDir FTemp;
  std::string FDir;
  std::vector<std::string> FImmutable;
};

// The helper program running as a child, its stdin and stdout on pipes. Its lines are waited
// for as long as they take, and one still running at the end is killed.
class Helper : public vesktest::ChildProcess {
public:
  explicit Helper(std::vector<std::string> args) : ChildProcess(WithProgram(std::move(args))) {}
  ~Helper() {
    CloseInput();
    Kill();
    Wait();
  }

  std::string ReadLine() { return ChildProcess::ReadLine(-1); }

private:
  static std::vector<std::string> WithProgram(std::vector<std::string> args) {
    args.insert(args.begin(), REGISTRY_HELPER);
    return args;
  }
};

// Runs the helper to its end: its first line of output, and whether it exited with 0.
inline std::pair<std::string, int> RunHelper(std::vector<std::string> args) {
  Helper helper(std::move(args));
  std::string line = helper.ReadLine();
  return {line, helper.Wait()};
}

} // namespace regtest
