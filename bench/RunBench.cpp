// Whole runs of the real updater program, side by side with what an operator would script
// instead, measured from outside: the updater runs on a private X server and is watched
// through its window's status line (each change of it is timed), its registry store and
// /proc.
//
//   run_bench [unchanged [FILES]] [update [FILES [SIZE]]] [memory [SIZE]]   (all three by default)
//
// unchanged  an installation of FILES (100,000) small files in nested folders with their
//            dates recorded, checked again: the run against find -printf '%s %T@' (goal 1.5x)
// update     FILES (1000) new files of SIZE (1G) in all from nginx: the run against a shell
//            loop of curl -s -o, xz --format=lzma -dc and mv per file (goal 0.8x)
// memory     one new file of SIZE (2G): the updater's peak resident memory (goal 64 MiB)
//
// A run is timed from nginx's answer to its request of the patch list, its first step (the
// main window's start timer holds it back for 333 ms by design), to its last status; the time
// from its first status, with the timer and the window's start, is printed beside it, and so
// is the longest part between two status changes: where the run's time went.
//
// Inputs go below VESK_BENCH_DIR (else /tmp) in vesk-runbench/ and are kept for the next run.
// VESK_BENCH_WRAP names a command that the updater is run under (a profiler, strace); the
// CPU and memory then printed are the wrapper's.
#include "bench/BenchTools.h"
#include "tests/tools/Nginx.h"
#include "tools/demo/Probe.h"
#include "tools/publish/Publish.h"

#include "engine/Options.h"
#include "engine/PatchItem.h"
#include "platform/os/File.h"
#include "platform/os/Registry.h"
#include "support/Crc32.h"
#include "support/StringHash.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string kUid = "vesk-bench";

// The private X server and the updater being watched, which a failure must not leave behind:
// a left updater would hold its single-instance lock, and every later run would give way to it.
pid_t gXvfb = -1, gUpdater = -1;

void Fail(const std::string& message) {
  std::fprintf(stderr, "run_bench: %s\n", message.c_str());
  if (gUpdater > 0) kill(-gUpdater, SIGKILL);
  if (gXvfb > 0) kill(gXvfb, SIGTERM);
  std::exit(1);
}

std::string Self() {
  return fs::read_symlink("/proc/self/exe").parent_path().string();
}

