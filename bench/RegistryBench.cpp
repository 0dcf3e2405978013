// The registry store's cost per value: a write that commits on its own against one inside a
// batch (the patch-list cache writes 100,000 values in one), reading those values back, and
// opening a store of that size (which checks the file once). Run: build/registry_bench
#include "support/RegistryUtils.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

const std::string kCache = "Software\\Quenmoor\\VeskUpdater\\bench\\PatchList\\";
const std::string kEntry = "data\\maps\\tile_0042.bin|1C291CA3|1048576|1394501234";

// A fresh store file in a scratch folder for each benchmark.
class ScratchStore {
public:
  ScratchStore() {
    std::string pattern = std::filesystem::temp_directory_path().string() + "/vesk-bench-XXXXXX";
    if (mkdtemp(pattern.data())) FDir = pattern;
    setenv("VESK_REGISTRY", (FDir + "/registry.db").c_str(), 1);
  }
  ~ScratchStore() {
    std::error_code ignored;
    std::filesystem::remove_all(FDir, ignored);
  }
  const std::string& Dir() const { return FDir; }

private:
  std::string FDir;
};

void PerValue(benchmark::State& state, int64_t values) {
  state.SetItemsProcessed(values);
  // Printed with an SI prefix: "3.2us" is 3.2 µs a value.
  state.counters["per_value"] = benchmark::Counter(
      static_cast<double>(values), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void CommittedWrite(benchmark::State& state) {
  ScratchStore store;
  int64_t n = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(
        WriteRegistryString(HKEY_CURRENT_USER, kCache + std::to_string(n++), kEntry));
  PerValue(state, n);
}
BENCHMARK(CommittedWrite)->Unit(benchmark::kMicrosecond);

void FillBatch(int64_t values) {
  os::RegistryBatch batch;
  for (int64_t i = 1; i <= values; ++i)
    WriteRegistryString(HKEY_CURRENT_USER, kCache + std::to_string(i), kEntry);
}

void BatchedWrite(benchmark::State& state) {
  ScratchStore store;
  for (auto _ : state) {
    state.PauseTiming();
    DeleteRegistryKey(HKEY_CURRENT_USER, kCache);
    state.ResumeTiming();
    FillBatch(state.range(0)); // the commit included
  }
  PerValue(state, state.iterations() * state.range(0));
}
BENCHMARK(BatchedWrite)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

void ReadBack(benchmark::State& state) {
  ScratchStore store;
  FillBatch(state.range(0));
  std::string value;
  for (auto _ : state)
    for (int64_t i = 1; i <= state.range(0); ++i)
      benchmark::DoNotOptimize(
          ReadRegistryString(HKEY_CURRENT_USER, kCache + std::to_string(i), value));
  PerValue(state, state.iterations() * state.range(0));
}
BENCHMARK(ReadBack)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

void OpenLargeStore(benchmark::State& state) {
  ScratchStore store;
  FillBatch(state.range(0));
  const std::string file = store.Dir() + "/registry.db";
  const std::string other = store.Dir() + "/other.db";
  std::string value;
  for (auto _ : state) {
    state.PauseTiming();
    // Pointing the registry elsewhere closes the connection; the next read opens it again.
    setenv("VESK_REGISTRY", other.c_str(), 1);
    ReadRegistryString(HKEY_CURRENT_USER, kCache + "1", value);
    setenv("VESK_REGISTRY", file.c_str(), 1);
    state.ResumeTiming();
    benchmark::DoNotOptimize(ReadRegistryString(HKEY_CURRENT_USER, kCache + "1", value));
  }
}
BENCHMARK(OpenLargeStore)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

BENCHMARK_MAIN();
