/*
 * Drives an updater window from outside and checks what an update left behind. UpdaterWindow works
 * over X11: Find picks a window by size and process and keeps it in FWindow, which StatusHash and
 * Click need, so Find comes first. CheckInstall compares a folder with a patch list and collects
 * files with telltale endings, StoreIntegrity has SQLite check a database, and the last two
 * functions read the registry below kProductKey. Failures come back as false, 0 or text rather
 * than being printed.
 */
#include "tools/demo/Probe.h"

#include "engine/PatchItem.h"
#include "platform/vcl/Streams.h"
#include "support/Crc32.h"
#include "support/RegistryUtils.h"
#include "support/StringHash.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace veskprobe {

namespace {

// The main window's layout: its size, the status line and the buttons' middles, in pixels from
// the window's top-left corner.
constexpr int kWidth = 670, kHeight = 503;
constexpr int kStatusLeft = 96, kStatusTop = 392, kStatusWidth = 336, kStatusHeight = 20;

struct Point {
  int x, y;
};
// Each sum is a left or top edge plus the distance to the middle: Start is (436 + 49, 393 + 23) =
// (485, 416). The numbers must follow the window's layout.
Point Middle(UpdaterWindow::Button button) {
  switch (button) {
  case UpdaterWindow::Button::Start: return {436 + 49, 393 + 23};
  case UpdaterWindow::Button::Check: return {547 + 49, 393 + 9};
  case UpdaterWindow::Button::Cancel: return {547 + 49, 420 + 9};
  case UpdaterWindow::Button::Minimize: return {617 + 7, 3 + 7};
  case UpdaterWindow::Button::Close: return {634 + 7, 3 + 7};
  }
  return {0, 0};
}

int IgnoreErrors(Display*, XErrorEvent*) {
  return 0; // a window that goes away while it is being looked at is no error here
}

pid_t WindowPid(Display* d, Window w) {
  static const Atom pidAtom = XInternAtom(d, "_NET_WM_PID", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  pid_t pid = 0;
  // Xlib delivers format 32 items as unsigned long, 8 bytes each on 64-bit Linux, so the data is
  // read as that type. A window without the property gives 0.
  if (XGetWindowProperty(d, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                         &data) == Success &&
      data && format == 32 && count == 1)
    pid = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
  if (data) XFree(data);
  return pid;
}

std::string Native(std::string name) {
  for (char& c : name)
    if (c == '\\') c = '/';
  return name;
}

bool EndsWith(const std::string& s, const std::string& suffix) {
  // The size check comes first because the subtraction would wrap around for a name shorter than
  // the suffix.
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// CRC-32 of a file's contents; false when it cannot be read.
bool FileCrc(const std::string& path, uint32_t& crc) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::vector<char> buffer(1 << 20);
  uint32_t c = 0xFFFFFFFFu;
  std::size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), f)) > 0)
    c = UpdateCrc32(c, buffer.data(), static_cast<int32_t>(n));
  // fread returns 0 both at the end and on an error; ferror tells them apart.
  const bool ok = !std::ferror(f);
  std::fclose(f);
  crc = FinishCrc32(c);
  return ok;
}

const std::string kProductKey = "Software\\Quenmoor\\VeskUpdater\\";

} // namespace

UpdaterWindow::UpdaterWindow() {
  FDisplay = XOpenDisplay(nullptr);
  // The handler holds for the whole process. Xlib's default one would exit when a window vanishes
  // between two requests.
  if (FDisplay) XSetErrorHandler(IgnoreErrors);
}

UpdaterWindow::~UpdaterWindow() {
  if (FDisplay) XCloseDisplay(FDisplay);
}

bool UpdaterWindow::Find(pid_t pid) {
  // Cleared first, so a failed search cannot leave an old window for Click or StatusHash.
  FWindow = 0;
  if (!FDisplay) return false;
  Window root = DefaultRootWindow(FDisplay), parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(FDisplay, root, &root, &parent, &children, &count)) return false;
  // The topmost match: the list runs from the bottom of the stack to its top.
  for (unsigned i = count; i-- > 0 && !FWindow;) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(FDisplay, children[i], &a) || a.map_state != IsViewable ||
        a.width != kWidth || a.height != kHeight)
      continue;
    // With pid 0 the size alone decides, whichever process owns the window.
    if (pid == 0 || WindowPid(FDisplay, children[i]) == pid) FWindow = children[i];
  }
  if (children) XFree(children);
  return FWindow != 0;
}

uint32_t UpdaterWindow::StatusHash() {
  if (!FDisplay || !FWindow) return 0;
  XImage* image = XGetImage(FDisplay, FWindow, kStatusLeft, kStatusTop, kStatusWidth,
                            kStatusHeight, AllPlanes, ZPixmap);
  if (!image) return 0;
  uint32_t crc = 0xFFFFFFFFu;
  for (int y = 0; y < kStatusHeight; ++y)
    for (int x = 0; x < kStatusWidth; ++x) {
      // Bits above the low 24 carry no colour here, so they are dropped and equal colours hash
      // alike.
      const uint32_t pixel = static_cast<uint32_t>(XGetPixel(image, x, y) & 0xFFFFFF);
      crc = UpdateCrc32(crc, &pixel, sizeof pixel);
    }
  XDestroyImage(image);
  // 0 stands for "unreadable".
  const uint32_t hash = FinishCrc32(crc);
  // A real hash of 0 becomes 1 to keep it apart from a failed read.
  return hash ? hash : 1;
}

