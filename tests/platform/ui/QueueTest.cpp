// The window system's core without a display: events, window procedures and their chains, the
// queue with posted and sent messages, pumped waits, timers, hooks and regions.
#include "ForeignLoop.h"
#include "Recorder.h"

#include "platform/ui/Events.h"
#include "platform/ui/Hooks.h"
#include "platform/ui/Queue.h"
#include "platform/ui/Region.h"
#include "platform/ui/Shell.h"
#include "platform/ui/Timers.h"
#include "platform/ui/Window.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace ui;
using namespace uitest;

namespace {

LRESULT ClassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Record("", hwnd, message, wParam, lParam);
  if (message == WM_USER) return 42;
  return DefWindowProc(hwnd, message, wParam, lParam);
}

WNDPROC gOldProc = nullptr;
LRESULT SubclassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Record("sub", hwnd, message, wParam, lParam);
  if (message == WM_USER + 7) return 7; // answered here, never handed on
  return CallWindowProc(gOldProc, hwnd, message, wParam, lParam);
}

void RegisterOnce(const char* name) {
  WNDCLASS wc;
  wc.lpfnWndProc = ClassProc;
  wc.lpszClassName = name;
  RegisterClass(wc); // later tests find it registered already
}

struct QueueTest : ::testing::Test {
  void SetUp() override {
    RegisterOnce("TestWindow");
    RegisterOnce("Internet Explorer_Server");
    hwnd = CreateWindowEx(0, "TestWindow", "", WS_POPUP, 0, 0, 100, 50, nullptr, 0, nullptr);
    ASSERT_NE(hwnd, nullptr);
    Pump();
    Log().clear();
  }
  void TearDown() override {
    if (IsWindow(hwnd)) DestroyWindow(hwnd);
    SetMessageFilter({});
    Pump();
    Log().clear();
  }
  HWND hwnd = nullptr;
};

} // namespace

TEST(EventTest, ResetModesAndWaits) {
  struct Case {
    bool manual;
    bool initial;
    bool resetFirst;
    DWORD first, second; // results of two waits of 0 ms
  };
  const Case cases[] = {
      {true, true, false, WAIT_OBJECT_0, WAIT_OBJECT_0}, // manual stays set
      {false, true, false, WAIT_OBJECT_0, WAIT_TIMEOUT}, // auto releases one wait
      {true, true, true, WAIT_TIMEOUT, WAIT_TIMEOUT},
      {false, false, false, WAIT_TIMEOUT, WAIT_TIMEOUT},
  };
  for (const auto& c : cases) {
    HANDLE e = CreateEvent(c.manual, c.initial);
    ASSERT_NE(e, nullptr);
    if (c.resetFirst) ResetEvent(e);
    EXPECT_EQ(WaitForSingleObject(e, 0), c.first) << c.manual << c.initial << c.resetFirst;
    EXPECT_EQ(WaitForSingleObject(e, 0), c.second) << c.manual << c.initial << c.resetFirst;
    EXPECT_TRUE(CloseHandle(e));
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_FAILED);
    EXPECT_FALSE(SetEvent(e));
    EXPECT_FALSE(CloseHandle(e));
  }
}

TEST(EventTest, SetFromAnotherThreadWakesAWaitAndTimeOutsHold) {
  HANDLE e = CreateEvent(false, false);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(WaitForSingleObject(e, 30), WAIT_TIMEOUT);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
  std::thread t([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    SetEvent(e);
  });
  EXPECT_EQ(WaitForSingleObject(e, INFINITE), WAIT_OBJECT_0);
  t.join();
  // Two auto-reset events, all of them wanted: only once both are set.
  HANDLE both[2] = {e, CreateEvent(false, true)};
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 10), WAIT_TIMEOUT);
  SetEvent(e);
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 10), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(both[1], 0), WAIT_TIMEOUT); // taken by the all-wait
  CloseHandle(both[0]);
  CloseHandle(both[1]);
}

