// What the start-up tests share: an installation folder holding a copy of the updater (or of
// the probe program) with its options file and a private registry store, processes started from
// it and waited for with a time limit, the X windows a process shows, and a first instance
// played by the test itself (it holds the uid and counts the focus messages it receives).
#pragma once

#include "launcher/Startup.h"
#include "platform/os/Mutex.h"
#include "platform/ui/Broadcast.h"
#include "platform/ui/Queue.h"
#include "platform/ui/Window.h"
#include "support/ProcessUtils.h"
#include "tests/engine/OptionsTestRegistry.h"
#include "tests/platform/os/OsTestSupport.h"
#include "tests/tools/ChildProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace startuptest {

namespace fs = std::filesystem;

inline std::string Updater() { return std::string(VESK_BINARY_DIR) + "/veskupdater"; }
inline std::string Probe() { return std::string(VESK_BINARY_DIR) + "/startup_probe"; }

using ostest::ReadFile;
using ostest::WaitUntil;
using ostest::WriteFile;

// A process of the test's, ended by id when the test is done with it.
class Started {
public:
  explicit Started(const std::vector<std::string>& args)
      : FChild(std::make_unique<vesktest::ChildProcess>(args)) {}
  ~Started() {
    if (!FReaped && FChild->Pid() > 0) {
      FChild->Kill();
      FChild->Wait();
    }
  }
  pid_t Pid() const { return FReaped ? -1 : FChild->Pid(); }
  std::string ReadLine(int ms = 10000) { return FChild->ReadLine(ms); }
  // Its exit status once it has ended within ms; nothing while it still runs.
  std::optional<int> ExitWithin(int ms) {
    if (FReaped) return FStatus;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      int status = 0;
      if (waitpid(FChild->Pid(), &status, WNOHANG) == FChild->Pid()) {
        FReaped = true;
        FStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        FChild->CloseInput();
        return FStatus;
      }
      if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

private:
  std::unique_ptr<vesktest::ChildProcess> FChild;
  bool FReaped = false;
  int FStatus = -1;
};

// Mapped top-level X windows that the process shows, by the toolkit's _NET_WM_PID.
std::vector<unsigned long> WindowsOf(pid_t pid);
// The window's _NET_WM_NAME.
std::string WindowTitle(unsigned long window);
// Presses and releases Escape with the window focused, as a user closing a box would.
void PressEscape(unsigned long window);

// The test playing the running instance: it holds the uid's mutex and has a top-level window
// that the focus broadcast reaches.
class FirstInstance {
public:
  explicit FirstInstance(const std::string& uid);
  ~FirstInstance();
  bool HoldsUid() const { return FHolds; }
  // Handles messages for up to ms; the focus messages seen so far.
  int FocusCount(int ms);
  // wParam and lParam of the last focus message.
  ui::WPARAM LastWParam = ~ui::WPARAM(0);
  ui::LPARAM LastLParam = -1;

private:
  os::NamedMutex FMutex;
  bool FHolds = false;
  ui::UINT FFocus = 0;
  ui::HWND FWindow = nullptr;
  int FCount = 0;
  static ui::LRESULT Proc(ui::HWND, ui::UINT, ui::WPARAM, ui::LPARAM);
};

// Posts "CLOSE==" + uid to every updater process of the user.
inline void BroadcastClose(const std::string& uid) {
  ui::PostMessage(ui::HWND_BROADCAST, ui::RegisterWindowMessage("CLOSE==" + uid), 0, 0);
}

// Whether some process holds the uid's mutex now.
inline bool UidTaken(const std::string& uid) {
  os::NamedMutex probe;
  return os::NamedMutex::Create(uid, probe) == os::NamedMutex::AlreadyExists;
}

// A folder with a private registry store; programs copied into FHome (the folder itself unless
// a test moves it below) run as an installation.
class Installation : public TempRegistry {
protected:
  void SetUp() override {
    TempRegistry::SetUp();
    FHome = FDir;
    FUid = "startup-" + std::to_string(getpid());
  }
  // Copies program into FHome as name (mode 0755); its options file holds options unless that
  // is empty. Returns the copy's path.
  std::string Install(const std::string& program, const std::string& name,
                      const std::string& options = "") {
    const std::string path = FHome + "/" + name;
    fs::copy_file(program, path, fs::copy_options::overwrite_existing);
    fs::permissions(path, fs::perms(0755));
    if (!options.empty()) WriteFile(OptionsFileName(path), options);
    return path;
  }
  std::string OptionsWithUid(const std::string& extra = "") const {
    return "<options><uid>" + FUid + "</uid>" + extra + "</options>";
  }

  std::string FHome, FUid;
};

} // namespace startuptest
