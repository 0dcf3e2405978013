// Small helpers of the side-by-side benchmarks: wall-clock timing, running a peer command and
// reading its peak memory, and a scratch folder outside the source tree.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bench {

inline double Now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

struct RunResult {
  double Seconds = 0;
  long PeakKiB = 0;
  int Status = -1;
};

// Waits for a child started at start (by Now()): the time it took, its peak resident size from
// the kernel and its exit status.
inline RunResult AwaitChild(pid_t pid, double start) {
  RunResult r;
  if (pid < 0) return r;
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  r.Seconds = Now() - start;
  r.PeakKiB = usage.ru_maxrss;
  r.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// Runs a shell command line, timing it and taking its peak resident size from the kernel.
inline RunResult RunCommand(const std::string& command) {
  const double start = Now();
  const pid_t pid = fork();
  if (pid == 0) {
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return AwaitChild(pid, start);
}

// Runs fn in a child process, so that its peak resident size is its own.
template <class Fn> RunResult RunInChild(Fn fn) {
  const double start = Now();
  const pid_t pid = fork();
  if (pid == 0) _exit(fn() ? 0 : 1);
  return AwaitChild(pid, start);
}

// VESK_BENCH_DIR, else /tmp.
inline std::string ScratchDir() {
  const char* dir = std::getenv("VESK_BENCH_DIR");
  return dir && *dir ? dir : "/tmp";
}

// "1G", "300M", "64K" or a plain byte count.
inline int64_t ParseSize(const char* text) {
  char* end = nullptr;
  int64_t n = std::strtoll(text, &end, 10);
  switch (end && *end ? *end : 0) {
  case 'G':
  case 'g':
    n <<= 30;
    break;
  case 'M':
  case 'm':
    n <<= 20;
    break;
  case 'K':
  case 'k':
    n <<= 10;
    break;
  default:
    break;
  }
  return n;
}

} // namespace bench
