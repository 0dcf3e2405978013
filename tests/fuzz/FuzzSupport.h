// What the fuzz targets share: a check that stops the run with a message when an invariant
// breaks, and a private scratch folder (with its own registry store) for the process.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#define FUZZ_CHECK(cond, what)                                                                  \
  do {                                                                                          \
    if (!(cond)) {                                                                              \
      std::fprintf(stderr, "invariant broken: %s (%s:%d)\n", what, __FILE__, __LINE__);         \
      std::abort();                                                                             \
    }                                                                                           \
  } while (0)

namespace vfuzz {

// A folder of this process's own under /tmp; the registry store lives in it. Made on first use
// and left for the system to clean, as a fuzzing run ends by being killed as often as not.
inline const std::string& ScratchDir() {
  static const std::string Dir = [] {
    char Pattern[] = "/tmp/vesk-fuzz-XXXXXX";
    if (mkdtemp(Pattern) == nullptr) std::abort();
    setenv("VESK_REGISTRY", (std::string(Pattern) + "/registry.db").c_str(), 1);
    return std::string(Pattern);
  }();
  return Dir;
}

} // namespace vfuzz
