// A notification area on the test's display (trayer, an XEmbed tray) for as long as the object
// lives: windows hide to the tray only where there is one.
#pragma once

#include "platform/ui/Gtk.h"
#include "platform/ui/Tray.h"

#include <chrono>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace vesktest {

class TrayArea {
public:
  TrayArea() {
    ui::InitGtk(); // the backend answers whether the area is there
    const char* argv[] = {"trayer",      "--edge",   "top",     "--align", "right",
                          "--widthtype", "pixel",    "--width", "120",     "--heighttype",
                          "pixel",       "--height", "24",      nullptr};
    if (posix_spawnp(&FPid, "trayer", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
      FPid = 0;
    // The tray claims its selection a moment after it starts.
    ui::TrayIcon probe;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (FPid && !probe.AreaPresent() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    FReady = FPid && probe.AreaPresent();
  }
  ~TrayArea() {
    if (!FPid) return;
    kill(FPid, SIGTERM);
    waitpid(FPid, nullptr, 0);
  }
  TrayArea(const TrayArea&) = delete;
  TrayArea& operator=(const TrayArea&) = delete;
  // Whether the tray runs and has claimed the notification area.
  bool Ready() const { return FReady; }

private:
  pid_t FPid = 0;
  bool FReady = false;
};

} // namespace vesktest
