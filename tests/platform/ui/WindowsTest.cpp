// Real windows on a real X server (a private Xvfb per case): real pointer input through XTest,
// hit-testing and window moves, shaped windows as the X server reports them, mouse hooks,
// message boxes that keep the queue flowing, and the tray icon in a real tray.
#include "Recorder.h"

#include "platform/ui/AppIcon.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Gtk.h"
#include "platform/ui/Hooks.h"
#include "platform/ui/Queue.h"
#include "platform/ui/Region.h"
#include "platform/ui/Timers.h"
#include "platform/ui/Tray.h"
#include "platform/ui/Window.h"

// After the window system's headers: the X headers define short macros.
#include "Interact.h"

#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

using namespace ui;
using namespace uitest;

namespace {

bool PumpUntil(const std::function<bool()>& done, int ms = 3000) {
  return uitest::PumpUntil(Pump, done, ms);
}

void PumpFor(int ms) {
  uitest::PumpFor(Pump, ms);
}

bool Mapped(HWND hwnd) {
  unsigned long xid = NativeWindowId(hwnd);
  if (!xid) return false;
  Display* d = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  XWindowAttributes a;
  return XGetWindowAttributes(d, xid, &a) && a.map_state == IsViewable;
}

LRESULT TopProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Record("", hwnd, message, wParam, lParam);
  if (message == WM_NCHITTEST) {
    // As a skinned window does: the default answer first, then the top band drags.
    LRESULT hit = DefWindowProc(hwnd, message, wParam, lParam);
    POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    ScreenToClient(hwnd, &p);
    return hit == HTCLIENT && p.y < 50 ? HTCAPTION : hit;
  }
  if (message == WM_USER) return 42;
  return DefProc(hwnd, message, wParam, lParam);
}

LRESULT ChildProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Record(GetClassName(hwnd), hwnd, message, wParam, lParam);
  return DefWindowProc(hwnd, message, wParam, lParam);
}

struct WindowsTest : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(InitGtk()) << "no X display";
    for (const char* name : {"Top", "Ctl", "Internet Explorer_Server"}) {
      WNDCLASS wc;
      wc.lpfnWndProc = std::string(name) == "Top" ? TopProc : ChildProc;
      wc.background = RGB(40, 60, 90);
      wc.lpszClassName = name;
      RegisterClass(wc);
    }
    top = CreateWindowEx(0, "Top", "test", WS_POPUP, 100, 100, 300, 200, nullptr, 0, nullptr);
    ASSERT_NE(top, nullptr);
    child = CreateWindowEx(0, "Ctl", "", WS_CHILD | WS_VISIBLE, 10, 100, 50, 50, top, 0, nullptr);
    ShowWindow(top, SW_SHOW);
    ASSERT_TRUE(PumpUntil([&] { return Mapped(top); }));
    PumpFor(100);
    Log().clear();
  }
  void TearDown() override {
    if (IsWindow(top)) DestroyWindow(top);
    Pump();
    Log().clear();
  }
  HWND top = nullptr;
  HWND child = nullptr;
  Pointer pointer{Pump};
};

// What the procedures received of these messages.
std::vector<Entry> Only(std::vector<UINT> messages) {
  std::vector<Entry> out;
  for (auto& e : Log())
    if ((e.how == Sent || e.how == Posted) &&
        std::find(messages.begin(), messages.end(), e.message) != messages.end())
      out.push_back(e);
  return out;
}

} // namespace

