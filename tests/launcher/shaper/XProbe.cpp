/*
 * Looks at the program's windows from outside, over its own X connection, and plays mouse input
 * through the XTest extension. Queries go straight to the server, while waiting and input also run
 * the application's message loop, because the program under test shares this thread and could not
 * react otherwise.
 */
#include "tests/launcher/shaper/XProbe.h"

#include "platform/ui/Gtk.h"
#include "platform/ui/Queue.h"
#include "platform/vcl/Forms.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/shape.h>

#include <chrono>

namespace xprobe {

namespace {
Display* D(void* p) {
  return static_cast<Display*>(p);
}
} // namespace

// Done is tested after pumping and before the deadline, so it runs at least once even with Ms at
// 0. The 10 ms wait limit lets it notice server changes that bring no message.
bool PumpUntil(const std::function<bool()>& Done, int Ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(Ms);
  for (;;) {
    vcl::Application->ProcessMessages();
    if (Done()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    ui::MsgWaitForMultipleObjects(0, nullptr, ui::FALSE, 10, ui::QS_ALLINPUT);
  }
}

void PumpFor(int Ms) {
  PumpUntil([] { return false; }, Ms);
}

Server::Server() : FDisplay(XOpenDisplay(nullptr)) {}

Server::~Server() {
  if (FDisplay) XCloseDisplay(D(FDisplay));
}

bool Server::Viewable(ui::HWND Hwnd) {
  const unsigned long xid = ui::NativeWindowId(Hwnd);
  XWindowAttributes a;
  return xid && XGetWindowAttributes(D(FDisplay), xid, &a) && a.map_state == IsViewable;
}

std::vector<Rect> Server::Shape(ui::HWND Hwnd) {
  XSync(D(FDisplay), False);
  int count = 0, ordering = 0;
  XRectangle* r =
      XShapeGetRectangles(D(FDisplay), ui::NativeWindowId(Hwnd), ShapeBounding, &count, &ordering);
  std::vector<Rect> out;
  for (int i = 0; r && i < count; ++i)
    out.push_back({r[i].x, r[i].y, r[i].width, r[i].height});
  if (r) XFree(r);
  return out;
}

std::vector<uint32_t> Server::Grab(int X, int Y, int Width, int Height) {
  XSync(D(FDisplay), False);
  XImage* image = XGetImage(D(FDisplay), DefaultRootWindow(D(FDisplay)), X, Y, unsigned(Width),
                            unsigned(Height), AllPlanes, ZPixmap);
  std::vector<uint32_t> out;
  if (!image) return out;
  out.reserve(size_t(Width) * Height);
  for (int y = 0; y < Height; ++y)
    for (int x = 0; x < Width; ++x) {
      const unsigned long p = XGetPixel(image, x, y);
      // Swaps red and blue into TColor order: 0x202830 becomes 0x302820.
      out.push_back(uint32_t((p >> 16 & 0xFF) | (p & 0xFF00) | (p & 0xFF) << 16));
    }
  XDestroyImage(image);
  return out;
}

uint32_t Server::PixelAt(int X, int Y) {
  const auto p = Grab(X, Y, 1, 1);
  // No pixel can equal this failure value, as Grab leaves the top byte zero.
  return p.empty() ? 0xFFFFFFFFu : p[0];
}

void Server::MoveTo(int X, int Y) {
  XTestFakeMotionEvent(D(FDisplay), -1, X, Y, CurrentTime);
  // Sends the queued request out before pumping, so the resulting events can arrive within the 40
  // ms.
  XSync(D(FDisplay), False);
  PumpFor(40);
}

void Server::LeftButton(bool Down) {
  XTestFakeButtonEvent(D(FDisplay), 1, Down, CurrentTime);
  XSync(D(FDisplay), False);
  PumpFor(40);
}

} // namespace xprobe
