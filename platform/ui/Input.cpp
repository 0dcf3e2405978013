// Pointer input, from the toolkit's event to the window procedure:
//  1. The backend gets a pointer event for the surface of a window and calls QueueMouseInput
//     with the button, the screen position, the key state and the event's time.
//  2. QueueMouseInput picks the target (the capture window, else the window under the pointer,
//     asking it WM_NCHITTEST and handing HTTRANSPARENT on to the parent), drops input for a
//     disabled window, turns a quick second press into a double click for a CS_DBLCLKS class,
//     and makes a client message (client coordinates, MK_* keys) or its non-client twin (the
//     hit-test code, screen coordinates).
//  3. PostInput queues it (consecutive moves of one window collapse into the newest) and wakes
//     the main thread.
//  4. PeekMessage/GetMessage (Queue.cpp) take it after the posted messages, pass it through the
//     mouse hooks (Hooks.cpp), which may swallow it, and hand it out; DispatchMessage runs the
//     window's procedure.
// WM_MOUSELEAVE is posted like any message; capture changes go to the backend, which grabs the
// pointer so that input outside our windows still arrives.
#include "platform/ui/Input.h"
#include "platform/ui/Backend.h"
#include "platform/ui/Internal.h"
#include "platform/ui/Queue.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <mutex>

namespace ui {

namespace {

struct QueuedInput {
  MSG msg;
  UINT hitTest;
};

// Main thread only.
std::deque<QueuedInput> gInput;
HWND gCapture = nullptr;

// Read by any thread that stamps a message.
std::mutex gPointerLock;
POINT gLastPointer;

void SetLastPointerPos(POINT pt) {
  std::lock_guard lock(gPointerLock);
  gLastPointer = pt;
}

bool IsChildWindow(HWND hwnd) {
  return (GetWindowLong(hwnd, GWL_STYLE) & WS_CHILD) && GetParent(hwnd);
}

} // namespace

UINT QueueMouseInput(HWND hwnd, int button, bool press, bool doubleClick, POINT screen, WPARAM keys,
                     DWORD time) {
  HWND target = gCapture ? gCapture : hwnd;
  if (!IsWindow(target)) return 0;
  SetLastPointerPos(screen);
  LRESULT hit = HTCLIENT;
  if (!gCapture) {
    // The window under the pointer says what the point is; a transparent answer hands the
    // question to the parent.
    for (;;) {
      hit = SendMessage(target, WM_NCHITTEST, 0, MAKELPARAM(screen.x, screen.y));
      if (hit != HTTRANSPARENT) break;
      HWND parent = GetParent(target);
      if (!parent || !IsWindow(target) || !IsChildWindow(target)) break;
      target = parent;
    }
    if (!IsWindow(target) || hit == HTNOWHERE || hit == HTERROR || hit == HTTRANSPARENT) return 0;
  }
  if (!IsWindowEnabled(target)) return 0; // a disabled window takes no input
  static const UINT client[4][3] = {{WM_MOUSEMOVE, WM_MOUSEMOVE, WM_MOUSEMOVE},
                                    {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK},
                                    {WM_MBUTTONDOWN, WM_MBUTTONUP, WM_MBUTTONDBLCLK},
                                    {WM_RBUTTONDOWN, WM_RBUTTONUP, WM_RBUTTONDBLCLK}};
  if (button < 0 || button > 3) return 0;
  // A second press soon after the first, near it and on the same window, is a double click for
  // a class that asks for them.
  static struct {
    HWND hwnd = nullptr;
    int button = 0;
    DWORD time = 0;
    POINT pt;
  } lastPress;
  if (button != 0 && press && !doubleClick) {
    if (IsWindow(target) && (detail::ClassStyle(target) & CS_DBLCLKS) && lastPress.hwnd == target &&
        lastPress.button == button && time - lastPress.time <= 500 &&
        std::abs(screen.x - lastPress.pt.x) <= 4 && std::abs(screen.y - lastPress.pt.y) <= 4) {
      doubleClick = true;
      lastPress.hwnd = nullptr;
    } else {
      lastPress = {target, button, time, screen};
    }
  }
  const int kind = button == 0 ? 0 : doubleClick ? 2 : press ? 0 : 1;
  MSG m;
  m.hwnd = target;
  m.time = time;
  m.pt = screen;
  if (hit == HTCLIENT) {
    POINT local = screen;
    ScreenToClient(target, &local);
    m.message = client[button][kind];
    m.wParam = keys;
    m.lParam = MAKELPARAM(local.x, local.y);
  } else {
    // Non-client messages follow the client ones by a fixed distance.
    m.message = client[button][kind] - WM_MOUSEMOVE + WM_NCMOUSEMOVE;
    m.wParam = static_cast<WPARAM>(hit);
    m.lParam = MAKELPARAM(screen.x, screen.y);
  }
  detail::PostInput(m, static_cast<UINT>(hit));
  return m.message;
}

void QueueMouseLeave(HWND hwnd) {
  if (IsWindow(hwnd)) PostMessage(hwnd, WM_MOUSELEAVE, 0, 0);
}

HWND SetCapture(HWND hwnd) {
  HWND old = gCapture;
  if (!IsWindow(hwnd)) return old;
  if (old == hwnd) return old;
  gCapture = hwnd;
  if (old) SendMessage(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
  if (Backend* b = GetBackend()) b->CaptureChanged(hwnd);
  return old;
}

HWND GetCapture() {
  return gCapture;
}

BOOL ReleaseCapture() {
  HWND old = gCapture;
  if (!old) return TRUE;
  gCapture = nullptr;
  if (Backend* b = GetBackend()) b->CaptureChanged(nullptr);
  SendMessage(old, WM_CAPTURECHANGED, 0, 0);
  return TRUE;
}

BOOL GetCursorPos(POINT* point) {
  if (!point) return FALSE;
  Backend* b = GetBackend();
  if (!b || !b->CursorPos(*point)) *point = detail::LastPointerPos();
  return TRUE;
}

namespace detail {

void PostInput(const MSG& msg, UINT hitTest) {
  SetLastPointerPos(msg.pt);
  // Consecutive moves for one window collapse into the newest, as the system's input queue does.
  if (msg.message == WM_MOUSEMOVE && !gInput.empty() && gInput.back().msg.message == WM_MOUSEMOVE &&
      gInput.back().msg.hwnd == msg.hwnd)
    gInput.back() = {msg, hitTest};
  else
    gInput.push_back({msg, hitTest});
  WakeMainThread();
}

bool TakeInput(MSG& out, UINT& hitTest, HWND hwnd, UINT filterMin, UINT filterMax, bool remove) {
  auto i = std::find_if(gInput.begin(), gInput.end(), [&](const QueuedInput& e) {
    return Matches(e.msg, hwnd, filterMin, filterMax);
  });
  if (i == gInput.end()) return false;
  out = i->msg;
  hitTest = i->hitTest;
  if (remove) gInput.erase(i);
  return true;
}

size_t QueuedInputCount() {
  return gInput.size();
}

void ForgetInput(HWND hwnd) {
  std::erase_if(gInput, [&](const QueuedInput& e) { return e.msg.hwnd == hwnd; });
}

POINT LastPointerPos() {
  std::lock_guard lock(gPointerLock);
  return gLastPointer;
}

void DropCapture(HWND hwnd) {
  if (gCapture != hwnd) return;
  gCapture = nullptr;
  if (Backend* b = GetBackend()) b->CaptureChanged(nullptr);
}

} // namespace detail

} // namespace ui
