// The decompress worker on an LZMA-alone archive made by `xz --format=lzma`, side by side with
// `xz --format=lzma -dc` of the same archive to a file (goal: at most 1.05 times its time),
// with the peak resident size of both (goal: the dictionary plus small buffers).
//   decompress_bench [SIZE [PRESET]]   SIZE of the unpacked data like 1G (default), 256M;
//                                      PRESET of xz, 6 by default (8 MiB dictionary)
// Inputs go to $VESK_BENCH_DIR or /tmp and are kept there for the next run of the same size.
#include "bench/BenchTools.h"
#include "engine/DecompressThread.h"

#include <algorithm>
#include <cinttypes>
#include <fstream>
#include <random>
#include <sys/stat.h>

namespace {

// Text-like data: words of a small vocabulary, so that it packs about as well as game data.
void MakeData(const std::string& path, int64_t size) {
  static const char* const words[] = {"vesk ",   "update ",   "archive ", "patch ",
                                      "client ", "texture ",  "0x1F ",    "model\n",
                                      "sound ",  "quenmoor ", "level ",   "data "};
  std::ofstream out(path, std::ios::binary);
  std::mt19937 rng(7);
  std::string block;
  for (int64_t left = size; left > 0;) {
    block.clear();
    while (block.size() < (1 << 20)) {
      block += words[rng() % 12];
      if (rng() % 16 == 0) block += std::to_string(rng());
    }
    const int64_t n = std::min<int64_t>(left, block.size());
    out.write(block.data(), n);
    left -= n;
  }
}

int64_t FileSize(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

} // namespace

int main(int argc, char** argv) {
  const int64_t size = argc > 1 ? bench::ParseSize(argv[1]) : int64_t{1} << 30;
  const std::string preset = argc > 2 ? argv[2] : "6";
  const std::string base =
      bench::ScratchDir() + "/vesk-decompress-bench-" + std::to_string(size) + "-" + preset;
  const std::string data = base + ".bin", archive = base + ".lzma";
  const std::string peerOut = base + ".xz-out", ourOut = base + ".our-out";
  if (FileSize(data) != size || FileSize(archive) <= 0) {
    std::printf("making %" PRId64 " bytes and packing them with xz -%s ...\n", size,
                preset.c_str());
    std::fflush(stdout);
    MakeData(data, size);
    if (bench::RunCommand("xz --format=lzma -" + preset + " -kc '" + data + "' > '" + archive + "'")
            .Status != 0)
      return 1;
  }
  bench::RunCommand("cat '" + archive + "' > /dev/null");

  bench::RunResult peer{1e9}, ours{1e9};
  for (int round = 0; round < 5; ++round) {
    auto p = bench::RunCommand("xz --format=lzma -dc '" + archive + "' > '" + peerOut + "'");
    if (p.Seconds < peer.Seconds) peer = p;
    auto o = bench::RunInChild([&] {
      int64_t calls = 0;
      TDecompressThread worker(archive, ourOut, [&](const std::string&, int64_t, int64_t) {
        ++calls;
        return true;
      });
      worker.WaitProcessingMessages();
      return !worker.FFailed;
    });
    if (o.Status != 0) {
      std::printf("the worker failed\n");
      return 1;
    }
    if (o.Seconds < ours.Seconds) ours = o;
  }
  const bool same = bench::RunCommand("cmp -s '" + ourOut + "' '" + data + "'").Status == 0;
  std::remove(peerOut.c_str());
  std::remove(ourOut.c_str());

  const double mib = static_cast<double>(size) / (1 << 20);
  std::printf("unpacked %" PRId64 " bytes from %" PRId64 " packed (xz -%s), best of 5 runs\n", size,
              FileSize(archive), preset.c_str());
  std::printf("xz --format=lzma -dc  %7.3f s  %6.0f MiB/s  peak %7ld KiB\n", peer.Seconds,
              mib / peer.Seconds, peer.PeakKiB);
  std::printf("TDecompressThread     %7.3f s  %6.0f MiB/s  peak %7ld KiB\n", ours.Seconds,
              mib / ours.Seconds, ours.PeakKiB);
  std::printf("ratio worker/xz       %7.3f  (goal <= 1.05)\n", ours.Seconds / peer.Seconds);
  std::printf("output %s the original\n", same ? "equals" : "DIFFERS FROM");
  return same ? 0 : 1;
}
