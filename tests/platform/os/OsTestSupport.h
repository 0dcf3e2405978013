// Fixtures shared by the os-layer and ProcessUtils tests: a temporary folder, environment
// variables set for one test, small file helpers, waiting with a deadline, and a child process
// (one of the tests/tools helpers) driven through its stdin and stdout.
#pragma once

#include "tests/tools/ChildProcess.h"
#include "tests/tools/TestFiles.h"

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

using vesktest::Exists;
using vesktest::ReadFile;
using vesktest::ScopedEnv;
using vesktest::TempDir;
using vesktest::WaitUntil;
using vesktest::WriteFile;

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
