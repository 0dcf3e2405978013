// Test helper: an updater instance as far as the single-instance rule goes. Calls
// IsAlreadyRunning with its argument, prints "running" (TRUE) or "first" (FALSE), and keeps
// whatever it got until its stdin closes.
#include "support/ProcessUtils.h"

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  os::NamedMutex mutex;
  std::puts(IsAlreadyRunning(mutex, argv[1]) ? "running" : "first");
  std::fflush(stdout);
  char buffer[64];
  while (read(0, buffer, sizeof buffer) > 0) {
  }
  return 0;
}