TEST_F(WindowsTest, HitTestRoutesPressesToClientCaptionOrChild) {
  ASSERT_NE(pointer.display, nullptr);
  const std::vector<UINT> presses = {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_NCLBUTTONDOWN};
  // Client area of the top-level window: client coordinates in lParam.
  pointer.Click(100 + 200, 100 + 160, 1);
  ASSERT_TRUE(PumpUntil([&] { return Only(presses).size() >= 2; }));
  auto got = Only(presses);
  ASSERT_EQ(got.size(), 2u) << Describe(got);
  EXPECT_EQ(got[0].message, WM_LBUTTONDOWN);
  EXPECT_EQ(got[0].how, Posted);
  EXPECT_EQ(got[0].lParam, MAKELPARAM(200, 160));
  EXPECT_EQ(got[0].wParam, static_cast<WPARAM>(MK_LBUTTON));
  EXPECT_EQ(got[1].message, WM_LBUTTONUP);
  EXPECT_EQ(got[1].wParam, 0u);
  Log().clear();
  // The child window takes presses over it itself.
  pointer.Click(100 + 10 + 5, 100 + 100 + 5, 1);
  ASSERT_TRUE(PumpUntil([&] { return Only(presses).size() >= 2; }));
  ExpectSequence(
      {Entry{WM_LBUTTONDOWN, Posted, MK_LBUTTON, true, "Ctl"}.On(child).WithLParam(
           MAKELPARAM(5, 5)),
       Entry{WM_LBUTTONUP, Posted, 0, true, "Ctl"}.On(child).WithLParam(MAKELPARAM(5, 5))},
      presses);
}

TEST_F(WindowsTest, CaptionAnswerDragsTheWindow) {
  ASSERT_NE(pointer.display, nullptr);
  pointer.MoveTo(100 + 150, 100 + 20);
  pointer.Button(1, true);
  for (int step = 1; step <= 10; ++step)
    pointer.MoveTo(250 + step * 10, 120 + step * 10);
  pointer.Button(1, false);
  RECT r;
  ASSERT_TRUE(PumpUntil([&] {
    GetWindowRect(top, &r);
    return r.left == 200 && r.top == 200;
  })) << "window at "
      << r.left << "," << r.top;
  // The press reached the window as a non-client press on the caption, never as a client one.
  auto got = Only({WM_NCLBUTTONDOWN, WM_LBUTTONDOWN});
  ASSERT_EQ(got.size(), 1u) << Describe(got);
  EXPECT_EQ(got[0].message, WM_NCLBUTTONDOWN);
  EXPECT_EQ(got[0].wParam, static_cast<WPARAM>(HTCAPTION));
  // The default procedure made the move of it: a system command to the window, which its own
  // default procedure carried out.
  ExpectSequence(
      {Entry{WM_NCLBUTTONDOWN, Posted, HTCAPTION, true}.On(top).WithLParam(MAKELPARAM(250, 120)),
       Entry{WM_NCLBUTTONDOWN, Defaulted, HTCAPTION, true}.On(top),
       Entry{WM_SYSCOMMAND, Sent, WPARAM(SC_MOVE) | WPARAM(HTCAPTION), true}.On(top),
       Entry{WM_SYSCOMMAND, Defaulted, WPARAM(SC_MOVE) | WPARAM(HTCAPTION), true}.On(top)},
      {WM_NCLBUTTONDOWN, WM_LBUTTONDOWN, WM_SYSCOMMAND});
  // The X server agrees.
  Display* d = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  int x = 0, y = 0;
  Window unused;
  XTranslateCoordinates(d, NativeWindowId(top), DefaultRootWindow(d), 0, 0, &x, &y, &unused);
  EXPECT_EQ(x, 200);
  EXPECT_EQ(y, 200);
}

TEST_F(WindowsTest, WindowRegionShapesTheXWindow) {
  HRGN shape = CreateRectRgn(0, 0, 300, 50);
  HRGN part = CreateRectRgn(20, 50, 120, 200);
  CombineRgn(shape, shape, part, RGN_OR);
  DeleteObject(part);
  ASSERT_EQ(SetWindowRgn(top, shape, TRUE), 1);
  PumpFor(100);
  Display* d = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  XSync(d, False);
  int count = 0, ordering = 0;
  XRectangle* rects = XShapeGetRectangles(d, NativeWindowId(top), ShapeBounding, &count, &ordering);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(rects[0].x, 0);
  EXPECT_EQ(rects[0].y, 0);
  EXPECT_EQ(rects[0].width, 300);
  EXPECT_EQ(rects[0].height, 50);
  EXPECT_EQ(rects[1].x, 20);
  EXPECT_EQ(rects[1].y, 50);
  EXPECT_EQ(rects[1].width, 100);
  EXPECT_EQ(rects[1].height, 150);
  XFree(rects);
  // Removing the region gives back the whole rectangle.
  SetWindowRgn(top, nullptr, TRUE);
  PumpFor(50);
  XSync(d, False);
  rects = XShapeGetRectangles(d, NativeWindowId(top), ShapeBounding, &count, &ordering);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(rects[0].width, 300);
  EXPECT_EQ(rects[0].height, 200);
  XFree(rects);
}