TEST_F(QueueTest, CreationAndDestructionSequences) {
  HWND w = CreateWindowEx(0, "TestWindow", "x", WS_POPUP | WS_VISIBLE, 5, 6, 70, 80, nullptr, 0,
                          nullptr);
  ExpectSequence({Entry{WM_NCCREATE, Sent}.On(w), Entry{WM_CREATE, Sent}.On(w),
                  Entry{WM_SIZE, Sent}.On(w).WithLParam(MAKELPARAM(70, 80)),
                  Entry{WM_MOVE, Sent}.On(w).WithLParam(MAKELPARAM(5, 6)),
                  Entry{WM_SHOWWINDOW, Sent, TRUE, true}.On(w)});
  HWND child = CreateWindowEx(0, "TestWindow", "", WS_CHILD, 1, 2, 3, 4, w, 0, nullptr);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(GetParent(child), w);
  RECT r;
  GetWindowRect(child, &r);
  EXPECT_EQ(r.left, 6);
  EXPECT_EQ(r.top, 8);
  Log().clear();
  PostMessage(child, WM_USER, 0, 0);
  DestroyWindow(w);
  // The parent hears WM_DESTROY first, its child next; WM_NCDESTROY comes last for each.
  ExpectSequence({Entry{WM_DESTROY, Sent}.On(w), Entry{WM_DESTROY, Sent}.On(child),
                  Entry{WM_NCDESTROY, Sent}.On(child), Entry{WM_NCDESTROY, Sent}.On(w)});
  EXPECT_FALSE(IsWindow(child));
  EXPECT_EQ(SendMessage(w, WM_USER, 0, 0), 0);
  EXPECT_FALSE(PostMessage(w, WM_USER, 0, 0));
  Pump(); // the message posted to the child went with it
  ExpectSequence({});
}

TEST_F(QueueTest, DefaultSystemCommandsMinimiseOrCloseButNeverHide) {
  // Minimising keeps a window on the desktop (the user gets it back from there); a window that
  // vanished instead would leave no way back when nothing else shows it again.
  ShowWindow(hwnd, SW_SHOW);
  for (WPARAM command : {WPARAM(SC_MINIMIZE), WPARAM(SC_MINIMIZE | 2), WPARAM(SC_RESTORE)}) {
    PostMessage(hwnd, WM_SYSCOMMAND, command, 0);
    Pump();
    EXPECT_TRUE(IsWindowVisible(hwnd)) << std::hex << command;
  }
  PostMessage(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
  Pump();
  EXPECT_FALSE(IsWindow(hwnd));
}

TEST_F(QueueTest, ReplacedProcedureChainsToThePreviousOne) {
  gOldProc = reinterpret_cast<WNDPROC>(GetWindowLong(hwnd, GWL_WNDPROC));
  EXPECT_EQ(gOldProc, &ClassProc);
  EXPECT_EQ(SetWindowLong(hwnd, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&SubclassProc)),
            reinterpret_cast<LONG_PTR>(&ClassProc));
  EXPECT_EQ(SendMessage(hwnd, WM_USER, 0, 0), 42); // the old procedure's answer comes back
  EXPECT_EQ(SendMessage(hwnd, WM_USER + 7, 0, 0), 7);
  PostMessage(hwnd, WM_USER, 1, 0);
  Pump();
  ExpectSequence({{WM_USER, Sent, 0, false, "sub"},
                  {WM_USER, Sent},
                  {WM_USER + 7, Sent, 0, false, "sub"},
                  {WM_USER, Posted, 0, false, "sub"},
                  {WM_USER, Posted}});
  // Putting the old procedure back ends the chain.
  SetWindowLong(hwnd, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(gOldProc));
  SendMessage(hwnd, WM_USER, 0, 0);
  ExpectSequence({{WM_USER, Sent}});
  EXPECT_EQ(GetClassName(hwnd), "TestWindow");
  char small[5];
  EXPECT_EQ(GetClassName(hwnd, small, sizeof small), 4);
  EXPECT_STREQ(small, "Test");
}

