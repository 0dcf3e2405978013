// The patch map with 100,000 file names: put, look up and walk, ours against
// std::unordered_map side by side in one run; and how the put cost per key changes from 10,000
// to 100,000 keys, which stays near that of std::unordered_map when growth costs what it should.
#include "support/StringHash.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

std::vector<std::string> FileNames(size_t count) {
  std::vector<std::string> names;
  names.reserve(count);
  char buffer[64];
  for (size_t n = 0; n < count; ++n) {
    std::snprintf(buffer, sizeof buffer, "Data\\Maps\\Zone%04zu\\tile%04zu.dat", n / 1000,
                  n % 1000);
    names.emplace_back(buffer);
  }
  return names;
}

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// The best of five runs; fn returns the seconds of the part it times.
template <class Fn> double Best(Fn&& fn) {
  double best = 1e9;
  for (int run = 0; run < 5; ++run)
    best = std::min(best, fn());
  return best;
}

// Keeps the optimiser from dropping a result.
volatile size_t sink;

struct Times {
  double put, get, walk;
};

Times Ours(const std::vector<std::string>& names, vcl::TObject* value) {
  Times t{};
  // The puts alone: freeing the map afterwards is not timed, for either side.
  t.put = Best([&] {
    tStringHash map(false, 10);
    const auto t0 = Clock::now();
    for (const auto& name : names)
      map.Put(name, value);
    const double seconds = Seconds(t0);
    sink = static_cast<size_t>(map.Count());
    return seconds;
  });
  tStringHash map(false, 10);
  for (const auto& name : names)
    map.Put(name, value);
  t.get = Best([&] {
    const auto t0 = Clock::now();
    size_t found = 0;
    for (const auto& name : names)
      found += map.Get(name) != nullptr;
    sink = found;
    return Seconds(t0);
  });
  t.walk = Best([&] {
    const auto t0 = Clock::now();
    size_t walked = 0;
    auto it = map.GetIterator();
    while (it->Value() != nullptr) {
      ++walked;
      it->Next();
    }
    sink = walked;
    return Seconds(t0);
  });
  return t;
}

Times Std(const std::vector<std::string>& names, vcl::TObject* value) {
  Times t{};
  t.put = Best([&] {
    std::unordered_map<std::string, vcl::TObject*> map(10);
    const auto t0 = Clock::now();
    for (const auto& name : names)
      map.emplace(name, value);
    const double seconds = Seconds(t0);
    sink = map.size();
    return seconds;
  });
  std::unordered_map<std::string, vcl::TObject*> map(10);
  for (const auto& name : names)
    map.emplace(name, value);
  t.get = Best([&] {
    const auto t0 = Clock::now();
    size_t found = 0;
    for (const auto& name : names) {
      auto i = map.find(name);
      found += i != map.end() && i->second != nullptr;
    }
    sink = found;
    return Seconds(t0);
  });
  t.walk = Best([&] {
    const auto t0 = Clock::now();
    size_t walked = 0;
    for (const auto& entry : map)
      walked += entry.second != nullptr;
    sink = walked;
    return Seconds(t0);
  });
  return t;
}

} // namespace

int main(int argc, char** argv) {
  const size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100000;
  vcl::TObject value;
  const auto names = FileNames(count);
  const Times ours = Ours(names, &value);
  const Times std = Std(names, &value);
  auto row = [&](const char* what, double a, double b) {
    std::printf("%-7s ours %8.2f ms (%6.1f ns/key)  std::unordered_map %8.2f ms (%6.1f ns/key)  "
                "ratio %.2f\n",
                what, a * 1e3, a * 1e9 / static_cast<double>(count), b * 1e3,
                b * 1e9 / static_cast<double>(count), a / b);
  };
  std::printf("%zu file names like \"%s\"\n", count, names.back().c_str());
  row("put", ours.put, std.put);
  row("get", ours.get, std.get);
  row("walk", ours.walk, std.walk);

  // Growth must not make a put cost more as the map gets bigger: the cost per key from a tenth
  // of the keys to all of them, beside std::unordered_map's, which shows what the caches add.
  const auto small = FileNames(count / 10);
  const Times oursSmall = Ours(small, &value);
  const Times stdSmall = Std(small, &value);
  std::printf("put cost per key from %zu to %zu keys: ours x%.2f, std::unordered_map x%.2f\n",
              small.size(), count, ours.put / oursSmall.put / 10, std.put / stdSmall.put / 10);
  return 0;
}
