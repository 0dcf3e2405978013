// CRC-32 over 1 GiB in memory, ours against zlib's, side by side in one run.
#include "support/Crc32.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>
#include <zlib.h>

// Fills a buffer with a fixed pattern, runs both CRC routines over it in the same pieces, then
// compares their best times and their results. The exit status depends on the values agreeing, not
// on speed.
int main(int argc, char** argv) {
  const size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1024;
  std::vector<unsigned char> data(mib << 20);
  for (size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<unsigned char>(i * 2654435761u >> 13);
  const size_t piece = 64 << 10; // the size the callers hand it

  // Keeps the shortest of three runs, but the checksum of the last one.
  auto time = [&](auto&& fn) {
    double best = 1e9;
    uint32_t value = 0;
    for (int run = 0; run < 3; ++run) {
      auto t0 = std::chrono::steady_clock::now();
      value = fn();
      best = std::min(best,
                      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return std::pair{best, value};
  };
  auto [ours, crcOurs] = time([&] {
    // The running value starts as all ones and is carried from piece to piece; FinishCrc32 is
    // called once, after the last.
    uint32_t c = 0xFFFFFFFFu;
    for (size_t pos = 0; pos < data.size(); pos += piece)
      c = UpdateCrc32(c, data.data() + pos,
                      static_cast<int32_t>(std::min(piece, data.size() - pos)));
    return FinishCrc32(c);
  });
  auto [zl, crcZlib] = time([&] {
    // zlib does its inversions inside each call, so its start value is 0 and no finishing step
    // follows.
    uLong c = crc32(0, nullptr, 0);
    for (size_t pos = 0; pos < data.size(); pos += piece)
      c = crc32(c, data.data() + pos, static_cast<uInt>(std::min(piece, data.size() - pos)));
    return static_cast<uint32_t>(c);
  });
  // A ratio below 1 means ours was faster.
  const double gib = static_cast<double>(data.size()) / (1 << 30);
  std::printf(
      "CRC-32 over %zu MiB: ours %.3f s (%.2f GiB/s), zlib %.3f s (%.2f GiB/s), ratio %.2f%s\n",
      mib, ours, gib / ours, zl, gib / zl, ours / zl, crcOurs == crcZlib ? "" : "  VALUES DIFFER");
  return crcOurs == crcZlib ? 0 : 1;
}
