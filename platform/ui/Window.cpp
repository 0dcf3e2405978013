/*
 * Keeps the window table and answers the window calls from it: each handle leads to a Window
 * record holding procedure, styles, geometry and text. A call changes the record, tells the
 * backend if one is set, and sends the matching message to the window's current procedure, with
 * DefWindowProc as the usual end of the chain. A procedure may destroy its own window while it
 * answers, so code that goes on after a message looks the handle up again. Find hides a window
 * whose destruction has begun, while FindAny still returns it until DestroyTree erases the record.
 */
#include "platform/ui/Window.h"

#include "platform/ui/Backend.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/Internal.h"
#include "platform/ui/Queue.h"
#include "platform/ui/Region.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <strings.h>
#include <unordered_map>
#include <vector>

namespace ui {

namespace {

struct ClassInfo {
  WNDCLASS wc;
};

// The state behind one handle. Procedure, background and class style are copied from the class at
// creation, so unregistering the class later leaves existing windows as they are.
struct Window {
  HWND handle;
  std::string className;
  WNDPROC proc;
  COLORREF background;
  UINT classStyle = 0;
  DWORD style = 0;
  DWORD exStyle = 0;
  LONG_PTR id = 0;
  LONG_PTR userData = 0;
  HWND parent = nullptr; // the parent of a child, the owner of a top-level window
  // Holds WS_CHILD windows only, oldest first. An owned top-level window is listed in gTopLevel
  // instead.
  std::vector<HWND> children;
  RECT rect; // screen for top-level windows, parent's client area for children
  std::string text;
  // Belongs to the window once set: SetWindowRgn frees it on replacement and DestroyTree at the
  // end. Null means the full rectangle.
  HRGN region = nullptr;
  void* backendData = nullptr;
  // Set at the start of DestroyTree and never cleared. From then on Find fails, which blocks a
  // second destruction and new children.
  bool destroying = false;
};

// Class names compare without regard to case, as the system's do.
struct CaseLess {
  // "Button" and "BUTTON" are neither less than the other, so the map treats them as one class.
  bool operator()(const std::string& a, const std::string& b) const {
    return strcasecmp(a.c_str(), b.c_str()) < 0;
  }
};
std::map<std::string, ClassInfo, CaseLess> gClasses;

// Windows are created and changed only in the main thread; the lock lets other threads ask
// IsWindow and post safely.
std::mutex gWindowsMutex;
// The records sit behind unique_ptr, so a Window pointer survives other windows being added or
// removed while a message runs. It dies only with its own window.
std::unordered_map<HWND, std::unique_ptr<Window>> gWindows;
std::vector<HWND> gTopLevel; // creation order
// Grows by 2 for each window (0x20000, 0x20002, ...) and is not wound back, so a destroyed
// window's handle is not given to a later one.
uintptr_t gNextHandle = 0x20000;
HWND gForeground = nullptr;
// Null when there is no display; calls are then skipped and the table alone carries the state. The
// pointer is not owned here.
Backend* gBackend = nullptr;

// Takes no lock itself, because IsWindow calls it with gWindowsMutex held and the mutex is not
// recursive.
Window* Find(HWND hwnd) {
  auto it = gWindows.find(hwnd);
  return it == gWindows.end() || it->second->destroying ? nullptr : it->second.get();
}

// Find even while WM_DESTROY runs: a window being destroyed still answers its messages.
Window* FindAny(HWND hwnd) {
  auto it = gWindows.find(hwnd);
  return it == gWindows.end() ? nullptr : it->second.get();
}

// The parent field also names the owner of a top-level window, so the style has to be checked
// before treating it as a real parent.
bool IsChild(const Window& w) {
  return (w.style & WS_CHILD) && w.parent;
}

// Adds up the offsets along the parent chain: a child at (10, 20) in a top-level window at (100,
// 200) starts at (110, 220). An owner's position is not added.
POINT ScreenOrigin(const Window& w) {
  POINT p{w.rect.left, w.rect.top};
  if (IsChild(w))
    if (Window* parent = FindAny(w.parent)) {
      POINT o = ScreenOrigin(*parent);
      p.x += o.x;
      p.y += o.y;
    }
  return p;
}

// A child with its own WS_VISIBLE bit still counts as hidden when one of its parents lacks the
// bit. The walk stops at the top-level window, so a hidden owner does not matter.
bool ShownAlongParents(const Window& w) {
  if (!(w.style & WS_VISIBLE)) return false;
  if (!IsChild(w)) return true;
  Window* parent = FindAny(w.parent);
  return parent && ShownAlongParents(*parent);
}

// Expects the new rectangle to be stored in w already. The backend hears first, so its side is up
// to date when the procedure answers WM_SIZE.
void NotifyMoved(Window& w, bool sized, bool moved) {
  const int width = w.rect.right - w.rect.left;
  const int height = w.rect.bottom - w.rect.top;
  if (gBackend) gBackend->WindowMoved(w.handle);
  HWND h = w.handle;
  if (sized) SendMessage(h, WM_SIZE, SIZE_RESTORED, MAKELPARAM(width, height));
  // The WM_SIZE handler may have destroyed the window, and w would then dangle; the saved handle
  // is checked before w is read again.
  if (moved && Find(h)) SendMessage(h, WM_MOVE, 0, MAKELPARAM(w.rect.left, w.rect.top));
}

// Tears down a window and its children in a fixed order: mark, WM_DESTROY, children, WM_NCDESTROY,
// backend, then the record. Each step before the last can still reach the record through FindAny.
void DestroyTree(HWND hwnd) {
  Window* w = FindAny(hwnd);
  if (!w || w->destroying) return;
  // Must come before any message: a procedure calling DestroyWindow on the same handle from
  // WM_DESTROY then gets FALSE instead of a second run.
  w->destroying = true;
  detail::DropCapture(hwnd);
  if (gBackend && (w->style & WS_VISIBLE)) gBackend->WindowShown(hwnd, false);
  detail::CallCurrentProc(hwnd, WM_DESTROY, 0, 0);
  // Children go after their parent has seen WM_DESTROY, each in turn.
  std::vector<HWND> children = w->children;
  // Walks a copy, since each child removes itself from the parent's list as it goes.
  for (HWND c : children)
    DestroyTree(c);
  detail::CallCurrentProc(hwnd, WM_NCDESTROY, 0, 0);
  if (gBackend) gBackend->WindowDestroyed(hwnd);
  detail::ForgetWindow(hwnd);
  if (w->region) detail::FreeWindowRegion(w->region);
  if (gForeground == hwnd) gForeground = nullptr;
  if (Window* parent = FindAny(w->parent); parent && IsChild(*w))
    std::erase(parent->children, hwnd);
  std::erase(gTopLevel, hwnd);
  // Locked only for the erase. Were it held during the messages above, a procedure calling
  // IsWindow would block on its own thread.
  std::lock_guard lock(gWindowsMutex);
  gWindows.erase(hwnd);
}

} // namespace

void SetBackend(Backend* backend) {
  gBackend = backend;
}
Backend* GetBackend() {
  return gBackend;
}
bool HasDisplay() {
  return gBackend != nullptr;
}

BOOL RegisterClass(const WNDCLASS& wc) {
  // An existing class is not overwritten; it has to be unregistered before its name can be used
  // again.
  if (wc.lpszClassName.empty() || gClasses.count(wc.lpszClassName)) return FALSE;
  gClasses[wc.lpszClassName] = ClassInfo{wc};
  return TRUE;
}

BOOL UnregisterClass(const std::string& className) {
  return gClasses.erase(className) ? TRUE : FALSE;
}

BOOL GetClassInfo(const std::string& className, WNDCLASS* wc) {
  auto it = gClasses.find(className);
  if (it == gClasses.end()) return FALSE;
  if (wc) *wc = it->second.wc;
  return TRUE;
}

// Builds the record, enters it in the tables and then runs the creation messages, any of which may
// refuse or destroy the window. The class entry is not touched after the first message, so a
// procedure may even unregister its class meanwhile.
HWND CreateWindowEx(DWORD exStyle, const std::string& className, const std::string& windowName,
                    DWORD style, int x, int y, int width, int height, HWND parent, LONG_PTR id,
                    void* createParam) {
  if (!IsMainThread()) return nullptr;
  auto cls = gClasses.find(className);
  if (cls == gClasses.end()) return nullptr;
  if ((style & WS_CHILD) && !Find(parent)) return nullptr;
  if (parent && !Find(parent)) return nullptr;
  auto w = std::make_unique<Window>();
  HWND hwnd = reinterpret_cast<HWND>(gNextHandle);
  gNextHandle += 2;
  w->handle = hwnd;
  // Takes the spelling used at registration, which may differ in case from the caller's.
  w->className = cls->second.wc.lpszClassName;
  w->proc = cls->second.wc.lpfnWndProc;
  w->background = cls->second.wc.background;
  w->classStyle = cls->second.wc.style;
  // Starts hidden even when WS_VISIBLE is asked for. ShowWindow at the end would otherwise see no
  // change and send neither WM_SHOWWINDOW nor the backend call.
  w->style = style & ~WS_VISIBLE;
  w->exStyle = exStyle;
  w->id = id;
  w->parent = parent;
  // Negative sizes become 0, so right is not less than left; x = 10 with width = -5 gives left =
  // right = 10.
  w->rect = RECT{x, y, x + std::max(0, width), y + std::max(0, height)};
  w->text = windowName;
  {
    // The lock ends with this block, before the first message, so the procedure can call IsWindow.
    std::lock_guard lock(gWindowsMutex);
    gWindows.emplace(hwnd, std::move(w));
  }
  Window* win = Find(hwnd);
  if (style & WS_CHILD)
    Find(parent)->children.push_back(hwnd);
  else
    gTopLevel.push_back(hwnd);

  // Carries the caller's values unchanged, including WS_VISIBLE and a negative size. The two names
  // point into the caller's strings, so a procedure that wants them after creation has to copy
  // them.
  CREATESTRUCT cs;
  cs.lpCreateParams = createParam;
  cs.hwndParent = parent;
  cs.x = x;
  cs.y = y;
  cs.cx = width;
  cs.cy = height;
  cs.style = style;
  cs.lpszName = windowName.c_str();
  cs.lpszClass = className.c_str();
  cs.dwExStyle = exStyle;
  // A class without a procedure fails here too, because CallCurrentProc then answers 0. The
  // backend gets WindowDestroyed in this case without an earlier WindowCreated.
  if (!detail::CallCurrentProc(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
    DestroyTree(hwnd);
    return nullptr;
  }
  if (gBackend && Find(hwnd)) gBackend->WindowCreated(hwnd);
  // If the procedure has already destroyed the window, DestroyTree finds no record and returns at
  // once.
  if (!Find(hwnd) ||
      detail::CallCurrentProc(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyTree(hwnd);
    return nullptr;
  }
  // Sends the first WM_SIZE and WM_MOVE even though nothing changed, so a procedure can lay itself
  // out from these messages alone.
  if ((win = Find(hwnd))) NotifyMoved(*win, true, true);
  if ((style & WS_VISIBLE) && Find(hwnd)) ShowWindow(hwnd, SW_SHOW);
  // The size, move or show handlers may have destroyed the window, so success is judged last.
  return Find(hwnd) ? hwnd : nullptr;
}

BOOL DestroyWindow(HWND hwnd) {
  if (!IsMainThread() || !Find(hwnd)) return FALSE;
  DestroyTree(hwnd);
  return TRUE;
}

BOOL IsWindow(HWND hwnd) {
  std::lock_guard lock(gWindowsMutex);
  return Find(hwnd) ? TRUE : FALSE;
}

namespace detail {

bool WindowExists(HWND hwnd) {
  return IsWindow(hwnd);
}

UINT ClassStyle(HWND hwnd) {
  Window* w = Find(hwnd);
  return w ? w->classStyle : 0;
}

// Reads the procedure anew for each message, so one replaced through SetWindowLong takes effect
// from the next message on. It also works during destruction, which WM_DESTROY and WM_NCDESTROY
// rely on.
LRESULT CallCurrentProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* w = FindAny(hwnd);
  if (!w || !w->proc) return 0;
  return w->proc(hwnd, message, wParam, lParam);
}

} // namespace detail

// Uses FindAny so that a procedure can still fetch its user data while answering WM_DESTROY and
// WM_NCDESTROY. A result of 0 may be a stored 0, an unknown index or a missing window.
LONG_PTR GetWindowLong(HWND hwnd, int index) {
  Window* w = FindAny(hwnd);
  if (!w) return 0;
  switch (index) {
  case GWL_WNDPROC:
    return reinterpret_cast<LONG_PTR>(w->proc);
  case GWL_HWNDPARENT:
    return reinterpret_cast<LONG_PTR>(w->parent);
  case GWL_ID:
    return w->id;
  case GWL_STYLE:
    return static_cast<LONG_PTR>(w->style);
  case GWL_EXSTYLE:
    return static_cast<LONG_PTR>(w->exStyle);
  case GWL_USERDATA:
    return w->userData;
  default:
    return 0;
  }
}

LONG_PTR SetWindowLong(HWND hwnd, int index, LONG_PTR value) {
  Window* w = FindAny(hwnd);
  if (!w) return 0;
  // Read before the change; for GWL_WNDPROC this is the procedure that the replacing one passes to
  // CallWindowProc.
  LONG_PTR old = GetWindowLong(hwnd, index);
  switch (index) {
  case GWL_WNDPROC:
    // A null procedure would leave the window deaf for good.
    if (!value) return 0;
    w->proc = reinterpret_cast<WNDPROC>(value);
    break;
  case GWL_ID:
    w->id = value;
    break;
  case GWL_STYLE: {
    // Visibility follows ShowWindow only, as the window's state on screen.
    const DWORD visible = w->style & WS_VISIBLE;
    // Takes every bit from the new value except visibility: a hidden window given a style with
    // WS_VISIBLE stays hidden, and a shown one given a style without it stays shown.
    w->style = (static_cast<DWORD>(value) & ~WS_VISIBLE) | visible;
    if (gBackend) gBackend->WindowStyled(hwnd);
    break;
  }
  case GWL_EXSTYLE:
    w->exStyle = static_cast<DWORD>(value);
    if (gBackend) gBackend->WindowStyled(hwnd);
    break;
  case GWL_USERDATA:
    w->userData = value;
    break;
  default:
    return 0;
  }
  return old;
}

LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return proc ? proc(hwnd, message, wParam, lParam) : 0;
}

LRESULT DefWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* w = FindAny(hwnd);
  if (!w) return 0;
  switch (message) {
  case WM_NCCREATE:
    return TRUE;
  case WM_NCHITTEST: {
    RECT r;
    GetWindowRect(hwnd, &r);
    const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
    // The point is in screen coordinates, and right and bottom are outside: a window at x = 100 of
    // width 50 answers HTCLIENT for 100 to 149.
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom ? HTCLIENT : HTNOWHERE;
  }
  case WM_ERASEBKGND: {
    // RGB leaves the top byte zero, so no colour made with it can equal this "no background"
    // value.
    if (w->background == 0xFFFFFFFFu) return 0;
    RECT r;
    GetClientRect(hwnd, &r);
    return FillSolidRect(reinterpret_cast<HDC>(wParam), r, w->background);
  }
  case WM_PAINT: {
    PAINTSTRUCT ps;
    BeginPaint(hwnd, &ps);
    EndPaint(hwnd, &ps);
    return 0;
  }
  case WM_CLOSE:
    DestroyWindow(hwnd);
    return 0;
  case WM_NCLBUTTONDOWN:
    if (wParam == static_cast<WPARAM>(HTCAPTION))
      SendMessage(GetAncestorRoot(hwnd), WM_SYSCOMMAND, SC_MOVE | static_cast<WPARAM>(HTCAPTION),
                  lParam);
    return 0;
  case WM_SYSCOMMAND:
    // The low four bits may carry a hit-test code, as the HTCAPTION added above, and are masked
    // off before comparing.
    switch (wParam & 0xFFF0) {
    case SC_MOVE:
      if (gBackend) gBackend->BeginMove(GetAncestorRoot(hwnd));
      return 0;
    case SC_MINIMIZE:
      // Minimised, not hidden: the desktop keeps the window's entry to bring it back from.
      if (gBackend) gBackend->Minimize(GetAncestorRoot(hwnd));
      return 0;
    case SC_RESTORE:
      ShowWindow(GetAncestorRoot(hwnd), SW_SHOW);
      if (gBackend && Find(GetAncestorRoot(hwnd))) gBackend->Raise(GetAncestorRoot(hwnd));
      return 0;
    case SC_CLOSE:
      // Sent as a message rather than destroying directly, so the root's procedure can keep the
      // window open by not passing WM_CLOSE on.
      SendMessage(GetAncestorRoot(hwnd), WM_CLOSE, 0, 0);
      return 0;
    default:
      return 0;
    }
  case WM_SETTEXT:
    w->text = lParam ? reinterpret_cast<const char*>(lParam) : "";
    if (gBackend) gBackend->WindowTextChanged(hwnd);
    return TRUE;
  case WM_GETTEXTLENGTH:
    return static_cast<LRESULT>(w->text.size());
  case WM_GETTEXT: {
    if (wParam == 0 || !lParam) return 0;
    // wParam counts the terminating NUL: a buffer of 4 for "Hello" receives "Hel" and the answer
    // is 3.
    const size_t n = std::min<size_t>(w->text.size(), wParam - 1);
    auto* out = reinterpret_cast<char*>(lParam);
    w->text.copy(out, n);
    out[n] = '\0';
    return static_cast<LRESULT>(n);
  }
  default:
    return 0;
  }
}