namespace {
// The window's name as the desktop reads it from the X server.
std::string XWindowName(HWND hwnd) {
  Display* d = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  XSync(d, False);
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  std::string name;
  if (XGetWindowProperty(d, NativeWindowId(hwnd), XInternAtom(d, "_NET_WM_NAME", False), 0, 1024,
                         False, XInternAtom(d, "UTF8_STRING", False), &type, &format, &items,
                         &after, &data) == Success &&
      data)
    name.assign(reinterpret_cast<char*>(data), items);
  if (data) XFree(data);
  return name;
}
} // namespace

// A window without text of its own goes by the application's name; its own text wins.
TEST_F(WindowsTest, UntitledWindowsGoByTheApplicationsName) {
  HWND untitled = CreateWindowEx(0, "Top", "", WS_POPUP, 0, 0, 50, 50, nullptr, 0, nullptr);
  ShowWindow(untitled, SW_SHOW);
  ASSERT_TRUE(PumpUntil([&] { return Mapped(untitled); }));
  SetApplicationTitle("Vesk \xE9"); // eight-bit text, as the options may give it
  PumpFor(50);
  EXPECT_EQ(XWindowName(untitled), "Vesk \xC3\xA9");
  EXPECT_EQ(XWindowName(top), "test");
  HWND later = CreateWindowEx(0, "Top", "", WS_POPUP, 0, 0, 50, 50, nullptr, 0, nullptr);
  ShowWindow(later, SW_SHOW);
  ASSERT_TRUE(PumpUntil([&] { return Mapped(later); }));
  EXPECT_EQ(XWindowName(later), "Vesk \xC3\xA9");
  SetWindowText(later, "own");
  PumpFor(50);
  EXPECT_EQ(XWindowName(later), "own");
  SetWindowText(later, "");
  PumpFor(50);
  EXPECT_EQ(XWindowName(later), "Vesk \xC3\xA9");
  SetApplicationTitle("");
  DestroyWindow(untitled);
  DestroyWindow(later);
}

namespace {
HHOOK gHook = nullptr;
LRESULT RightClickHook(int code, WPARAM wParam, LPARAM lParam) {
  auto* info = reinterpret_cast<MOUSEHOOKSTRUCT*>(lParam);
  RecordHook("hook", code, wParam, lParam);
  char name[256];
  GetClassName(info->hwnd, name, sizeof name);
  if (code >= 0 && (wParam == WM_RBUTTONDOWN || wParam == WM_RBUTTONUP) &&
      std::string(name) == "Internet Explorer_Server")
    return 2;
  return CallNextHookEx(gHook, code, wParam, lParam);
}
} // namespace

