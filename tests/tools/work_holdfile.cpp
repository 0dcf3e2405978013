// Test helper: opens a file through the os layer for writing (others may still read it),
// says "held" on its output, and keeps it open until its input ends.
#include "platform/os/File.h"

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: work_holdfile PATH\n");
    return 2;
  }
  os::File file =
      os::File::Open(argv[1], os::GENERIC_WRITE, os::FILE_SHARE_READ, os::OPEN_EXISTING);
  if (!file.IsOpen()) {
    std::perror("open");
    return 1;
  }
  std::printf("held\n");
  std::fflush(stdout);
  char c;
  while (read(0, &c, 1) > 0) {
  }
  return 0;
}