int GetClassName(HWND hwnd, char* buffer, int size) {
  Window* w = FindAny(hwnd);
  if (!w || !buffer || size <= 0) return 0;
  const size_t n = std::min<size_t>(w->className.size(), static_cast<size_t>(size - 1));
  w->className.copy(buffer, n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}

std::string GetClassName(HWND hwnd) {
  Window* w = FindAny(hwnd);
  return w ? w->className : std::string();
}

HWND GetParent(HWND hwnd) {
  Window* w = FindAny(hwnd);
  return w ? w->parent : nullptr;
}

HWND GetAncestorRoot(HWND hwnd) {
  Window* w = FindAny(hwnd);
  while (w && IsChild(*w)) {
    Window* p = FindAny(w->parent);
    if (!p) break;
    w = p;
  }
  return w ? w->handle : nullptr;
}

int GetTopLevelWindows(HWND* buffer, int size) {
  // Counts past size without writing there, then caps the answer. A result equal to size can
  // therefore mean that more windows exist.
  int n = 0;
  for (HWND h : gTopLevel) {
    if (!Find(h)) continue;
    if (n < size) buffer[n] = h;
    ++n;
  }
  return std::min(n, size);
}

BOOL ShowWindow(HWND hwnd, int command) {
  Window* w = Find(hwnd);
  if (!w) return FALSE;
  const bool was = w->style & WS_VISIBLE;
  const bool show = command != SW_HIDE;
  // Nothing is sent when the state already fits, so SW_SHOW on a visible window does not make it
  // the foreground window either.
  if (was == show) return was;
  SendMessage(hwnd, WM_SHOWWINDOW, show, 0);
  // The visibility bit still has its old value during WM_SHOWWINDOW, and the handler may destroy
  // the window, so the record is fetched again before the bit changes.
  if (!(w = Find(hwnd))) return was;
  if (show)
    w->style |= WS_VISIBLE;
  else
    w->style &= ~WS_VISIBLE;
  if (gBackend) gBackend->WindowShown(hwnd, show);
  // A hidden window must not go on receiving the mouse. Hiding a top-level window also ends a
  // capture held by one of its descendants.
  if (HWND capture = GetCapture();
      !show && capture && (capture == hwnd || GetAncestorRoot(capture) == hwnd))
    ReleaseCapture();
  if (show && !IsChild(*w) && command != SW_SHOWNA) gForeground = hwnd;
  return was;
}

BOOL IsWindowVisible(HWND hwnd) {
  Window* w = Find(hwnd);
  return w && ShownAlongParents(*w);
}

BOOL EnableWindow(HWND hwnd, BOOL enable) {
  Window* w = Find(hwnd);
  if (!w) return FALSE;
  const bool wasDisabled = w->style & WS_DISABLED;
  // Already in the wanted state: disabled with enable FALSE, or enabled with enable TRUE. No
  // WM_ENABLE is sent then.
  if (wasDisabled == !enable) return wasDisabled;
  if (enable)
    w->style &= ~WS_DISABLED;
  else
    w->style |= WS_DISABLED;
  if (gBackend) gBackend->WindowStyled(hwnd);
  SendMessage(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
  return wasDisabled;
}

BOOL IsWindowEnabled(HWND hwnd) {
  Window* w = Find(hwnd);
  return w && !(w->style & WS_DISABLED);
}

BOOL SetWindowText(HWND hwnd, const std::string& text) {
  if (!Find(hwnd)) return FALSE;
  // Goes through WM_SETTEXT, so a replaced procedure can see or change the text before
  // DefWindowProc stores it.
  return SendMessage(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str())) != 0;
}

std::string GetWindowText(HWND hwnd) {
  Window* w = Find(hwnd);
  if (!w) return {};
  const auto n = static_cast<size_t>(SendMessage(hwnd, WM_GETTEXTLENGTH, 0, 0));
  // One byte more than the length, for the NUL that WM_GETTEXT writes; the resize below drops it
  // again.
  std::string s(n + 1, '\0');
  const auto got = static_cast<size_t>(
      SendMessage(hwnd, WM_GETTEXT, s.size(), reinterpret_cast<LPARAM>(s.data())));
  // A custom procedure may report more characters than it was given room for; the limit keeps the
  // string within what was asked.
  s.resize(std::min(got, n));
  return s;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
  return SetWindowPos(hwnd, nullptr, x, y, width, height,
                      SWP_NOZORDER | SWP_NOACTIVATE |
                          (repaint ? 0u : static_cast<UINT>(SWP_NOREDRAW)));
}

BOOL SetWindowPos(HWND hwnd, HWND, int x, int y, int cx, int cy, UINT flags) {
  Window* w = Find(hwnd);
  if (!w) return FALSE;
  // Works on a copy, moving first at the old size and then sizing from the new corner. From (10,
  // 20, 110, 70), a move to (30, 40) gives (30, 40, 130, 90), and a size of 200 × 60 then gives
  // (30, 40, 230, 100).
  RECT r = w->rect;
  if (!(flags & SWP_NOMOVE)) {
    r.right = x + (r.right - r.left);
    r.bottom = y + (r.bottom - r.top);
    r.left = x;
    r.top = y;
  }
  if (!(flags & SWP_NOSIZE)) {
    r.right = r.left + std::max(0, cx);
    r.bottom = r.top + std::max(0, cy);
  }
  const bool moved = r.left != w->rect.left || r.top != w->rect.top;
  const bool sized = (r.right - r.left) != (w->rect.right - w->rect.left) ||
                     (r.bottom - r.top) != (w->rect.bottom - w->rect.top);
  w->rect = r;
  if (moved || sized) NotifyMoved(*w, sized, moved);
  // The messages above may have destroyed the window; ShowWindow below makes the same check
  // itself.
  if ((flags & SWP_FRAMECHANGED) && gBackend && Find(hwnd)) gBackend->WindowStyled(hwnd);
  // SW_SHOWNA shows the window without making it the foreground window.
  if (flags & SWP_SHOWWINDOW) ShowWindow(hwnd, SW_SHOWNA);
  if (flags & SWP_HIDEWINDOW) ShowWindow(hwnd, SW_HIDE);
  return TRUE;
}

BOOL GetWindowRect(HWND hwnd, RECT* rect) {
  Window* w = FindAny(hwnd);
  if (!w || !rect) return FALSE;
  POINT o = ScreenOrigin(*w);
  *rect =
      RECT{o.x, o.y, o.x + (w->rect.right - w->rect.left), o.y + (w->rect.bottom - w->rect.top)};
  return TRUE;
}

BOOL GetClientRect(HWND hwnd, RECT* rect) {
  Window* w = FindAny(hwnd);
  if (!w || !rect) return FALSE;
  *rect = RECT{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
  return TRUE;
}

BOOL ClientToScreen(HWND hwnd, POINT* p) {
  Window* w = FindAny(hwnd);
  if (!w || !p) return FALSE;
  POINT o = ScreenOrigin(*w);
  p->x += o.x;
  p->y += o.y;
  return TRUE;
}

BOOL ScreenToClient(HWND hwnd, POINT* p) {
  Window* w = FindAny(hwnd);
  if (!w || !p) return FALSE;
  POINT o = ScreenOrigin(*w);
  p->x -= o.x;
  p->y -= o.y;
  return TRUE;
}

namespace {

// The region is tested in the window's own coordinates, so a point cut out of the shape falls
// through to whatever lies behind.
bool InsideShape(const Window& w, POINT local) {
  if (local.x < 0 || local.y < 0 || local.x >= w.rect.right - w.rect.left ||
      local.y >= w.rect.bottom - w.rect.top)
    return false;
  return !w.region || PtInRegion(w.region, local.x, local.y);
}

} // namespace

HWND ChildWindowFromPoint(HWND parent, POINT point) {
  Window* w = Find(parent);
  if (!w) return nullptr;
  if (!InsideShape(*w, point)) return nullptr;
  // The newest child is on top.
  for (auto it = w->children.rbegin(); it != w->children.rend(); ++it) {
    Window* c = Find(*it);
    if (!c || !(c->style & WS_VISIBLE)) continue;
    if (InsideShape(*c, POINT{point.x - c->rect.left, point.y - c->rect.top})) return c->handle;
  }
  return parent;
}

// Tries top-level windows from the newest to the oldest, then descends through the children.
// Disabled windows are found as well, since only visibility and shape are tested.
HWND WindowFromPoint(POINT point) {
  for (auto it = gTopLevel.rbegin(); it != gTopLevel.rend(); ++it) {
    Window* w = Find(*it);
    if (!w || !(w->style & WS_VISIBLE)) continue;
    HWND h = w->handle;
    POINT local{point.x - w->rect.left, point.y - w->rect.top};
    if (!InsideShape(*w, local)) continue;
    // Each round goes one level down and makes the point relative to the child found. With a
    // window at (100, 100) and a child at (20, 30), screen point (125, 135) becomes (25, 35) and
    // then (5, 5). Getting h itself back means no child is there.
    for (;;) {
      HWND c = ChildWindowFromPoint(h, local);
      if (!c || c == h) return h;
      Window* cw = Find(c);
      local.x -= cw->rect.left;
      local.y -= cw->rect.top;
      h = c;
    }
  }
  return nullptr;
}

int GetSystemMetrics(int index) {
  // Stands in for the screen size when no backend is set.
  int width = 1280, height = 1024;
  if (gBackend) gBackend->ScreenSize(width, height);
  if (index == SM_CXSCREEN) return width;
  if (index == SM_CYSCREEN) return height;
  return 0;
}

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL) {
  if (!Find(hwnd)) return FALSE;
  // Only hands the area to the backend; no paint message is sent from here, and without a backend
  // the call still succeeds.
  if (gBackend) gBackend->Invalidate(hwnd, rect);
  return TRUE;
}

BOOL UpdateWindow(HWND hwnd) {
  if (!Find(hwnd)) return FALSE;
  if (gBackend) gBackend->Update(hwnd);
  return TRUE;
}

BOOL SetForegroundWindow(HWND hwnd) {
  HWND root = GetAncestorRoot(hwnd);
  if (!Find(root)) return FALSE;
  gForeground = root;
  if (gBackend) gBackend->Raise(root);
  return TRUE;
}

HWND GetForegroundWindow() {
  // Hides a foreground window whose destruction is under way, before DestroyTree clears
  // gForeground.
  return Find(gForeground) ? gForeground : nullptr;
}
HWND GetActiveWindow() {
  return GetForegroundWindow();
}

// --- the backend's side

HRGN GetWindowRegion(HWND hwnd) {
  Window* w = FindAny(hwnd);
  return w ? w->region : nullptr;
}

void* GetBackendData(HWND hwnd) {
  Window* w = FindAny(hwnd);
  return w ? w->backendData : nullptr;
}

void SetBackendData(HWND hwnd, void* data) {
  // Still reaches the record inside the backend's WindowDestroyed, as DestroyTree erases it only
  // later.
  if (Window* w = FindAny(hwnd)) w->backendData = data;
}

// Hands the region over to the window; null restores the plain rectangle. Returns 0 and changes
// nothing for a missing window or a handle that is not a region.
int SetWindowRgn(HWND hwnd, HRGN region, BOOL redraw) {
  Window* w = Find(hwnd);
  if (!w || (region && !detail::IsRegion(region))) return 0;
  // Setting the same region again must stop here, or the next line would free the region that is
  // about to be kept.
  if (region == w->region) return 1;
  if (w->region) detail::FreeWindowRegion(w->region);
  w->region = region;
  if (region) detail::AdoptRegion(region);
  if (gBackend) {
    gBackend->WindowRegionChanged(hwnd);
    if (redraw) gBackend->Invalidate(hwnd, nullptr);
  }
  return 1;
}

int GetWindowRgn(HWND hwnd, HRGN region) {
  Window* w = Find(hwnd);
  if (!w || !w->region || !detail::IsRegion(region)) return ERROR;
  // Copies into the caller's region, so the handle the window owns is not given out.
  return CombineRgn(region, w->region, nullptr, RGN_COPY);
}

// Takes over a position the desktop has already applied. Unlike NotifyMoved it does not call
// WindowMoved, so the change is not sent back to the backend, and an unchanged rectangle sends no
// messages.
void NotifyMovedBySystem(HWND hwnd, int x, int y, int width, int height) {
  Window* w = Find(hwnd);
  if (!w || IsChild(*w)) return;
  RECT r{x, y, x + width, y + height};
  const bool moved = r.left != w->rect.left || r.top != w->rect.top;
  const bool sized =
      width != w->rect.right - w->rect.left || height != w->rect.bottom - w->rect.top;
  if (!moved && !sized) return;
  w->rect = r;
  HWND h = w->handle;
  if (sized) SendMessage(h, WM_SIZE, SIZE_RESTORED, MAKELPARAM(width, height));
  if (moved && Find(h)) SendMessage(h, WM_MOVE, 0, MAKELPARAM(x, y));
}

void NotifyCloseRequest(HWND hwnd) {
  // Posted, not sent, so the window closes from the message queue and not inside the backend's
  // call. DefWindowProc turns SC_CLOSE into WM_CLOSE.
  if (Find(hwnd)) PostMessage(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
}

} // namespace ui