TEST_F(QueueTest, FilterSeesPostedMessagesAndNeverSentOnes) {
  std::vector<UINT> filtered;
  SetMessageFilter([&](MSG& m) {
    filtered.push_back(m.message);
    return m.message == WM_USER + 2; // handled: not dispatched
  });
  // A message sent from another thread, handled while the main thread pumps.
  std::thread sender([&] { SendMessage(hwnd, WM_USER + 4, 0, 0); });
  while (Log().empty())
    if (MsgWaitForMultipleObjects(0, nullptr, FALSE, 1000, QS_ALLINPUT) == WAIT_OBJECT_0) Pump();
  sender.join();
  PostMessage(hwnd, WM_USER + 1, 0, 0);
  PostMessage(hwnd, WM_USER + 2, 0, 0);
  SendMessage(hwnd, WM_USER + 3, 0, 0);
  Pump();
  EXPECT_EQ(filtered, (std::vector<UINT>{WM_USER + 1, WM_USER + 2}));
  ExpectSequence({{WM_USER + 4, Sent}, {WM_USER + 3, Sent}, {WM_USER + 1, Posted}},
                 {WM_USER + 1, WM_USER + 2, WM_USER + 3, WM_USER + 4});
}

TEST_F(QueueTest, MessageSentFromAThreadIsHandledInsideAPumpedWait) {
  // The pumped wait of a worker: wait on its done event, handle messages when they come.
  HANDLE done = CreateEvent(true, false);
  std::atomic<LRESULT> answer{0};
  std::atomic<bool> ranInMain{false};
  WNDPROC previous = reinterpret_cast<WNDPROC>(GetWindowLong(hwnd, GWL_WNDPROC));
  static std::atomic<bool>* main;
  main = &ranInMain;
  SetWindowLong(hwnd, GWL_WNDPROC,
                reinterpret_cast<LONG_PTR>(+[](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
                  if (m == WM_USER + 1) *main = IsMainThread();
                  return ClassProc(h, m, w, l);
                }));
  std::thread worker([&] {
    answer = SendMessage(hwnd, WM_USER, 5, 0); // blocks until the main thread has run it
    SendMessage(hwnd, WM_USER + 1, 0, 0);
    SetEvent(done);
  });
  int passes = 0;
  while (MsgWaitForMultipleObjects(1, &done, FALSE, INFINITE, QS_ALLINPUT) == WAIT_OBJECT_0 + 1) {
    ProcessPendingMessages();
    ++passes;
  }
  worker.join();
  EXPECT_EQ(answer, 42);
  EXPECT_TRUE(ranInMain);
  EXPECT_GE(passes, 1);
  ExpectSequence({{WM_USER, Sent, 5, true}, {WM_USER + 1, Sent}});
  SetWindowLong(hwnd, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
  CloseHandle(done);
}

TEST_F(QueueTest, MsgWaitResults) {
  HANDLE set = CreateEvent(true, true);
  HANDLE clear = CreateEvent(true, false);
  PostMessage(hwnd, WM_USER, 0, 0);
  // A set event wins over queued input, and the lowest index over a higher one.
  HANDLE both[2] = {clear, set};
  EXPECT_EQ(MsgWaitForMultipleObjects(2, both, FALSE, 0, QS_ALLINPUT), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &clear, FALSE, 0, QS_ALLINPUT), WAIT_OBJECT_0 + 1);
  // Input the mask does not ask for does not wake.
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &clear, FALSE, 20, QS_TIMER), WAIT_TIMEOUT);
  Pump();
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &clear, FALSE, 20, QS_ALLINPUT), WAIT_TIMEOUT);
  HANDLE gone = CreateEvent(true, false);
  CloseHandle(gone);
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &gone, FALSE, 0, QS_ALLINPUT), WAIT_FAILED);
  // An event set by another thread ends a wait that blocks without a time-out.
  std::thread t([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    SetEvent(clear);
  });
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &clear, FALSE, INFINITE, QS_ALLINPUT), WAIT_OBJECT_0);
  t.join();
  // An event set and closed by another thread while the wait blocks ends the wait (it used to
  // spin on the still readable descriptor until the time-out).
  HANDLE closing = CreateEvent(true, false);
  std::thread closer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    SetEvent(closing);
    CloseHandle(closing);
  });
  const DWORD ended = MsgWaitForMultipleObjects(1, &closing, FALSE, 1500, QS_ALLINPUT);
  closer.join();
  EXPECT_TRUE(ended == WAIT_FAILED || ended == WAIT_OBJECT_0) << ended;
  CloseHandle(set);
  CloseHandle(clear);
  Log().clear();
}

