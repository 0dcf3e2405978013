// Test helper: another process that uses the os layer, run by the tests as
//   os_holder open PATH ACCESS SHARE DISPOSITION   (ACCESS, SHARE: "r", "w", "rw" or "-")
//   os_holder mutex NAME
// which report "ok"/"err ERRNO" or "created"/"exists"/"failed" on stdout and then hold the file
// or mutex until their stdin closes, and
//   os_holder [record FILE [ARGS...]]
// which writes what it was started with (pid, working folder, arguments, open descriptors above
// 2) to FILE, or to $OS_HOLDER_RECORD without arguments, and runs until FILE.release exists.
#include "platform/os/File.h"
#include "platform/os/Mutex.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

unsigned Bits(const std::string& letters, unsigned read, unsigned write) {
  return (letters.find('r') != std::string::npos ? read : 0) |
         (letters.find('w') != std::string::npos ? write : 0);
}

void Report(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

void HoldUntilStdinCloses() {
  char buffer[64];
  while (read(0, buffer, sizeof buffer) > 0) {
  }
}

int Record(const std::string& file, int argc, char** argv) {
  std::string text = std::to_string(getpid()) + "\n";
  char* cwd = getcwd(nullptr, 0);
  text += std::string(cwd ? cwd : "?") + "\n";
  std::free(cwd);
  text += std::to_string(argc) + "\n";
  for (int i = 0; i < argc; ++i)
    text += std::to_string(std::string(argv[i]).size()) + ":" + argv[i] + "\n";
  if (DIR* fds = opendir("/proc/self/fd")) {
    std::string open;
    while (dirent* entry = readdir(fds)) {
      int fd = std::atoi(entry->d_name);
      if (entry->d_name[0] != '.' && fd > 2 && fd != dirfd(fds)) open += std::to_string(fd) + " ";
    }
    closedir(fds);
    text += "fds:" + open + "\n";
  }
  const std::string partial = file + ".partial";
  FILE* out = std::fopen(partial.c_str(), "w");
  if (!out) return 2;
  std::fputs(text.c_str(), out);
  std::fclose(out);
  std::rename(partial.c_str(), file.c_str());
  const std::string release = file + ".release";
  struct stat st {};
  for (int i = 0; i < 6000 && stat(release.c_str(), &st) != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "open" && argc == 6) {
    os::File file = os::File::Open(argv[2], Bits(argv[3], os::GENERIC_READ, os::GENERIC_WRITE),
                                   Bits(argv[4], os::FILE_SHARE_READ, os::FILE_SHARE_WRITE),
                                   static_cast<os::Disposition>(std::atoi(argv[5])));
    Report(file.IsOpen() ? "ok" : "err " + std::to_string(errno));
    HoldUntilStdinCloses();
    return 0;
  }
  if (mode == "mutex" && argc == 3) {
    os::NamedMutex mutex;
    switch (os::NamedMutex::Create(argv[2], mutex)) {
    case os::NamedMutex::Created:
      Report("created");
      break;
    case os::NamedMutex::AlreadyExists:
      Report("exists");
      break;
    case os::NamedMutex::Failed:
      Report("failed");
      break;
    }
    HoldUntilStdinCloses();
    return 0;
  }
  if (mode == "record" && argc >= 3) return Record(argv[2], argc, argv);
  if (argc == 1 && std::getenv("OS_HOLDER_RECORD"))
    return Record(std::getenv("OS_HOLDER_RECORD"), argc, argv);
  std::fputs("usage: os_holder open|mutex|record ...\n", stderr);
  return 2;
}