TEST_F(WindowsTest, MouseHookSwallowsRealRightClicksOnOneClass) {
  ASSERT_NE(pointer.display, nullptr);
  HWND page = CreateWindowEx(0, "Internet Explorer_Server", "", WS_CHILD | WS_VISIBLE, 100, 100, 80,
                             80, top, 0, nullptr);
  PumpFor(100);
  gHook = SetWindowsHookEx(WH_MOUSE, RightClickHook, nullptr, GetCurrentThreadId());
  ASSERT_NE(gHook, nullptr);
  const std::vector<UINT> buttons = {WM_RBUTTONDOWN, WM_RBUTTONUP, WM_LBUTTONDOWN, WM_LBUTTONUP};
  Log().clear();
  pointer.Click(100 + 100 + 20, 100 + 100 + 20, 3); // right, over the page
  pointer.Click(100 + 100 + 20, 100 + 100 + 20, 1); // left, over the page
  pointer.Click(100 + 10 + 20, 100 + 100 + 20, 3);  // right, over the other child
  ASSERT_TRUE(PumpUntil([&] { return Only(buttons).size() >= 4; }));
  PumpFor(50);
  // Every press passes the hook before its window sees it; the page's right presses end there.
  const std::string ie = "Internet Explorer_Server";
  ExpectSequence({Entry{WM_RBUTTONDOWN, Hooked, 0, false, "hook"}.On(page),
                  Entry{WM_RBUTTONUP, Hooked, 0, false, "hook"}.On(page),
                  Entry{WM_LBUTTONDOWN, Hooked, 0, false, "hook"}.On(page),
                  Entry{WM_LBUTTONDOWN, Posted, 0, false, ie}.On(page),
                  Entry{WM_LBUTTONUP, Hooked, 0, false, "hook"}.On(page),
                  Entry{WM_LBUTTONUP, Posted, 0, false, ie}.On(page),
                  Entry{WM_RBUTTONDOWN, Hooked, 0, false, "hook"}.On(child),
                  Entry{WM_RBUTTONDOWN, Posted, 0, false, "Ctl"}.On(child),
                  Entry{WM_RBUTTONUP, Hooked, 0, false, "hook"}.On(child),
                  Entry{WM_RBUTTONUP, Posted, 0, false, "Ctl"}.On(child)},
                 buttons);
  // Widgets that take input straight from the toolkit ask the same chain.
  EXPECT_TRUE(MouseHooksSwallow(page, WM_RBUTTONDOWN, POINT{}));
  EXPECT_FALSE(MouseHooksSwallow(page, WM_LBUTTONDOWN, POINT{}));
  UnhookWindowsHookEx(gHook);
}

TEST_F(WindowsTest, MessageBoxHandlesSentAndPostedMessagesButNotTheFilter) {
  std::vector<UINT> filtered;
  SetMessageFilter([&](MSG& m) {
    filtered.push_back(m.message);
    return false;
  });
  std::atomic<LRESULT> answer{0};
  std::string text, title;
  std::thread worker([&] {
    answer = SendMessage(top, WM_USER, 0, 0); // handled inside the box's own loop
    PostMessage(top, WM_USER + 2, 0, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    QueueMainThreadCall([&] { AnswerBox(IDRETRY, &text, &title); });
  });
  const int result = MessageBoxA(top, "Retry the file?", "Updater", MB_RETRYCANCEL | MB_ICONERROR);
  worker.join();
  // Both were handled while the box was open: nothing has pumped since.
  const auto handled = Only({WM_USER, WM_USER + 2});
  EXPECT_EQ(result, IDRETRY);
  EXPECT_EQ(answer, 42);
  EXPECT_EQ(text, "Retry the file?");
  EXPECT_EQ(title, "Updater");
  ASSERT_EQ(handled.size(), 2u) << Describe(handled);
  EXPECT_EQ(handled[0].message, WM_USER);
  EXPECT_EQ(handled[1].message, WM_USER + 2u);
  EXPECT_TRUE(std::find(filtered.begin(), filtered.end(), WM_USER + 2) == filtered.end());
  SetMessageFilter({});
}

TEST_F(WindowsTest, TimedMessageBoxAnswers32000AndKeepsTimersRunning) {
  SetTimer(top, 5, 20, nullptr);
  const auto start = std::chrono::steady_clock::now();
  const int result = MessageBoxTimeoutA(top, "Close the game", "Updater", MB_OK, 0, 300);
  const auto took = std::chrono::steady_clock::now() - start;
  KillTimer(top, 5);
  EXPECT_EQ(result, MB_TIMEDOUT);
  EXPECT_EQ(result, 32000);
  EXPECT_GE(took, std::chrono::milliseconds(300));
  EXPECT_GE(Only({WM_TIMER}).size(), 3u); // the box's loop dispatched them
  Log().clear();
  PumpFor(50);
  EXPECT_FALSE(AnswerBox(IDOK)); // the box is gone
  // Answered in time, a timed box gives the button.
  QueueMainThreadCall([] { AnswerBox(IDOK); });
  EXPECT_EQ(MessageBoxTimeoutA(top, "x", "y", MB_OK, 0, 5000), IDOK);
}

TEST_F(WindowsTest, ButtonChosenInTheBoxEndsItAtOnce) {
  // A user's choice reaches the box from inside the toolkit's event handling, with nothing
  // queued for the window system: the box must still see it, not only at its time-out (or,
  // without one, at the next message that happens to come).
  g_idle_add(
      [](gpointer) -> gboolean {
        AnswerBox(IDRETRY);
        return G_SOURCE_REMOVE;
      },
      nullptr);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(MessageBoxTimeoutA(top, "Retry?", "Updater", MB_RETRYCANCEL, 0, 4000), IDRETRY);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000));
}