TEST_F(QueueTest, QueuedCallsRunInTheMainThreadInOrder) {
  HANDLE never = CreateEvent(true, false);
  std::vector<int> order;
  std::atomic<bool> mainOnly{true};
  std::thread t([&] {
    for (int i = 0; i < 3; ++i)
      QueueMainThreadCall([&, i] {
        mainOnly = mainOnly && IsMainThread();
        order.push_back(i);
      });
  });
  t.join();
  EXPECT_TRUE(order.empty()); // nothing runs until the main thread handles its queue
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &never, FALSE, 1000, QS_ALLINPUT), WAIT_OBJECT_0 + 1);
  ProcessPendingMessages();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  EXPECT_TRUE(mainOnly);
  CloseHandle(never);
}

TEST_F(QueueTest, QuitEndsGetMessageAfterTheMessagesBeforeIt) {
  PostMessage(hwnd, WM_USER, 0, 0);
  PostQuitMessage(3);
  MSG m;
  ASSERT_TRUE(GetMessage(&m, nullptr, 0, 0));
  EXPECT_EQ(m.message, WM_USER);
  EXPECT_FALSE(GetMessage(&m, nullptr, 0, 0));
  EXPECT_EQ(m.message, WM_QUIT);
  EXPECT_EQ(m.wParam, 3u);
  EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)); // taken once
  // ProcessPendingMessages reports the quit to its caller.
  PostQuitMessage(0);
  EXPECT_TRUE(ProcessPendingMessages());
}

namespace {
std::vector<ULONG_PTR> gTimerCalls;
void OnTimer(HWND, UINT, ULONG_PTR id, DWORD) {
  gTimerCalls.push_back(id);
}
} // namespace

