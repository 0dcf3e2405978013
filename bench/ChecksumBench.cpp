// The checksum worker over a file in the page cache, side by side with `rhash --crc32` of the
// same file (goal: at most 0.8 times its time) and `cat` to /dev/null (the floor).
//   checksum_bench [SIZE]    SIZE like 1G (default), 256M; the file goes to $VESK_BENCH_DIR or /tmp
#include "bench/BenchTools.h"
#include "engine/Worker.h"

#include <algorithm>
#include <cinttypes>
#include <fstream>
#include <memory>
#include <random>
#include <vector>

int main(int argc, char** argv) {
  const int64_t size = argc > 1 ? bench::ParseSize(argv[1]) : int64_t{1} << 30;
  const std::string path = bench::ScratchDir() + "/vesk-checksum-bench.bin";
  {
    std::ofstream out(path, std::ios::binary);
    std::vector<uint64_t> block(1 << 17);
    std::mt19937_64 rng(42);
    for (int64_t left = size; left > 0;) {
      for (auto& w : block)
        w = rng();
      const int64_t n = std::min<int64_t>(left, block.size() * 8);
      out.write(reinterpret_cast<const char*>(block.data()), n);
      left -= n;
    }
  }
  bench::RunCommand("cat '" + path + "' > /dev/null"); // into the page cache

  double best[3] = {1e9, 1e9, 1e9};
  uint32_t crc = 0;
  std::string peerCrc;
  for (int round = 0; round < 3; ++round) {
    best[0] = std::min(best[0], bench::RunCommand("cat '" + path + "' > /dev/null").Seconds);
    const std::string peerOut = bench::ScratchDir() + "/vesk-checksum-bench.rhash";
    best[1] = std::min(
        best[1], bench::RunCommand("rhash --crc32 --printf='%C' '" + path + "' > '" + peerOut + "'")
                     .Seconds);
    std::ifstream(peerOut) >> peerCrc;
    std::remove(peerOut.c_str());

    const double start = bench::Now();
    int64_t calls = 0;
    {
      TChecksumThread worker(path, nullptr, [&](const std::string&, int64_t, int64_t) {
        ++calls;
        return true;
      });
      worker.WaitProcessingMessages();
      crc = worker.FCrc;
    }
    best[2] = std::min(best[2], bench::Now() - start);
  }
  std::remove(path.c_str());

  char ours[9];
  std::snprintf(ours, sizeof ours, "%08X", crc);
  const double mib = static_cast<double>(size) / (1 << 20);
  std::printf("file: %" PRId64 " bytes, best of 3 runs\n", size);
  std::printf("cat > /dev/null     %7.3f s  %8.0f MiB/s  (floor)\n", best[0], mib / best[0]);
  std::printf("rhash --crc32       %7.3f s  %8.0f MiB/s  %s\n", best[1], mib / best[1],
              peerCrc.c_str());
  std::printf("TChecksumThread     %7.3f s  %8.0f MiB/s  %s\n", best[2], mib / best[2], ours);
  std::printf("ratio worker/rhash  %7.3f  (goal <= 0.8)\n", best[2] / best[1]);
  if (peerCrc != ours) {
    std::printf("CRC MISMATCH\n");
    return 1;
  }
  return 0;
}