TEST(TrayTest, IconEmbedsInARealTray) {
  ASSERT_TRUE(InitGtk());
  pid_t tray = 0;
  const char* argv[] = {"trayer",      "--edge",   "top",     "--align", "right",
                        "--widthtype", "pixel",    "--width", "120",     "--heighttype",
                        "pixel",       "--height", "24",      nullptr};
  ASSERT_EQ(posix_spawnp(&tray, "trayer", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
  TrayIcon icon;
  icon.SetTooltip("VeskUpdater");
  EXPECT_FALSE(icon.Embedded());
  // The tray may take a moment to claim the selection; the icon docks once it has.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  icon.SetVisible(true);
  const bool embedded = PumpUntil([&] { return icon.Embedded(); }, 8000);
  EXPECT_TRUE(embedded);
  // A left click on the icon in the tray reaches the handler through the queue.
  int clicks = 0;
  icon.OnClick = [&] {
    EXPECT_TRUE(IsMainThread());
    ++clicks;
  };
  int x = 0, y = 0, w = 0, h = 0;
  if (embedded && icon.ScreenArea(x, y, w, h)) {
    Pointer pointer{Pump};
    pointer.Click(x + w / 2, y + h / 2, 3); // not the left button: no click
    pointer.Click(x + w / 2, y + h / 2, 1);
    EXPECT_TRUE(PumpUntil([&] { return clicks > 0; }));
    PumpFor(100);
    EXPECT_EQ(clicks, 1);
  } else {
    ADD_FAILURE() << "the tray reports no place for the icon";
  }
  icon.SetVisible(false);
  kill(tray, SIGTERM);
  waitpid(tray, nullptr, 0);
  // Without a notification service the balloon shows nothing and never blocks.
  icon.ShowBalloon("Progress", "All files have been checked", 3000);
  icon.ShowBalloon("", "", 0);
}

TEST(TrayTest, ClickOfAnIconDestroyedMeanwhileIsDropped) {
  ASSERT_TRUE(InitGtk());
  pid_t tray = 0;
  const char* argv[] = {"trayer",       "--widthtype", "pixel",    "--width", "120",
                        "--heighttype", "pixel",       "--height", "24",      nullptr};
  ASSERT_EQ(posix_spawnp(&tray, "trayer", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
  auto icon = std::make_unique<TrayIcon>();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  icon->SetVisible(true);
  int x = 0, y = 0, w = 0, h = 0;
  const bool placed =
      PumpUntil([&] { return icon->Embedded() && icon->ScreenArea(x, y, w, h); }, 8000);
  int clicks = 0;
  icon->OnClick = [&] { ++clicks; };
  if (placed) {
    // The toolkit sees the click and queues the handler; nothing handles the queue yet.
    const PumpFn nothing = [] {};
    Pointer pointer{nothing};
    pointer.Click(x + w / 2, y + h / 2, 1);
    EXPECT_TRUE(uitest::PumpUntil(nothing, [] {
      return MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, QS_POSTMESSAGE) == WAIT_OBJECT_0;
    }));
    icon.reset(); // as the window goes with its components while the click waits
    PumpFor(100);
    EXPECT_EQ(clicks, 0);
  } else {
    ADD_FAILURE() << "the tray reports no place for the icon";
  }
  kill(tray, SIGTERM);
  waitpid(tray, nullptr, 0);
}

TEST(ToolkitTextTest, EightBitTextBecomesUtf8) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"All files have been checked", "All files have been checked"},
      {"caf\xE9 \x80", "caf\xC3\xA9 \xE2\x82\xAC"}, // Windows-1252: e acute, euro sign
      {"caf\xC3\xA9", "caf\xC3\xA9"},               // already UTF-8
  };
  for (const auto& c : cases) {
    std::string storage;
    EXPECT_EQ(std::string(ToolkitText(c.in, storage)), c.out);
  }
}