TEST_F(QueueTest, TimersFireWhenTheQueueIsEmptyAndStopWhenKilled) {
  ASSERT_EQ(SetTimer(hwnd, 9, 15, nullptr), 9u);
  PostMessage(hwnd, WM_USER, 0, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  MSG m;
  ASSERT_TRUE(GetMessage(&m, nullptr, 0, 0));
  EXPECT_EQ(m.message, WM_USER); // posted messages before WM_TIMER
  ASSERT_TRUE(GetMessage(&m, nullptr, 0, 0));
  EXPECT_EQ(m.message, WM_TIMER);
  EXPECT_EQ(m.wParam, 9u);
  EXPECT_FALSE(PeekMessage(&m, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE)); // once, not 2-3 times
  EXPECT_TRUE(KillTimer(hwnd, 9));
  EXPECT_FALSE(KillTimer(hwnd, 9));
  // A timer procedure without a window.
  ULONG_PTR id = SetTimer(nullptr, 0, 10, OnTimer);
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(GetMessage(&m, nullptr, 0, 0)); // blocks until the timer is due
  DispatchMessage(&m);
  EXPECT_EQ(gTimerCalls, std::vector<ULONG_PTR>{id});
  KillTimer(nullptr, id);
  // A posted WM_TIMER naming a procedure of no running timer calls nothing.
  MSG fake = m;
  DispatchMessage(&fake);
  EXPECT_EQ(gTimerCalls.size(), 1u);
}

namespace {
HHOOK gHook = nullptr;
std::vector<std::pair<UINT, std::string>> gHookSaw;
LRESULT BrowserHook(int code, WPARAM wParam, LPARAM lParam) {
  auto* info = reinterpret_cast<MOUSEHOOKSTRUCT*>(lParam);
  gHookSaw.emplace_back(static_cast<UINT>(wParam), GetClassName(info->hwnd));
  RecordHook("browser", code, wParam, lParam);
  if (code >= 0 && (wParam == WM_RBUTTONDOWN || wParam == WM_RBUTTONUP) &&
      GetClassName(info->hwnd) == "Internet Explorer_Server")
    return 2;
  return CallNextHookEx(gHook, code, wParam, lParam);
}
} // namespace

TEST_F(QueueTest, MouseHookSwallowsRightClicksOfOneClassOnly) {
  HWND page = CreateWindowEx(0, "Internet Explorer_Server", "", WS_POPUP, 0, 0, 10, 10, nullptr, 0,
                             nullptr);
  Pump();
  Log().clear();
  gHook = SetWindowsHookEx(WH_MOUSE, BrowserHook, nullptr, GetCurrentThreadId());
  ASSERT_NE(gHook, nullptr);
  EXPECT_EQ(SetWindowsHookEx(WH_MOUSE, BrowserHook, nullptr, GetCurrentThreadId() + 1), nullptr);
  for (HWND w : {page, hwnd})
    for (UINT m : {WM_RBUTTONDOWN, WM_RBUTTONUP, WM_RBUTTONDBLCLK, WM_LBUTTONDOWN})
      PostMessage(w, m, 0, 0);
  PostMessage(page, WM_USER, 0, 0); // not a mouse message: the hook never sees it
  Pump();
  // Each mouse message passes the hook as it is taken, before its window sees it; the page's
  // right presses end there.
  const Entry hooked{0, Hooked, 0, false, "browser"};
  auto hook = [&](UINT m, HWND w) {
    Entry e = hooked.On(w);
    e.message = m;
    return e;
  };
  ExpectSequence({hook(WM_RBUTTONDOWN, page), hook(WM_RBUTTONUP, page),
                  hook(WM_RBUTTONDBLCLK, page), Entry{WM_RBUTTONDBLCLK, Posted}.On(page),
                  hook(WM_LBUTTONDOWN, page), Entry{WM_LBUTTONDOWN, Posted}.On(page),
                  hook(WM_RBUTTONDOWN, hwnd), Entry{WM_RBUTTONDOWN, Posted}.On(hwnd),
                  hook(WM_RBUTTONUP, hwnd), Entry{WM_RBUTTONUP, Posted}.On(hwnd),
                  hook(WM_RBUTTONDBLCLK, hwnd), Entry{WM_RBUTTONDBLCLK, Posted}.On(hwnd),
                  hook(WM_LBUTTONDOWN, hwnd), Entry{WM_LBUTTONDOWN, Posted}.On(hwnd),
                  Entry{WM_USER, Posted}.On(page)});
  EXPECT_EQ(gHookSaw.size(), 8u);
  EXPECT_TRUE(UnhookWindowsHookEx(gHook));
  EXPECT_FALSE(UnhookWindowsHookEx(gHook));
  PostMessage(page, WM_RBUTTONDOWN, 0, 0);
  Pump();
  ExpectSequence({{WM_RBUTTONDOWN, Posted}});
  DestroyWindow(page);
  gHookSaw.clear();
}

TEST(RegionTest, CombineModes) {
  struct Case {
    int mode;
    RECT a, b;
    int type;
    std::vector<std::pair<int, int>> inside, outside;
  };
  const Case cases[] = {
      {RGN_OR, {0, 0, 2, 1}, {2, 0, 4, 1}, SIMPLEREGION, {{0, 0}, {3, 0}}, {{4, 0}, {0, 1}}},
      {RGN_OR, {0, 0, 2, 1}, {0, 1, 1, 2}, COMPLEXREGION, {{1, 0}, {0, 1}}, {{1, 1}}},
      {RGN_AND, {0, 0, 4, 4}, {2, 2, 6, 6}, SIMPLEREGION, {{2, 2}, {3, 3}}, {{1, 1}, {4, 4}}},
      {RGN_DIFF, {0, 0, 4, 1}, {1, 0, 2, 1}, COMPLEXREGION, {{0, 0}, {2, 0}}, {{1, 0}}},
      {RGN_AND, {0, 0, 1, 1}, {5, 5, 6, 6}, NULLREGION, {}, {{0, 0}, {5, 5}}},
  };
  for (const auto& c : cases) {
    HRGN a = CreateRectRgnIndirect(c.a), b = CreateRectRgnIndirect(c.b);
    EXPECT_EQ(CombineRgn(a, a, b, c.mode), c.type) << c.mode;
    for (auto [x, y] : c.inside)
      EXPECT_TRUE(PtInRegion(a, x, y)) << c.mode << " " << x << y;
    for (auto [x, y] : c.outside)
      EXPECT_FALSE(PtInRegion(a, x, y)) << c.mode << " " << x << y;
    EXPECT_TRUE(DeleteObject(a));
    EXPECT_TRUE(DeleteObject(b));
    EXPECT_FALSE(DeleteObject(a));
    EXPECT_EQ(CombineRgn(a, b, b, RGN_OR), ERROR);
  }
}

TEST_F(QueueTest, WindowRegionIsTakenOverAndCopiedOut) {
  HRGN probe = CreateRectRgn(0, 0, 0, 0);
  EXPECT_EQ(GetWindowRgn(hwnd, probe), ERROR); // none yet
  HRGN shape = CreateRectRgn(0, 0, 10, 10);
  HRGN more = CreateRectRgn(20, 0, 30, 10);
  CombineRgn(shape, shape, more, RGN_OR);
  DeleteObject(more);
  EXPECT_EQ(SetWindowRgn(hwnd, shape, TRUE), 1);
  EXPECT_FALSE(DeleteObject(shape)); // the window's now
  EXPECT_EQ(GetWindowRgn(hwnd, probe), COMPLEXREGION);
  EXPECT_EQ(GetRegionRects(probe).size(), 2u);
  // Hit-testing by point follows the shape.
  EXPECT_EQ(ChildWindowFromPoint(hwnd, POINT{15, 5}), nullptr);
  EXPECT_EQ(ChildWindowFromPoint(hwnd, POINT{25, 5}), hwnd);
  EXPECT_EQ(SetWindowRgn(hwnd, nullptr, TRUE), 1);
  EXPECT_EQ(GetWindowRgn(hwnd, probe), ERROR);
  DeleteObject(probe);
}

TEST(ShellTest, OnlyWebAddressesAreHandedToTheDesktop) {
  struct Case {
    const char* url;
    bool web;
  };
  const Case cases[] = {
      {"http://example.com/news", true},  {"HTTPS://example.com/", true},
      {"file:///etc/passwd", false},      {"/usr/bin/xterm", false},
      {"javascript:alert(1)", false},     {"httpx://example.com", false},
      {"http://example.com/\nrm", false}, {"", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsWebAddress(c.url), c.web) << c.url;
  EXPECT_FALSE(IsWebAddress(std::string("http://a\0b", 10)));
  EXPECT_FALSE(OpenURL("file:///etc/passwd"));
}

TEST_F(QueueTest, NestedLoopOfTheToolkitKeepsTheQueueFlowing) {
  // A library's own modal loop (a drag, a dialog run) spins the GLib context without our
  // retrieval: sent, posted and queued work must still be handled there, and a quit must wait
  // for the loop it belongs to.
  std::atomic<LRESULT> answer{0};
  std::atomic<bool> sent{false};
  bool called = false;
  PostMessage(hwnd, WM_USER + 1, 0, 0);
  PostQuitMessage(4);
  QueueMainThreadCall([&] { called = true; });
  std::thread worker([&] {
    answer = SendMessage(hwnd, WM_USER, 0, 0);
    sent = true;
  });
  RunForeignLoop({}, [&] { return sent.load(); });
  EXPECT_TRUE(sent) << "the sent message starved inside the nested loop";
  while (!sent) // release the worker all the same
    if (MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT) == WAIT_OBJECT_0) Pump();
  worker.join();
  EXPECT_EQ(answer, 42);
  EXPECT_TRUE(called);
  // Both reached the window inside that loop (in whichever order the worker's send came).
  std::vector<UINT> seen;
  for (auto& e : Log())
    if (e.message == WM_USER || e.message == WM_USER + 1) seen.push_back(e.message);
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<UINT>{WM_USER, WM_USER + 1}));
  Log().clear();
  MSG m;
  ASSERT_FALSE(GetMessage(&m, nullptr, 0, 0)); // the quit is still there for our own loop
  EXPECT_EQ(m.wParam, 4u);
}
