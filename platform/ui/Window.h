// Windows: classes, handles, replaceable and chainable window procedures, geometry, visibility,
// enabling, mouse capture and the foreground. Everything here runs in the main thread, except
// IsWindow. Geometry is in pixels: a top-level window's rectangle is in screen coordinates, a
// child's in its parent's client coordinates; the frame of a decorated window belongs to the
// desktop's window manager, so a window's client area is the whole window.
#pragma once

#include "platform/ui/Input.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Types.h"

#include <string>

namespace ui {

// Window styles.
enum : DWORD {
  WS_OVERLAPPED = 0x00000000u,
  WS_TABSTOP = 0x00010000u,
  WS_GROUP = 0x00020000u,
  WS_THICKFRAME = 0x00040000u,
  WS_SYSMENU = 0x00080000u,
  WS_DLGFRAME = 0x00400000u,
  WS_BORDER = 0x00800000u,
  WS_CAPTION = 0x00C00000u,
  WS_CLIPCHILDREN = 0x02000000u,
  WS_CLIPSIBLINGS = 0x04000000u,
  WS_DISABLED = 0x08000000u,
  WS_VISIBLE = 0x10000000u,
  WS_MINIMIZE = 0x20000000u,
  WS_CHILD = 0x40000000u,
  WS_POPUP = 0x80000000u,
  WS_MINIMIZEBOX = 0x00020000u,
  WS_MAXIMIZEBOX = 0x00010000u,
  WS_OVERLAPPEDWINDOW = 0x00CF0000u,
};
enum : DWORD {
  WS_EX_TOPMOST = 0x00000008u,
  WS_EX_TOOLWINDOW = 0x00000080u,
  WS_EX_APPWINDOW = 0x00040000u,
};

// GetWindowLong indexes. The values are pointer-sized here, so a procedure address fits.
enum : int {
  GWL_WNDPROC = -4,
  GWL_HWNDPARENT = -8,
  GWL_ID = -12,
  GWL_STYLE = -16,
  GWL_EXSTYLE = -20,
  GWL_USERDATA = -21,
};

// ShowWindow commands.
enum : int { SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_SHOW = 5, SW_SHOWNA = 8 };

// SetWindowPos flags.
enum : UINT {
  SWP_NOSIZE = 0x0001,
  SWP_NOMOVE = 0x0002,
  SWP_NOZORDER = 0x0004,
  SWP_NOREDRAW = 0x0008,
  SWP_NOACTIVATE = 0x0010,
  SWP_FRAMECHANGED = 0x0020,
  SWP_SHOWWINDOW = 0x0040,
  SWP_HIDEWINDOW = 0x0080,
};

// System metrics.
enum : int { SM_CXSCREEN = 0, SM_CYSCREEN = 1 };

// Class styles.
enum : UINT { CS_DBLCLKS = 0x0008 };

struct WNDCLASS {
  UINT style = 0;
  WNDPROC lpfnWndProc = nullptr;
  // Colour the default procedure erases the background with; 0xFFFFFFFF for none.
  COLORREF background = 0xFFFFFFFFu;
  std::string lpszClassName;
};

// lParam of WM_NCCREATE and WM_CREATE.
struct CREATESTRUCT {
  void* lpCreateParams = nullptr;
  HWND hwndParent = nullptr;
  int cy = 0, cx = 0, y = 0, x = 0;
  DWORD style = 0;
  const char* lpszName = nullptr;
  const char* lpszClass = nullptr;
  DWORD dwExStyle = 0;
};

// Registers a window class; FALSE when the name is taken or empty.
BOOL RegisterClass(const WNDCLASS& wc);
BOOL UnregisterClass(const std::string& className);
BOOL GetClassInfo(const std::string& className, WNDCLASS* wc);

// Creates a window of a registered class: sends WM_NCCREATE and WM_CREATE (a procedure
// answering FALSE or -1 ends the creation, nullptr is returned) and then WM_SIZE and WM_MOVE.
// WS_VISIBLE shows it at once. A child (WS_CHILD) needs a parent; a top-level window may name an
// owner as parent.
HWND CreateWindowEx(DWORD exStyle, const std::string& className, const std::string& windowName,
                    DWORD style, int x, int y, int width, int height, HWND parent, LONG_PTR id,
                    void* createParam);
// Destroys the window and its children (children first get WM_DESTROY after their parent,
// WM_NCDESTROY last). FALSE for a window that does not exist.
BOOL DestroyWindow(HWND hwnd);
// Any thread.
BOOL IsWindow(HWND hwnd);

LONG_PTR GetWindowLong(HWND hwnd, int index);
// Returns the previous value. GWL_STYLE changes the decoration of a top-level window at once.
LONG_PTR SetWindowLong(HWND hwnd, int index, LONG_PTR value);
inline LONG_PTR GetWindowLongPtr(HWND hwnd, int index) {
  return GetWindowLong(hwnd, index);
}
inline LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value) {
  return SetWindowLong(hwnd, index, value);
}
// Calls a procedure that was taken from GetWindowLong(GWL_WNDPROC), the way a replacing
// procedure hands messages on to the one it replaced.
LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// The default handling: WM_NCHITTEST finds HTCLIENT inside the window, WM_ERASEBKGND fills the
// class background, WM_PAINT validates, WM_CLOSE destroys the window, WM_NCLBUTTONDOWN on
// HTCAPTION starts a move (WM_SYSCOMMAND SC_MOVE), WM_SYSCOMMAND SC_MINIMIZE (to the desktop's task
// list, never hidden), SC_RESTORE and SC_CLOSE do what they say, WM_GETTEXT and WM_SETTEXT handle
// the window text.
LRESULT DefWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// The class name into buffer (with its terminating NUL, cut to size); the number of characters
// copied, 0 for a window that does not exist.
int GetClassName(HWND hwnd, char* buffer, int size);
std::string GetClassName(HWND hwnd);

