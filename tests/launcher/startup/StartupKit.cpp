/*
 * Asks the X server which windows a process shows, reads their titles and sends them Escape, and
 * plays the running instance that a second start looks for. The X questions share one connection
 * opened here; without a display they answer empty or do nothing. The played instance gets its
 * messages through a static window procedure that finds its object in gInstance, so one
 * FirstInstance at a time can count. Its messages are counted as they are dispatched, which
 * FocusCount does while it waits.
 */
#include "tests/launcher/startup/StartupKit.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace startuptest {

namespace {

// A window may go away between listing it and asking about it; the question then just fails.
int IgnoreXError(Display*, XErrorEvent*) {
  return 0;
}

// One connection for the test's questions, opened on first use.
Display* Connection() {
  // The handler goes in first because Xlib's default one ends the process on a protocol error. It
  // holds for the whole process, not just this connection.
  static Display* display = [] {
    XSetErrorHandler(IgnoreXError);
    return XOpenDisplay(nullptr);
  }();
  return display;
}

bool Property(Display* d, Window w, const char* name, Atom type, std::vector<unsigned char>& out,
              int& format, unsigned long& items) {
  Atom actual = None;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  // The length is in 32-bit units, so at most 16384 bytes are read and a longer value is cut.
  if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 4096, False, type, &actual,
                         &format, &items, &after, &data) != Success ||
      !data)
    return false;
  // Xlib hands over 32-bit items as longs: with 8-byte longs, one item takes 8 bytes here, not 4.
  // A property of another type gives zero items but still true, so callers check the count.
  const size_t unit = format == 32 ? sizeof(long) : static_cast<size_t>(format / 8);
  out.assign(data, data + items * unit);
  XFree(data);
  return actual != None;
}

} // namespace

std::vector<unsigned long> WindowsOf(pid_t pid) {
  std::vector<unsigned long> found;
  Display* d = Connection();
  if (!d) return found;
  Window root, parent, *children = nullptr;
  unsigned count = 0;
  // Lists direct children of the root only; a window reparented into a window manager's frame
  // would not be found.
  if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) return found;
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(d, children[i], &attributes) || attributes.map_state != IsViewable)
      continue;
    std::vector<unsigned char> bytes;
    int format = 0;
    unsigned long items = 0;
    if (Property(d, children[i], "_NET_WM_PID", XA_CARDINAL, bytes, format, items) &&
        format == 32 && items == 1 &&
        static_cast<pid_t>(*reinterpret_cast<const long*>(bytes.data())) == pid)
      found.push_back(children[i]);
  }
  if (children) XFree(children);
  return found;
}

std::string WindowTitle(unsigned long window) {
  Display* d = Connection();
  std::vector<unsigned char> bytes;
  int format = 0;
  unsigned long items = 0;
  if (!d || !Property(d, window, "_NET_WM_NAME", XInternAtom(d, "UTF8_STRING", False), bytes,
                      format, items))
    return {};
  return std::string(bytes.begin(), bytes.end());
}

void PressEscape(unsigned long window) {
  Display* d = Connection();
  if (!d) return;
  // Fake keys go to the focused window, so the focus request must precede them.
  XSetInputFocus(d, window, RevertToParent, CurrentTime);
  const KeyCode escape = XKeysymToKeycode(d, XK_Escape);
  XTestFakeKeyEvent(d, escape, True, CurrentTime);
  XTestFakeKeyEvent(d, escape, False, CurrentTime);
  XSync(d, False);
}

FirstInstance* gInstance = nullptr;

FirstInstance::FirstInstance(const std::string& uid) {
  // IsAlreadyRunning has to run before FMutex is tested.
  FHolds = !IsAlreadyRunning(FMutex, uid) && !FMutex.IsNull();
  FFocus = ui::RegisterWindowMessage("FOCUS==" + uid);
  static const bool registered = [] {
    ui::WNDCLASS wc;
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = "StartupFirstInstance";
    return ui::RegisterClass(wc) != 0;
  }();
  (void)registered;
  gInstance = this;
  FWindow = ui::CreateWindowEx(0, "StartupFirstInstance", "", ui::WS_POPUP, 0, 0, 10, 10, nullptr,
                               0, nullptr);
}

FirstInstance::~FirstInstance() {
  if (FWindow) ui::DestroyWindow(FWindow);
  gInstance = nullptr;
}

ui::LRESULT FirstInstance::Proc(ui::HWND hwnd, ui::UINT message, ui::WPARAM wParam,
                                ui::LPARAM lParam) {
  if (gInstance && message == gInstance->FFocus) {
    ++gInstance->FCount;
    gInstance->LastWParam = wParam;
    gInstance->LastLParam = lParam;
    return 0;
  }
  return ui::DefWindowProc(hwnd, message, wParam, lParam);
}

// Returns the running total, not the new messages: after one earlier message, a quiet wait lasts
// the full ms and gives 1. A new message ends the wait early, once the queue is drained.
int FirstInstance::FocusCount(int ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  const int before = FCount;
  while (std::chrono::steady_clock::now() < deadline && FCount == before) {
    ui::MsgWaitForMultipleObjects(0, nullptr, false, 10, ui::QS_ALLINPUT);
    ui::MSG m;
    while (ui::PeekMessage(&m, nullptr, 0, 0, ui::PM_REMOVE))
      ui::DispatchMessage(&m);
  }
  return FCount;
}

} // namespace startuptest

// The test processes only borrow start-up's routines; they never run the main program.
void CreateMainForm() {
  ADD_FAILURE() << "the main program ran inside a test process";
}
