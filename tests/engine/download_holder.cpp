// Test helper: holds a file open through the os layer for reading and writing with no sharing,
// says "held" on its output, and keeps it until its input ends.
#include "platform/os/File.h"

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: download_holder PATH\n");
    return 2;
  }
  os::File file = os::File::Open(argv[1], os::GENERIC_READ | os::GENERIC_WRITE, os::FILE_SHARE_NONE,
                                 os::OPEN_ALWAYS);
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