HWND GetParent(HWND hwnd);
// The top-level window that holds hwnd (hwnd itself for a top-level window).
HWND GetAncestorRoot(HWND hwnd);
// Top-level windows, in creation order.
int GetTopLevelWindows(HWND* buffer, int size);

BOOL ShowWindow(HWND hwnd, int command);   // previous visibility
BOOL IsWindowVisible(HWND hwnd);           // the window and all its parents are shown
BOOL EnableWindow(HWND hwnd, BOOL enable); // previous state: TRUE when it was disabled
BOOL IsWindowEnabled(HWND hwnd);
BOOL SetWindowText(HWND hwnd, const std::string& text);
std::string GetWindowText(HWND hwnd);

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
BOOL GetWindowRect(HWND hwnd, RECT* rect); // screen coordinates
BOOL GetClientRect(HWND hwnd, RECT* rect); // (0, 0, width, height)
BOOL ClientToScreen(HWND hwnd, POINT* point);
BOOL ScreenToClient(HWND hwnd, POINT* point);
// The visible child (direct only) of parent at a point in parent's client coordinates, parent
// itself when none is there, nullptr when the point is outside parent.
HWND ChildWindowFromPoint(HWND parent, POINT point);
// The deepest visible window at a screen point, or nullptr.
HWND WindowFromPoint(POINT point);
int GetSystemMetrics(int index);

// Marks an area for repainting: the window's WM_ERASEBKGND and WM_PAINT follow when the toolkit
// draws it next. rect nullptr: the whole client area.
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
// Repaints what is invalid now instead of later.
BOOL UpdateWindow(HWND hwnd);

// Raises and activates a top-level window.
BOOL SetForegroundWindow(HWND hwnd);
HWND GetForegroundWindow();
HWND GetActiveWindow();

// Whether a real display backs the windows (the toolkit backend is running).
bool HasDisplay();

} // namespace ui
