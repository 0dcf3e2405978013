// The seam between the window system's core and the toolkit that shows its windows: the core
// keeps every window's state and calls a Backend to mirror it on screen; the backend turns input
// into queued messages and drawing into WM_ERASEBKGND and WM_PAINT. Without a backend the core
// runs headless (tests of queues and procedures need no display).
#pragma once

#include "platform/ui/Types.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace ui {

// A notification-area icon as the backend shows it, with its balloon. The core's TrayIcon keeps
// the icon's state and hands it on; the backend calls the click function given at creation (in
// the main thread, from the toolkit) when the left button is pressed and released over the icon.
class TrayPeer {
public:
  virtual ~TrayPeer() = default;
  // The picture as 32-bit RGBA rows (nullptr: a generic icon) and the tooltip.
  virtual void Update(const uint8_t* rgba, int width, int height, const std::string& tooltip) = 0;
  virtual void SetVisible(bool visible) = 0;
  virtual bool Embedded() const = 0;
  virtual bool ScreenArea(int& x, int& y, int& width, int& height) const = 0;
  // Empty title and text remove the balloon that is showing.
  virtual void ShowBalloon(const std::string& title, const std::string& text, int timeoutMs) = 0;
  virtual bool BalloonOpen() const = 0;
};

class Backend {
public:
  virtual ~Backend() = default;
  // A window was created (hidden) or is about to be destroyed.
  virtual void WindowCreated(HWND hwnd) = 0;
  virtual void WindowDestroyed(HWND hwnd) = 0;
  // Shown or hidden, moved or resized, restyled, retitled, enabled or disabled.
  virtual void WindowShown(HWND hwnd, bool visible) = 0;
  virtual void WindowMoved(HWND hwnd) = 0;
  virtual void WindowStyled(HWND hwnd) = 0;
  virtual void WindowTextChanged(HWND hwnd) = 0;
  // The window's region changed (GetWindowRegion in the core has it; nullptr: none).
  virtual void WindowRegionChanged(HWND hwnd) = 0;
  virtual void Invalidate(HWND hwnd, const RECT* rect) = 0;
  virtual void Update(HWND hwnd) = 0;
  virtual void CaptureChanged(HWND hwnd) = 0; // nullptr: released
  virtual void Raise(HWND hwnd) = 0;
  // Minimises a top-level window to the desktop's task list (Raise brings it back); it stays
  // shown as far as the window system is concerned, as a minimised window does.
  virtual void Minimize(HWND) {}
  // Starts a window move under the pointer for the button press being handled.
  virtual void BeginMove(HWND hwnd) = 0;
  virtual bool ScreenSize(int& width, int& height) = 0;
  virtual bool CursorPos(POINT& point) = 0;

  // Opens a message box without waiting; answer(id) is called when a button is chosen or the box
  // is closed. Returns a token for CloseMessageBox.
  virtual void* OpenMessageBox(HWND owner, const std::string& text, const std::string& caption,
                               UINT type, std::function<void(int)> answer) = 0;
  virtual void CloseMessageBox(void* token) = 0;

  // The application's icon as 32-bit RGBA rows (nullptr: the desktop's generic one) for every
  // top-level window, those shown and those still to come.
  virtual void SetApplicationIcon(const uint8_t* rgba, int width, int height) {
    (void)rgba, (void)width, (void)height;
  }

  // The name shown for top-level windows whose own text is empty, those shown and those to come.
  virtual void SetApplicationTitle(const std::string& title) { (void)title; }

  // Whether the desktop has a notification area that shows icons (of whatever kind).
  virtual bool NotificationAreaPresent() { return false; }

  // A notification-area icon; nullptr where the backend has none.
  virtual std::unique_ptr<TrayPeer> CreateTray(std::function<void()> clicked) {
    (void)clicked;
    return nullptr;
  }
};

// Installs the backend that mirrors the windows (nullptr: headless). Main thread.
void SetBackend(Backend* backend);
Backend* GetBackend();

// The window's region in window coordinates, or nullptr; owned by the window.
HRGN GetWindowRegion(HWND hwnd);
// Per-window slot for the backend's own object.
void* GetBackendData(HWND hwnd);
void SetBackendData(HWND hwnd, void* data);

// Input from the backend, in screen coordinates: the core hit-tests, converts and queues the
// matching mouse message. button: 0 move, 1 left, 2 middle, 3 right; press true for down.
// Returns the message it queued (0 for none).
UINT QueueMouseInput(HWND hwnd, int button, bool press, bool doubleClick, POINT screen, WPARAM keys,
                     DWORD time);
// The pointer left the window (WM_MOUSELEAVE is queued for it).
void QueueMouseLeave(HWND hwnd);
// The window moved or was resized by the desktop (a drag, the window manager).
void NotifyMovedBySystem(HWND hwnd, int x, int y, int width, int height);
// The desktop asks to close the window (its close button): WM_SYSCOMMAND SC_CLOSE.
void NotifyCloseRequest(HWND hwnd);
// Paints the window into a cairo context (a cairo_t*): WM_ERASEBKGND then WM_PAINT, with the
// device context's clip set to rect.
void PaintWindow(HWND hwnd, void* cairoContext, const RECT& rect);

} // namespace ui
