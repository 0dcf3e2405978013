// What the worker tests share: a scratch folder, file helpers and a recorder of progress calls.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace worktest {

class ScratchDir {
public:
  ScratchDir() {
    char tmpl[] = "/tmp/vesk-worker-XXXXXX";
    if (mkdtemp(tmpl)) FPath = tmpl;
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(FPath, ec);
  }
  std::string operator/(const std::string& name) const { return FPath + "/" + name; }

private:
  std::string FPath;
};

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Bytes that are neither constant nor random, so that they pack but still exercise the coder.
inline std::string SampleBytes(size_t size, unsigned seed = 1) {
  std::string s(size, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    s[i] = static_cast<char>((x >> 16) % 7 == 0 ? (x >> 8) : 'a' + (i / 13) % 26);
  }
  return s;
}

struct ProgressCall {
  std::string Name;
  int64_t Current, Total;
  bool operator==(const ProgressCall&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const ProgressCall& c) {
  return os << "(" << c.Current << ", " << c.Total << ")";
}

// Records progress calls from the worker's thread; OnCall may act on the n-th call (1-based).
class ProgressRecorder {
public:
  std::function<void(size_t callNumber, const ProgressCall&)> OnCall;

  auto Callback() {
    return [this](const std::string& name, int64_t current, int64_t total) {
      ProgressCall call{name, current, total};
      size_t n;
      {
        std::lock_guard lock(FMutex);
        FCalls.push_back(call);
        n = FCalls.size();
      }
      if (OnCall) OnCall(n, call);
      return true;
    };
  }
  std::vector<ProgressCall> Calls() {
    std::lock_guard lock(FMutex);
    return FCalls;
  }

private:
  std::mutex FMutex;
  std::vector<ProgressCall> FCalls;
};

} // namespace worktest