// A private X server for the updater's window, like the tests' own.
class Xvfb {
public:
  Xvfb() {
    int fds[2];
    if (pipe(fds) != 0) Fail("no pipe");
    FPid = fork();
    if (FPid == 0) {
      close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten",
             "tcp", "-noreset", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    gXvfb = FPid;
    char number[32] = {};
    const ssize_t n = read(fds[0], number, sizeof number - 1);
    close(fds[0]);
    if (n <= 0) Fail("Xvfb did not start");
    number[std::strcspn(number, "\n")] = '\0';
    setenv("DISPLAY", (std::string(":") + number).c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
  }
  ~Xvfb() {
    kill(FPid, SIGTERM);
    waitpid(FPid, nullptr, 0);
    gXvfb = -1;
  }

private:
  pid_t FPid = -1;
};

// Game data: lines of text with runs of random bytes, a quarter of it random, so that archives
// are a third or so of the file, as game data often is.
std::string Data(std::size_t size, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::string s;
  s.reserve(size + 128);
  char line[96];
  while (s.size() < size) {
    if (rng() % 4 == 0) {
      for (int i = 0; i < 8; ++i) {
        const uint64_t r = rng();
        s.append(reinterpret_cast<const char*>(&r), 8);
      }
    } else {
      s.append(line, static_cast<std::size_t>(
                         std::snprintf(line, sizeof line, "cell %llu height %llu grass stone\n",
                                       static_cast<unsigned long long>(rng() % 100000),
                                       static_cast<unsigned long long>(rng() % 300))));
    }
  }
  s.resize(size);
  return s;
}

void WriteFile(const fs::path& path, const std::string& data) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  if (!out) Fail("cannot write " + path.string());
}

double ProcSeconds(const std::string& statPath) {
  std::ifstream in(statPath);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  unsigned long utime = 0, stime = 0;
  for (int i = 3; fields >> field; ++i) {
    if (i == 14) utime = std::stoul(field);
    if (i == 15) {
      stime = std::stoul(field);
      break;
    }
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// A field of /proc/PID/status in KiB: VmHWM (the peak resident size) or VmRSS (the current).
long StatusKiB(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  return 0;
}

// One installation of the updater: its folder, options file, registry store and settings.
struct Installation {
  fs::path dir, home;
  explicit Installation(const fs::path& folder) : dir(folder), home(folder / "home") {}

  void Reset(const std::string& patchListUrl, bool softCheckAll) {
    fs::remove(dir / "registry.db");
    fs::remove(dir / "registry.db-wal");
    fs::remove(dir / "registry.db-shm");
    fs::create_directories(home);
    fs::copy_file(Self() + "/veskupdater", home / "veskupdater",
                  fs::copy_options::overwrite_existing);
    SetOptions(patchListUrl, softCheckAll);
  }
  // The options file beside the updater names the list directly: no options chain, no news,
  // no self-update, so the run's first status is the list's download.
  void SetOptions(const std::string& patchListUrl, bool softCheckAll) {
    veskpublish::OptionsDocument o;
    o.uid = kUid;
    o.title = "Vesk bench";
    o.patchListUrl = patchListUrl;
    if (softCheckAll) o.softCheckMasks = std::vector<std::string>{"*"};
    std::string error;
    if (!veskpublish::WriteFileAtomically((home / "veskupdater.xml").string(),
                                          veskpublish::OptionsXml(o), error))
      Fail(error);
  }
  void Enter() const {
    setenv("VESK_REGISTRY", (dir / "registry.db").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    // The single-instance lock lives in the runtime folder: one of its own, so that an updater
    // that another bench (or a user) runs at the same time does not make this one give way.
    const fs::path runtime = dir / "runtime";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  }
};

// What one run of the updater showed: every change of its status line, timed from the start
// of the program, and what /proc said of it at the end.
struct Run {
  std::vector<std::pair<double, uint32_t>> changes;
  double mainCpu = 0, allCpu = 0;
  long peakKiB = 0;
  long startKiB = 0; // resident when the run's first step showed: the window, idle
  // The largest private (anonymous) resident size seen: the rest of the resident size is the
  // program's and the shared libraries' pages, which the kernel can drop and share.
  long peakAnonKiB = 0;
  bool ended = false;
  bool windowGone = false; // the status line could no longer be read
  // Why a run that did not reach its end stopped being watched.
  std::string Why() const {
    return windowGone ? " (the window went away after " + std::to_string(changes.size()) +
                            " status changes)"
                      : " (it timed out)";
  }
  // When nginx had answered the updater's request of the patch list: the run's first step,
  // which the main window's start timer (333 ms by design) holds back; -1 when not seen.
  double listed = -1;
  // The run: from the answer to its request of the list to the last change of the status line.
  double Seconds() const {
    return listed < 0 || changes.empty() ? 0 : changes.back().first - listed;
  }
  // From the first change of the status line (the window's first look) to the last one: the
  // start timer and the window's start are in it.
  double WholeSeconds() const {
    return changes.size() < 2 ? 0 : changes.back().first - changes[1].first;
  }
};

// Starts the installed updater and watches it until ended() holds (or timeout seconds pass),
// and settle seconds more for the final status to be painted; then reads /proc and closes it.
Run RunUpdater(const Installation& inst, const std::function<bool()>& listed,
               const std::function<bool(uint32_t)>& ended, double timeout, double settle = 0) {
  Run r;
  const double start = bench::Now();
  const pid_t pid = fork();
  if (pid == 0) {
    // A group of its own, so that a wrapper's child goes with it.
    setpgid(0, 0);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    const std::string program = (inst.home / "veskupdater").string();
    // VESK_BENCH_WRAP runs the updater under a profiler, for instance "perf record -g -o
    // /tmp/run.data --" or "strace -c -f -o /tmp/run.txt".
    if (const char* wrap = std::getenv("VESK_BENCH_WRAP"); wrap != nullptr && *wrap != '\0') {
      const std::string command = std::string("exec ") + wrap + " '" + program + "'";
      execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    } else {
      execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    }
    _exit(127);
  }
  setpgid(pid, pid);
  gUpdater = pid;
  veskprobe::UpdaterWindow window;
  // A wrapped updater is the wrapper's child: the private X server shows no other.
  const char* wrap = std::getenv("VESK_BENCH_WRAP");
  const pid_t shown = wrap != nullptr && *wrap != '\0' ? 0 : pid;
  while (!window.Find(shown) && bench::Now() - start < 30)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  uint32_t last = 0;
  double lastEndCheck = 0, stop = timeout;
  while (bench::Now() - start < stop) {
    const uint32_t hash = window.StatusHash();
    const double t = bench::Now() - start;
    // A window found before it is first shown cannot be read yet either.
    if (hash == 0 && r.changes.empty() && t < 30) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    if (hash == 0) {
      r.windowGone = true;
      break;
    }
    if (r.listed < 0 && listed()) r.listed = t;
    if (hash != last) {
      r.changes.emplace_back(t, hash);
      last = hash;
      if (r.changes.size() == 2) r.startKiB = StatusKiB(pid, "VmHWM");
    }
    // The end test may read the registry store: not at every look.
    if (!r.ended && (t - lastEndCheck > 0.02 || r.changes.back().first == t)) {
      lastEndCheck = t;
      r.peakAnonKiB = std::max(r.peakAnonKiB, StatusKiB(pid, "RssAnon"));
      if (ended(hash)) {
        r.ended = true;
        stop = t + settle;
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  const std::string proc = "/proc/" + std::to_string(pid);
  r.allCpu = ProcSeconds(proc + "/stat");
  r.mainCpu = ProcSeconds(proc + "/task/" + std::to_string(pid) + "/stat");
  r.peakKiB = StatusKiB(pid, "VmHWM");
  window.Click(veskprobe::UpdaterWindow::Button::Close);
  for (int i = 0; i < 100 && waitpid(pid, nullptr, WNOHANG) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // A wrapper may have left before its child, or the child outlived it.
  kill(-pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  gUpdater = -1;
  return r;
}

// What vesk-probe prints for args: the registry is read in a process of its own, since this
// one would keep the first store it opened for its whole life.
std::string Probe(const std::string& args) {
  std::string out;
  if (std::FILE* p = popen((Self() + "/vesk-probe " + args + " 2>/dev/null").c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, p))
      out += buffer;
    pclose(p);
  }
  while (!out.empty() && out.back() == '\n')
    out.pop_back();
  return out;
}

std::string RegistryValue(const std::string& name) {
  return Probe("value " + kUid + " " + name);
}

// Ended once the registry holds a new last-update date: the list's cache was written, so no
// file failed.
std::function<bool(uint32_t)> UntilCacheWritten() {
  const std::string before = RegistryValue("LastUpdate");
  return [before](uint32_t) { return RegistryValue("LastUpdate") != before; };
}

// True once nginx has answered one more request of the patch list than it had so far.
std::function<bool()> UntilListRequested(const vesktest::NginxServer& nginx) {
  auto count = [&nginx] {
    const std::string log = nginx.AccessLog();
    std::size_t n = 0;
    for (auto at = log.find("patchlist.xml"); at != std::string::npos;
         at = log.find("patchlist.xml", at + 1))
      ++n;
    return n;
  };
  return [count, before = count()] { return count() > before; };
}

// The status line's changes from the list's answer on, and the longest stretch between two of
// them: where the run's time went.
void PrintTimeline(const Run& r, std::size_t shown) {
  if (r.changes.size() < 2 || r.listed < 0) return;
  const double t0 = r.listed;
  std::printf("    status line:    %zu changes; program start to the list's answer %.3f s (the "
              "first status %.3f s)",
              r.changes.size() - 1, t0, r.changes[1].first);
  std::size_t i = 1, first = 0;
  while (i < r.changes.size() && r.changes[i].first < t0)
    ++i;
  first = i;
  for (std::size_t n = 0; i < r.changes.size() && n < shown; ++i, ++n)
    std::printf("%s+%.3f", n == 0 ? "; then at " : " ", r.changes[i].first - t0);
  if (i < r.changes.size()) std::printf(" ... +%.3f", r.changes.back().first - t0);
  std::printf(" s\n");
  // The longest stretch: from the list's answer, or a change, to the next change.
  double from = t0, longest = -1, longestFrom = t0;
  std::size_t longestTo = first;
  for (std::size_t k = first; k < r.changes.size(); ++k) {
    if (r.changes[k].first - from > longest) {
      longest = r.changes[k].first - from;
      longestFrom = from;
      longestTo = k;
    }
    from = r.changes[k].first;
  }
  if (longest >= 0)
    std::printf("    longest part:   %.3f s (%.0f %%), from +%.3f to the status change at +%.3f "
                "(number %zu from the list's answer)\n",
                longest, r.Seconds() > 0 ? 100 * longest / r.Seconds() : 0.0, longestFrom - t0,
                r.changes[longestTo].first - t0, longestTo - first + 1);
}

void PrintCpu(const Run& r, double wall) {
  std::printf("    the updater's CPU: main thread %.3f s, workers %.3f s; waiting %.3f s of %.3f s "
              "(whole process life, start-up included)\n",
              r.mainCpu, r.allCpu - r.mainCpu, std::max(0.0, wall - r.allCpu), wall);
}

void PrintMemory(const Run& run) {
  std::printf("    peak memory:    %.1f MiB resident (%.1f MiB before the run began); private "
              "memory at most %.1f MiB\n",
              run.peakKiB / 1024.0, run.startKiB / 1024.0, run.peakAnonKiB / 1024.0);
}

// The updater's run beside its peer's: times, where the run's time went, memory, the ratio.
void PrintComparison(const char* peer, double peerSeconds, const char* runNote, const Run& run,
                     std::size_t shown, double goal) {
  std::printf("    %-15s %.3f s\n", peer, peerSeconds);
  std::printf("    updater run:    %.3f s, %s\n", run.Seconds(), runNote);
  std::printf("    whole:          %.3f s from its first status, with the start timer (333 ms by "
              "design) and the window's start\n",
              run.WholeSeconds());
  PrintTimeline(run, shown);
  PrintCpu(run, run.changes.empty() ? 0 : run.changes.back().first);
  PrintMemory(run);
  std::printf("    ratio:          %.2f (goal <= %.1f); %.2f counting from the first status\n",
              run.Seconds() / peerSeconds, goal, run.WholeSeconds() / peerSeconds);
}

fs::path BenchDir() {
  return fs::path(bench::ScratchDir()) / "vesk-runbench";
}

// The two parts of an unchanged run that grow with its list, timed apart in a process of its
// own with the updater's code, as the run calls it: reading the cached list from the registry
// store, and looking up every listed file's size and date (the threads as the run takes them).
void PrintUnchangedParts(const Installation& inst) {
  std::fflush(stdout);
  bench::RunInChild([&] {
    TUpdaterOptions& options = UpdaterOptions();
    options.FUid = kUid;
    tStringHash map(false, 10);
    // The store is opened (and checked) first, as the updater opens it before its run.
    std::vector<std::string> keys;
    os::RegEnumKeyNames(os::HKEY_CURRENT_USER, options.RegistryKey(), keys);
    const double start = bench::Now();
    LoadPatchListCache(os::HKEY_CURRENT_USER, options.RegistryKey() + "\\PatchList\\", map);
    const double loaded = bench::Now();
    std::vector<std::string_view> names;
    for (auto it = map.GetIterator(); it->Value() != nullptr; it->Next())
      names.push_back(static_cast<TPatchItem*>(it->Value())->FFileItem->FFileName);
    const unsigned cores = std::thread::hardware_concurrency();
    const unsigned threads = cores > 1 ? std::min(8u, cores - 1) : 0u;
    const double listed = bench::Now();
    std::size_t found = 0;
    {
      os::StatusLookAhead ahead(inst.home.string() + "/", names, threads);
      bool there = false;
      os::FileStatus status;
      for (std::size_t i = 0; i < names.size(); ++i)
        found += ahead.Take(i, there, status) && there;
    }
    const double looked = bench::Now();
    std::printf("    parts, apart:   reading the cached list %.3f s; sizes and dates of %zu of %zu "
                "files %.3f s (%u threads and the main one)\n",
                loaded - start, found, names.size(), looked - listed, threads);
    map.ClearAndFreeValues();
    return true;
  });
}

// --- unchanged -------------------------------------------------------------------------------

void Unchanged(int files) {
  std::printf("== unchanged installation: %d files, dates recorded\n", files);
  const fs::path dir = BenchDir() / ("unchanged-" + std::to_string(files));
  Installation inst(dir);
  inst.Enter();
  std::vector<veskpublish::ListedFile> list;
  if (!fs::exists(dir / "ready")) {
    fs::remove_all(dir);
    std::printf("    making the tree\n");
    for (int i = 0; i < files; ++i) {
      char name[64];
      std::snprintf(name, sizeof name, "Data/d%d/e%d/f%d/file%06d.dat", i % 10, (i / 10) % 10,
                    (i / 100) % 10, i);
      const std::string data = Data(1 + static_cast<std::size_t>(i % 1500), i);
      WriteFile(inst.home / name, data);
    }
    std::ofstream(dir / "ready") << "tree made\n";
  }
  for (auto it = fs::recursive_directory_iterator(inst.home / "Data"); it != fs::end(it); ++it) {
    if (!it->is_regular_file()) continue;
    std::ifstream in(it->path(), std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string error;
    veskpublish::ListedFile f;
    f.name = veskpublish::ListName(it->path().lexically_relative(inst.home).string(), error);
    f.size = static_cast<int64_t>(data.size());
    f.crc = FinishCrc32(UpdateCrc32(0xFFFFFFFFu, data.data(), static_cast<int32_t>(data.size())));
    list.push_back(f);
  }
  std::sort(list.begin(), list.end(), [](auto& a, auto& b) { return a.name < b.name; });
  vesktest::NginxServer nginx;
  // The archives are never fetched: every file is present and current.
  nginx.PutFile("files/patchlist.xml", veskpublish::PatchListXml(list), time(nullptr) - 3600);
  const std::string listUrl = nginx.Url("files/patchlist.xml");

  // The first run takes every present file as current (a soft check of everything) and
  // records its date; the runs measured then trust those dates.
  inst.Reset(listUrl, true);
  // Its final status, painted just after the cache is written, is "All files have been
  // checked": a run that writes the cache had no failed file and was not cancelled.
  Run first = RunUpdater(inst, UntilListRequested(nginx), UntilCacheWritten(), 600, 0.5);
  if (!first.ended) Fail("the first run did not write its cache" + first.Why());
  const uint32_t allChecked = first.changes.back().second;
  std::printf("    first run (dates recorded without reading): %.3f s, %s entries cached\n",
              first.Seconds(), Probe("cache " + kUid).c_str());
  inst.SetOptions(listUrl, false);

  const std::string tree = (inst.home / "Data").string();
  const std::string find = "find '" + tree + "' -type f -printf '%s %T@\\n' >/dev/null";
  double findBest = 1e9, runBest = 1e9;
  Run best;
  for (int round = 0; round < 3; ++round) {
    findBest = std::min(findBest, bench::RunCommand(find).Seconds);
    Run r = RunUpdater(
        inst, UntilListRequested(nginx), [&](uint32_t hash) { return hash == allChecked; }, 300);
    if (!r.ended) Fail("an unchanged run did not end with the first run's final status" + r.Why());
    if (r.listed < 0) Fail("the list's request was not seen in nginx's log");
    if (r.Seconds() < runBest) {
      runBest = r.Seconds();
      best = r;
    }
  }
  PrintComparison("find -printf:", findBest,
                  "from nginx's answer to its request of the list (its first step) to \"All files "
                  "have been checked\"; each best of 3",
                  best, 6, 1.5);
  PrintUnchangedParts(inst);
  std::printf("\n");
}

// --- update ----------------------------------------------------------------------------------

// A published game of count files, total bytes in all, kept for the next bench run.
fs::path Published(const std::string& name, int count, int64_t total) {
  const fs::path dir = BenchDir() / name;
  const fs::path www = dir / "www";
  if (!fs::exists(dir / "ready")) {
    fs::remove_all(dir);
    std::printf("    making and publishing %d files, %lld MiB\n", count,
                static_cast<long long>(total >> 20));
    const int64_t each = total / count;
    for (int i = 0; i < count; ++i) {
      char path[64];
      std::snprintf(path, sizeof path, "Data/d%02d/part%04d.pak", i % 50, i);
      WriteFile(dir / "game" / path, Data(static_cast<std::size_t>(each), 1000 + i));
    }
    veskpublish::Settings s;
    s.gameDir = (dir / "game").string();
    s.outDir = www.string();
    s.preset = 0;
    s.jobs = 4;
    veskpublish::Result result;
    std::string error;
    if (!veskpublish::Publish(s, result, error)) Fail(error);
    fs::remove_all(dir / "game");
    std::ofstream(dir / "ready") << "published\n";
  }
  return www;
}

void Update(int count, int64_t total) {
  std::printf("== update: %d new files, %lld MiB in all, from nginx on loopback\n", count,
              static_cast<long long>(total >> 20));
  const fs::path www = Published(
      "update-" + std::to_string(count) + "-" + std::to_string(total >> 20), count, total);
  vesktest::NginxServer nginx(www.string());
  const std::string listUrl = nginx.Url("files/patchlist.xml");
  const fs::path dir = BenchDir() / "update-run";
  Installation inst(dir);
  inst.Enter();

  // The shell loop over the same list, in the list's own order.
  std::vector<std::string> names;
  {
    std::ifstream list(www / "files/patchlist.xml");
    for (std::string line; std::getline(list, line);) {
      const auto a = line.find("filename=\"");
      if (a == std::string::npos) continue;
      std::string name = line.substr(a + 10, line.find('"', a + 10) - a - 10);
      std::replace(name.begin(), name.end(), '\\', '/');
      names.push_back(name);
    }
  }
  const fs::path loopDir = dir / "loop";
  std::string script = "set -e\ncd '" + loopDir.string() + "'\n";
  std::map<std::string, bool> folders;
  for (const std::string& n : names)
    folders[fs::path(n).parent_path().string()] = true;
  for (const auto& [f, _] : folders)
    script += "mkdir -p '" + f + "'\n";
  for (const std::string& n : names)
    script += "curl -s -o '" + n + ".lzma' '" + nginx.Url("files/" + n + ".lzma") +
              "'\nxz --format=lzma -dc '" + n + ".lzma' > '" + n + ".new'\nmv '" + n + ".new' '" +
              n + "'\n";
  WriteFile(dir / "loop.sh", script);

  double loopBest = 1e9, runBest = 1e9;
  Run best;
  for (int round = 0; round < 2; ++round) {
    fs::remove_all(loopDir);
    fs::create_directories(loopDir);
    sync();
    const bench::RunResult loop = bench::RunCommand("sh '" + (dir / "loop.sh").string() + "'");
    if (loop.Status != 0) Fail("the shell loop failed");
    loopBest = std::min(loopBest, loop.Seconds);

    fs::remove_all(inst.home);
    inst.Reset(listUrl, false);
    sync();
    Run r = RunUpdater(inst, UntilListRequested(nginx), UntilCacheWritten(), 1200, 0.3);
    if (!r.ended) Fail("the update did not write its cache (a file failed)" + r.Why());
    if (r.listed < 0) Fail("the list's request was not seen in nginx's log");
    if (r.Seconds() < runBest) {
      runBest = r.Seconds();
      best = r;
    }
  }
  veskprobe::InstallReport report;
  std::string error;
  if (!veskprobe::CheckInstall((www / "files/patchlist.xml").string(), inst.home.string(), report,
                               error) ||
      !report.Ok())
    Fail("the installed files do not match the list");
  PrintComparison("shell loop:", loopBest,
                  "from nginx's answer to its request of the list (its first step) to its last "
                  "status; each best of 2; every file matches the list",
                  best, 3, 0.8);
  std::printf("\n");
  fs::remove_all(loopDir);
}

// --- memory ----------------------------------------------------------------------------------

void Memory(int64_t size) {
  std::printf("== memory: one new file of %lld MiB\n", static_cast<long long>(size >> 20));
  const fs::path www = Published("memory-" + std::to_string(size >> 20), 1, size);
  vesktest::NginxServer nginx(www.string());
  Installation inst(BenchDir() / "memory-run");
  inst.Enter();
  fs::remove_all(inst.home);
  inst.Reset(nginx.Url("files/patchlist.xml"), false);
  Run r = RunUpdater(inst, UntilListRequested(nginx), UntilCacheWritten(), 1800, 0.3);
  if (!r.ended) Fail("the update did not write its cache" + r.Why());
  std::printf("    updater run:    %.3f s\n", r.Seconds());
  PrintCpu(r, r.changes.empty() ? 0 : r.changes.back().first);
  PrintMemory(r);
  std::printf("    (goal: at most 64 MiB resident)\n\n");
  fs::remove_all(inst.home);
}

} // namespace

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  std::vector<std::string> args(argv + 1, argv + argc);
  for (const std::string& arg : args)
    if (arg != "unchanged" && arg != "update" && arg != "memory" &&
        !std::isdigit(static_cast<unsigned char>(arg[0]))) {
      std::fprintf(stderr, "run_bench: no such run: %s\n"
                           "usage: run_bench [unchanged [N]] [update [N [size]]] [memory [size]]\n",
                   arg.c_str());
      return 2;
    }
  if (!vesktest::NginxServer::Available()) Fail("nginx is not installed");
  if (!fs::exists(Self() + "/veskupdater")) Fail("veskupdater is not built beside run_bench");
  Xvfb x;
  const bool all = args.empty();
  for (std::size_t i = 0; i < args.size() || all; ++i) {
    auto number = [&](std::size_t at, int64_t fallback) {
      return at < args.size() && std::isdigit(static_cast<unsigned char>(args[at][0]))
                 ? bench::ParseSize(args[at].c_str())
                 : fallback;
    };
    const std::string what = all ? "" : args[i];
    if (all || what == "unchanged") {
      Unchanged(static_cast<int>(number(i + 1, 100000)));
    }
    if (all || what == "update") {
      Update(static_cast<int>(number(i + 1, 1000)), number(i + 2, int64_t(1) << 30));
    }
    if (all || what == "memory") {
      Memory(number(i + 1, int64_t(2) << 30));
    }
    if (all) break;
  }
  return 0;
}
