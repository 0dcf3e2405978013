// Records the progress calls of a worker, which come from the worker's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace vesktest {

struct ProgressCall {
  std::string Name;
  int64_t Current, Total;
  bool operator==(const ProgressCall&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const ProgressCall& c) {
  return os << "(" << c.Name << ", " << c.Current << ", " << c.Total << ")";
}

// OnCall, when set, may act on the n-th call (1-based) in the worker's thread.
class ProgressRecorder {
public:
  std::function<void(size_t callNumber, const ProgressCall&)> OnCall;

  // The callback to hand to the worker; it always answers "go on".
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

} // namespace vesktest
