// The download worker against `curl -o`, side by side in one run: a large archive from a
// private nginx over loopback into a file, the worker computing the CRC-32 on the way.
// Prints the best of several runs of each, their ratio (goal: at most 1.1) and the worker's
// peak memory beyond the program's base (goal: under 16 MiB).
//
//   download_bench [MiB=1024] [folder=/tmp]
#include "engine/DownloadThread.h"
#include "support/Crc32.h"
#include "tests/tools/Nginx.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// kB of a line of /proc/self/status ("VmRSS", "VmHWM").
long StatusKb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(key) + ":";
  while (std::getline(in, line))
    if (line.compare(0, prefix.size(), prefix) == 0) return std::atol(line.c_str() + prefix.size());
  return -1;
}

// Writes the archive once; a later run with the same size reuses it. Returns its CRC-32.
uint32_t MakeArchive(const std::string& path, int64_t size) {
  std::vector<char> block(1 << 20);
  uint32_t x = 2463534242u;
  for (char& c : block) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x >> 24);
  }
  const bool reuse = std::filesystem::exists(path) &&
                     static_cast<int64_t>(std::filesystem::file_size(path)) == size;
  std::ofstream out;
  if (!reuse) out.open(path, std::ios::binary | std::ios::trunc);
  uint32_t crc = 0xFFFFFFFFu;
  for (int64_t done = 0; done < size;) {
    const auto n = static_cast<int32_t>(std::min<int64_t>(block.size(), size - done));
    block[0] = static_cast<char>(done >> 20); // no two blocks alike
    crc = UpdateCrc32(crc, block.data(), n);
    if (!reuse) out.write(block.data(), n);
    done += n;
  }
  return FinishCrc32(crc);
}

// Removes what an earlier run wrote and flushes the dirty pages, so that no run pays for the
// write-back of another.
void Clean(const std::string& out) {
  ::sync();
  std::filesystem::remove(out);
  std::filesystem::remove(out + ".part");
  ::sync();
}

double RunCurl(const std::string& url, const std::string& out) {
  Clean(out);
  const char* argv[] = {"curl", "-s", "-o", out.c_str(), url.c_str(), nullptr};
  const auto start = Clock::now();
  pid_t pid;
  if (posix_spawnp(&pid, "curl", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0)
    return -1;
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  const double took = Seconds(Clock::now() - start);
  std::printf("  curl: user %.3f s, system %.3f s\n",
              static_cast<double>(usage.ru_utime.tv_sec) + usage.ru_utime.tv_usec / 1e6,
              static_cast<double>(usage.ru_stime.tv_sec) + usage.ru_stime.tv_usec / 1e6);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? took : -1;
}

struct WorkerRun {
  double seconds = -1;
  long peakKb = 0;
  double user = 0, system = 0; // processor time of the whole program meanwhile
  long faults = 0;
};

WorkerRun RunWorker(const std::string& url, const std::string& out, uint32_t expectedCrc) {
  Clean(out);
  // Reset the high-water mark, so that it shows this run's peak only.
  { std::ofstream("/proc/self/clear_refs") << "5"; }
  const long base = StatusKb("VmRSS");
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  const auto start = Clock::now();
  // With a cancel event and a callback, as the update run has them: each is looked at on
  // every read.
  vcl::TEvent cancel;
  int64_t reported = 0;
  auto worker = TDownloadThread::CreateForFile(url, out, 0, &cancel,
                                               [&reported](const std::string&, int64_t n, int64_t) {
                                                 reported = n;
                                                 return true;
                                               });
  worker->WaitProcessingMessages();
  worker->WaitFor();
  WorkerRun run;
  run.seconds = Seconds(Clock::now() - start);
  run.peakKb = StatusKb("VmHWM") - base;
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  auto spent = [](const timeval& from, const timeval& to) {
    return static_cast<double>(to.tv_sec - from.tv_sec) +
           static_cast<double>(to.tv_usec - from.tv_usec) / 1e6;
  };
  run.user = spent(before.ru_utime, after.ru_utime);
  run.system = spent(before.ru_stime, after.ru_stime);
  run.faults = after.ru_minflt - before.ru_minflt;
  if (worker->FResult != drComplete || worker->FCrc != expectedCrc ||
      reported != static_cast<int64_t>(std::filesystem::file_size(out))) {
    std::fprintf(stderr, "worker: result %d, CRC %08X, expected %08X\n", worker->FResult,
                 worker->FCrc, expectedCrc);
    run.seconds = -1;
  }
  return run;
}

} // namespace

int main(int argc, char** argv) {
  const int64_t mib = argc > 1 ? std::atoll(argv[1]) : 1024;
  const std::string folder = argc > 2 ? argv[2] : "/tmp";
  const std::string www = folder + "/vesk-download-bench";
  std::filesystem::create_directories(www);
  const std::string archive = www + "/archive.lzma";
  std::printf("preparing %lld MiB in %s\n", static_cast<long long>(mib), www.c_str());
  const uint32_t crc = MakeArchive(archive, mib << 20);

  vesktest::NginxServer nginx(www);
  const std::string url = nginx.Url("archive.lzma");
  const std::string out = folder + "/vesk-download-bench.out";

  RunCurl(url, out); // warms the page cache and the server
  std::vector<double> curlTimes, workerTimes;
  long peakKb = 0;
  for (int round = 0; round < 5; ++round) {
    // Either may go first, so that neither always follows the other's clean-up.
    double c = 0;
    WorkerRun w;
    if (round % 2 == 0) {
      c = RunCurl(url, out);
      w = RunWorker(url, out, crc);
    } else {
      w = RunWorker(url, out, crc);
      c = RunCurl(url, out);
    }
    if (c < 0 || w.seconds < 0) {
      std::fprintf(stderr, "a run failed\n");
      return 1;
    }
    std::printf("round %d: curl -o %.3f s, TDownloadThread %.3f s (user %.3f s, system %.3f s), "
                "peak +%ld KiB, %ld page faults\n",
                round, c, w.seconds, w.user, w.system, w.peakKb, w.faults);
    curlTimes.push_back(c);
    workerTimes.push_back(w.seconds);
    peakKb = std::max(peakKb, w.peakKb);
  }
  Clean(out);
  std::sort(curlTimes.begin(), curlTimes.end());
  std::sort(workerTimes.begin(), workerTimes.end());
  const double mb = static_cast<double>(mib << 20) / 1e6;
  const double curlBest = curlTimes.front(), workerBest = workerTimes.front();
  const double curlMedian = curlTimes[curlTimes.size() / 2];
  const double workerMedian = workerTimes[workerTimes.size() / 2];
  std::printf("                 best      median\n");
  std::printf("curl -o          %.3f s   %.3f s   %5.0f MB/s at best\n", curlBest, curlMedian,
              mb / curlBest);
  std::printf("TDownloadThread  %.3f s   %.3f s   %5.0f MB/s at best (with CRC-32)\n", workerBest,
              workerMedian, mb / workerBest);
  std::printf("ratio            %.3f     %.3f     (goal <= 1.10)\n", workerBest / curlBest,
              workerMedian / curlMedian);
  std::printf("peak memory      +%.1f MiB beyond base (goal < 16)\n", peakKb / 1024.0);
  return 0;
}
