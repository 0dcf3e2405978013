// A helper program run as a child of the test, with pipes on its stdin and stdout: read its
// lines, close its stdin to tell it to end, wait for it. The destructor does both.
#pragma once

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace vesktest {

class ChildProcess {
public:
  // args[0] is the program's path. When it cannot be started, Pid() is -1 and ReadLine() is
  // empty.
  explicit ChildProcess(const std::vector<std::string>& args) {
    if (args.empty()) return;
    // Close-on-exec, so that no child keeps another one's (or its own) input open; the dup2
    // onto 0 and 1 clears the flag on the ends the child is meant to have.
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0) return;
    if (pipe2(out, O_CLOEXEC) != 0) {
      close(in[0]);
      close(in[1]);
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<char*> argv;
    for (const std::string& a : args)
      argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (posix_spawn(&FPid, args[0].c_str(), &actions, nullptr, argv.data(), environ) != 0)
      FPid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    FIn = in[1];
    FOut = out[0];
  }
  ~ChildProcess() { Finish(); }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The child's id while it has not been waited for, else -1.
  pid_t Pid() const { return FPid; }

  // One line of its output without the line end; empty at the end of its output or after
  // timeoutMs of silence (a negative timeout waits as long as it takes).
  std::string ReadLine(int timeoutMs = 10000) {
    std::string line;
    char c;
    while (FOut >= 0) {
      pollfd p{FOut, POLLIN, 0};
      const int ready = poll(&p, 1, timeoutMs);
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) break;
      const ssize_t got = read(FOut, &c, 1);
      if (got < 0 && errno == EINTR) continue;
      if (got != 1 || c == '\n') break;
      line += c;
    }
    return line;
  }

  void CloseInput() {
    if (FIn >= 0) close(FIn);
    FIn = -1;
  }

  // Ends it at once, for a child that may not be listening to its stdin.
  void Kill() {
    if (FPid > 0) kill(FPid, SIGKILL);
  }

  // Waits for it to end: its exit status, or -1 when it did not exit normally (or was already
  // waited for).
  int Wait() {
    if (FPid <= 0) return -1;
    int status = 0;
    pid_t done;
    while ((done = waitpid(FPid, &status, 0)) < 0 && errno == EINTR) {
    }
    FPid = -1;
    if (done < 0) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Closes its stdin, waits for it to end and lets go of its output.
  void Finish() {
    CloseInput();
    Wait();
    if (FOut >= 0) close(FOut);
    FOut = -1;
  }

private:
  pid_t FPid = -1;
  int FIn = -1;
  int FOut = -1;
};

} // namespace vesktest