bool UpdaterWindow::Click(Button button) {
  if (!FDisplay || !FWindow) return false;
  const Point p = Middle(button);
  int x = 0, y = 0;
  Window child = 0;
  // The window may have moved since Find, so its place is asked for at each click. With its corner
  // at (100, 50), Start is pressed at (585, 466).
  if (!XTranslateCoordinates(FDisplay, FWindow, DefaultRootWindow(FDisplay), p.x, p.y, &x, &y,
                             &child))
    return false;
  // The button sees the pointer arrive before it is pressed, as with a real hand.
  XTestFakeMotionEvent(FDisplay, -1, x, y, CurrentTime);
  // XSync waits until the server has handled the motion; otherwise the request could sit in Xlib's
  // buffer during the pause.
  XSync(FDisplay, False);
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  XTestFakeButtonEvent(FDisplay, 1, True, CurrentTime);
  XSync(FDisplay, False);
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  XTestFakeButtonEvent(FDisplay, 1, False, CurrentTime);
  XSync(FDisplay, False);
  return true;
}

// A report without files or leftovers counts as fine, so look at CheckInstall's own result first.
bool InstallReport::Ok() const {
  if (!leftovers.empty()) return false;
  for (const Line& line : files)
    if (!line.ok) return false;
  return true;
}

// True means that the comparison was made, not that the installation matches: report.Ok() tells
// that. False means the list could not be used, and error says why.
bool CheckInstall(const std::string& listPath, const std::string& home, InstallReport& report,
                  std::string& error) {
  report = InstallReport{};
  tStringHash map(false, 10);
  // Declared after map and so destroyed before it, this frees the values on every way out, early
  // returns and exceptions included.
  struct Free {
    tStringHash& m;
    ~Free() { m.ClearAndFreeValues(); }
  } freeValues{map};
  try {
    vcl::TMemoryStream stream;
    const std::string text = ReadFile(listPath);
    // ReadFile gives an empty string for a missing file and an empty one alike, so both end here.
    if (text.empty()) {
      error = "cannot read the patch list " + listPath;
      return false;
    }
    stream.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
    stream.SetPosition(0);
    ReadPatchListXml(stream, map);
  } catch (const vcl::Exception& e) {
    error = listPath + ": " + e.Message();
    return false;
  }
  for (auto it = map.GetIterator(); it->Value() != nullptr; it->Next()) {
    const TFileItem& f = *static_cast<const TPatchItem*>(it->Value())->FFileItem;
    InstallReport::Line line{f.FFileName, false, {}, f.FSize, f.FCrc};
    const std::string path = home + "/" + Native(f.FFileName);
    std::error_code ec;
    // The cheap tests come first: a file of 900 bytes listed with 1000 is reported as "size 900"
    // without being read.
    const auto size = fs::file_size(path, ec);
    uint32_t crc = 0;
    if (ec)
      line.problem = "missing";
    else if (static_cast<int64_t>(size) != f.FSize)
      line.problem = "size " + std::to_string(size);
    else if (!FileCrc(path, crc))
      line.problem = "unreadable";
    else if (crc != f.FCrc) {
      char text[32];
      std::snprintf(text, sizeof text, "CRC-32 %08X", crc);
      line.problem = text;
    } else
      line.ok = true;
    report.files.push_back(std::move(line));
  }
  std::sort(report.files.begin(), report.files.end(),
            [](const auto& a, const auto& b) { return a.name < b.name; });
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(home, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // No ending here is the tail of another, so a name is listed at most once. Folders are matched
    // as well as files.
    for (const char* suffix : {".vesknew", ".veskbak", ".part", ".lzma", ".new.exe"})
      if (EndsWith(name, suffix))
        report.leftovers.push_back(it->path().lexically_relative(home).string());
  }
  std::sort(report.leftovers.begin(), report.leftovers.end());
  return true;
}

std::string StoreIntegrity(const std::string& path) {
  if (!fs::exists(path)) return "no store at " + path;
  sqlite3* db = nullptr;
  std::string result;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    // SQLite usually hands back a handle even when opening fails. Its message is copied into
    // result because sqlite3_close releases it.
    result = db ? sqlite3_errmsg(db) : "cannot open " + path;
  } else {
    // Waits up to 5 s for a lock held by another process before giving up.
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) != SQLITE_OK) {
      result = sqlite3_errmsg(db);
    } else {
      int rc;
      // An intact database yields the single row "ok"; otherwise each row names a problem, and
      // they are joined with "; ".
      while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        if (!result.empty()) result += "; ";
        const unsigned char* text = sqlite3_column_text(st, 0);
        result += text ? reinterpret_cast<const char*>(text) : "";
      }
      if (rc != SQLITE_DONE) result += (result.empty() ? "" : "; ") + std::string(sqlite3_errmsg(db));
    }
    // Must come before sqlite3_close, which refuses to close a connection with an open statement.
    // A null statement is allowed.
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return result;
}

// The last part of the path is the value's name and the rest its key. Whether the read succeeded
// is not reported.
std::string InstallationValue(const std::string& uid, const std::string& name) {
  std::string value;
  ReadRegistryString(HKEY_CURRENT_USER, kProductKey + uid + "\\" + name, value);
  return value;
}

// Counts value names without reading their data. A failed listing gives 0, the same as an empty
// key.
int CachedEntries(const std::string& uid) {
  std::vector<std::string> names;
  if (!EnumRegistryValueNames(HKEY_CURRENT_USER, kProductKey + uid + "\\PatchList", names))
    return 0;
  return static_cast<int>(names.size());
}

} // namespace veskprobe
