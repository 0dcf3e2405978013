// For tests that drive real windows: handling the main thread's messages until a condition holds,
// and real pointer input through the X server's test extension, on a connection of its own. Each
// test program says how it handles messages (the window system's own pump, or the application's).
#pragma once

#include "platform/ui/Queue.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

namespace uitest {

using PumpFn = std::function<void()>;

// Waits for messages and handles them with pump until done() holds or the time is up; true when
// done() held.
inline bool PumpUntil(const PumpFn& pump, const std::function<bool()>& done, int ms = 3000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    ui::MsgWaitForMultipleObjects(0, nullptr, false, 10, ui::QS_ALLINPUT);
    pump();
  }
  return true;
}

inline void PumpFor(const PumpFn& pump, int ms) {
  PumpUntil(
      pump, [] { return false; }, ms);
}

// Every step lets the program see the input: it handles messages for a moment afterwards.
struct Pointer {
  explicit Pointer(PumpFn pumpWith) : pump(std::move(pumpWith)) {}
  ~Pointer() {
    if (display) XCloseDisplay(display);
  }
  Pointer(const Pointer&) = delete;
  Pointer& operator=(const Pointer&) = delete;

  void MoveTo(int x, int y) {
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    XSync(display, False);
    PumpFor(pump, 30);
  }
  void Button(unsigned button, bool down) {
    XTestFakeButtonEvent(display, button, down, CurrentTime);
    XSync(display, False);
    PumpFor(pump, 30);
  }
  // The left button.
  void Button(bool down) { Button(1, down); }
  void Click(int x, int y, unsigned button) {
    MoveTo(x, y);
    Button(button, true);
    Button(button, false);
  }
  // The colour the X server shows at a screen point, as 0x00BBGGRR; 0x1FFFFFFF (no colour) when
  // it cannot be read.
  int32_t ColourAt(int x, int y) {
    XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return 0x1FFFFFFF;
    const unsigned long p = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return static_cast<int32_t>(((p >> 16) & 0xFF) | (p & 0xFF00) | ((p & 0xFF) << 16));
  }

  Display* display = XOpenDisplay(nullptr);
  PumpFn pump;
};

// Answers the open message box as a user would, and reports its texts; false when none is open.
inline bool AnswerBox(int response, std::string* text = nullptr, std::string* title = nullptr) {
  GList* windows = gtk_window_list_toplevels();
  bool found = false;
  for (GList* l = windows; l && !found; l = l->next)
    if (GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data))) {
      if (text) {
        gchar* t = nullptr;
        g_object_get(l->data, "text", &t, nullptr);
        *text = t ? t : "";
        g_free(t);
      }
      if (title) *title = gtk_window_get_title(GTK_WINDOW(l->data));
      gtk_dialog_response(GTK_DIALOG(l->data), response);
      found = true;
    }
  g_list_free(windows);
  return found;
}

} // namespace uitest
