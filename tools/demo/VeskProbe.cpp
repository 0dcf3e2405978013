// vesk-probe: looks at an updater from outside, for the demo and the soak scripts.
#include "tools/demo/Probe.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Returns the exit status 2 itself, so a command can end with "return Usage()" and a script can
// tell a wrong command line from the 1 of a failed or negative result.
int Usage() {
  std::fputs(
      "usage: vesk-probe install PATCHLIST HOME   the files against the list; 0 when all match\n"
      "       vesk-probe store FILE               SQLite's integrity check; 0 when \"ok\"\n"
      "       vesk-probe value UID NAME           a value of the installation's registry key\n"
      "       vesk-probe cache UID                entries of the cached patch list\n"
      "       vesk-probe window [-p PID] [-t S]   waits for the main window, prints its id\n"
      "       vesk-probe status [-p PID]          a hash of what the status line shows\n"
      "       vesk-probe watch [-p PID] [-t S] [-u HASH]\n"
      "                                           prints \"<ms> <hash>\" at every change of the\n"
      "                                           status line, until HASH shows (exit 0) or the\n"
      "                                           time or the window is gone (exit 1)\n"
      "       vesk-probe click start|check|cancel|minimize|close [-p PID]\n"
      "The registry store is VESK_REGISTRY's, else the user's; the display is DISPLAY's.\n",
      stderr);
  return 2;
}

// Zero stands for "not given" in each number: any process, a single look in FindWindow but no
// practical limit in Watch, no awaited hash. The rest keeps the other words in order, such as
// click's button name.
struct WindowArgs {
  pid_t pid = 0;
  double timeout = 0;
  uint32_t until = 0;
  std::vector<std::string> rest;
};

// An option takes the word after it as its value, wherever it stands: "click start -p 42" read
// from 2 gives pid 42 and one rest word, "start". An option that comes last has no value and lands
// in rest too.
bool ParseWindowArgs(int argc, char** argv, int from, WindowArgs& a) {
  for (int i = from; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "-p" || arg == "-t" || arg == "-u") && i + 1 < argc) {
      const char* value = argv[++i];
      if (arg == "-p") a.pid = static_cast<pid_t>(std::atol(value));
      if (arg == "-t") a.timeout = std::atof(value);
      // Read as hexadecimal, the form in which status and watch print a hash, so their output can
      // be passed back unchanged.
      if (arg == "-u") a.until = static_cast<uint32_t>(std::strtoul(value, nullptr, 16));
    } else {
      a.rest.push_back(arg);
    }
  }
  return true;
}

using Clock = std::chrono::steady_clock;

// Looks before it tests the time, so even a timeout of 0 gets one try. On success w itself holds
// the window that the later calls use.
bool FindWindow(veskprobe::UpdaterWindow& w, const WindowArgs& a) {
  const auto end = Clock::now() + std::chrono::duration<double>(a.timeout);
  while (!w.Find(a.pid)) {
    if (Clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

int Install(int argc, char** argv) {
  if (argc != 4) return Usage();
  veskprobe::InstallReport report;
  std::string error;
  if (!veskprobe::CheckInstall(argv[2], argv[3], report, error)) {
    std::fprintf(stderr, "vesk-probe: %s\n", error.c_str());
    return 1;
  }
  int good = 0;
  for (const auto& f : report.files) {
    good += f.ok;
    std::printf("%-4s %08X %12lld  %s%s%s\n", f.ok ? "ok" : "BAD", f.crc,
                static_cast<long long>(f.size), f.name.c_str(), f.ok ? "" : ": ",
                f.problem.c_str());
  }
  for (const auto& l : report.leftovers) std::printf("LEFT %s\n", l.c_str());
  std::printf("%d of %zu listed files installed as listed, %zu files left over\n", good,
              report.files.size(), report.leftovers.size());
  return report.Ok() ? 0 : 1;
}

// The time limit starts afresh here, after FindWindow had its own: with -t 5 a watch can last
// about 10 seconds. A timeout of 0 becomes 1e9 seconds, some 31 years.
int Watch(veskprobe::UpdaterWindow& w, const WindowArgs& a) {
  const auto start = Clock::now();
  const auto end = start + std::chrono::duration<double>(a.timeout ? a.timeout : 1e9);
  // StatusHash gives 0 only for an unreadable window, which returns first, so the first real hash
  // always counts as a change and is printed.
  uint32_t last = 0;
  while (Clock::now() < end) {
    const uint32_t hash = w.StatusHash();
    if (hash == 0) return 1; // the window is gone
    if (hash != last) {
      const auto ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      std::printf("%.1f %08X\n", ms, hash);
      // Output to a pipe is buffered in blocks; without the flush a script reading it would see
      // the changes late.
      std::fflush(stdout);
      last = hash;
      if (a.until && hash == a.until) return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return 1;
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string command = argv[1];
  if (command == "install") return Install(argc, argv);
  if (command == "store") {
    if (argc != 3) return Usage();
    const std::string result = veskprobe::StoreIntegrity(argv[2]);
    std::printf("%s\n", result.c_str());
    return result == "ok" ? 0 : 1;
  }
  if (command == "value") {
    if (argc != 4) return Usage();
    const std::string value = veskprobe::InstallationValue(argv[2], argv[3]);
    std::printf("%s\n", value.c_str());
    return value.empty() ? 1 : 0;
  }
  if (command == "cache") {
    if (argc != 3) return Usage();
    std::printf("%d\n", veskprobe::CachedEntries(argv[2]));
    return 0;
  }

  // The commands above have returned by now, so they work without an X display; the ones below
  // need it.
  WindowArgs a;
  ParseWindowArgs(argc, argv, 2, a);
  veskprobe::UpdaterWindow w;
  if (!w.Connected()) {
    std::fputs("vesk-probe: cannot open the X display\n", stderr);
    return 1;
  }
  if (command == "window") {
    if (!FindWindow(w, a)) return 1;
    std::printf("0x%lx\n", w.Id());
    return 0;
  }
  if (command == "status") {
    // Without a window this prints 00000000 and still exits with 0, so a script has to look at the
    // text.
    std::printf("%08X\n", w.Find(a.pid) ? w.StatusHash() : 0u);
    return 0;
  }
  if (command == "watch") return FindWindow(w, a) ? Watch(w, a) : 1;
  if (command == "click" && a.rest.size() == 1) {
    using B = veskprobe::UpdaterWindow::Button;
    const std::string& name = a.rest[0];
    // An unknown name becomes Close here; the test below must stay ahead of Click, or a typing
    // error would close the updater.
    const B button = name == "start"      ? B::Start
                     : name == "check"    ? B::Check
                     : name == "cancel"   ? B::Cancel
                     : name == "minimize" ? B::Minimize
                                          : B::Close;
    if (name != "start" && name != "check" && name != "cancel" && name != "minimize" &&
        name != "close")
      return Usage();
    // Looks for the window once; -t is not used here.
    return w.Find(a.pid) && w.Click(button) ? 0 : 1;
  }
  return Usage();
}
