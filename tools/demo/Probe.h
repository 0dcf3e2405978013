// Looking at a running or finished updater from outside, as a person would: its main window
// (what the status line shows, its buttons), the game files it installed, and its registry
// store. Used by the vesk-probe program (the demo and the kill -9 soak) and by the benchmarks.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

typedef struct _XDisplay Display;

namespace veskprobe {

// The updater's main window on the X display of $DISPLAY.
class UpdaterWindow {
public:
  UpdaterWindow();
  ~UpdaterWindow();
  UpdaterWindow(const UpdaterWindow&) = delete;
  UpdaterWindow& operator=(const UpdaterWindow&) = delete;

  bool Connected() const { return FDisplay != nullptr; }
  // Looks for the shown main window (a top-level window of the main window's size), of the
  // process pid when pid is not 0. True when one is found; it is then the window used below.
  bool Find(pid_t pid = 0);
  unsigned long Id() const { return FWindow; }

  // A CRC-32 of the status line's pixels: equal texts give equal values. 0 when the window
  // cannot be read (gone, or not shown).
  uint32_t StatusHash();

  enum class Button { Start, Check, Cancel, Minimize, Close };
  // A real click in the middle of the button, through the X server's test extension.
  bool Click(Button button);

private:
  Display* FDisplay = nullptr;
  unsigned long FWindow = 0;
};

// How an installation compares with its patch list.
struct InstallReport {
  struct Line {
    std::string name;      // as listed
    bool ok = false;       // present with the listed size and CRC-32
    std::string problem;   // what differs, when not ok
    int64_t size = 0;      // listed
    uint32_t crc = 0;      // listed
  };
  std::vector<Line> files;
  // Files below the home folder that a finished replacement must not leave: unpacked copies,
  // backups, archives and their partial downloads, a new updater not yet moved into place.
  std::vector<std::string> leftovers;
  bool Ok() const;
};

// Compares every file of the patch list at listPath (a published patchlist.xml) with the file
// of that name below home, by size and CRC-32, and lists the leftovers. False with a message
// in error when the list cannot be read.
bool CheckInstall(const std::string& listPath, const std::string& home, InstallReport& report,
                  std::string& error);

// SQLite's integrity check of the registry store at path: "ok", or what it found.
std::string StoreIntegrity(const std::string& path);

// A value of the installation's registry key (for the uid), as text; empty when absent. The
// store is the one the registry layer uses: VESK_REGISTRY, else the user's.
std::string InstallationValue(const std::string& uid, const std::string& name);
// The number of entries in the installation's cached patch list.
int CachedEntries(const std::string& uid);

} // namespace veskprobe
