#include "platform/ui/Queue.h"

#include "platform/ui/Internal.h"
#include "platform/ui/Loop.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace ui {

namespace {

using Clock = std::chrono::steady_clock;

const std::thread::id gMainThreadId = std::this_thread::get_id();
const Clock::time_point gStartTime = Clock::now();

// A message sent from another thread, waiting for the main thread to run it.
struct SentMessage {
  MSG msg;
  LRESULT result = 0;
  bool done = false;
};

// Everything other threads may touch lives behind one lock. Writers add to a list, then wake the
// main thread; the waiting object consumes a wake-up only before the main thread looks at the
// lists again, so no wake-up is ever lost.
struct SharedQueue {
  std::mutex lock;
  std::condition_variable sentDone;
  std::deque<MSG> posted;
  std::deque<std::shared_ptr<SentMessage>> sent;
  std::deque<std::function<void()>> calls;
  bool quitPending = false;
  int quitCode = 0;
};

SharedQueue& Shared() {
  static auto* queue = new SharedQueue; // lives for the whole process: workers may outlive main
  return *queue;
}

// --- main-thread state

std::function<bool(MSG&)> gFilter;

// countQuit false: a pending quit belongs to the loop that posted it, not to a nested loop.
bool HasWork(DWORD mask, bool countQuit = true) {
  auto& q = Shared();
  {
    std::lock_guard lock(q.lock);
    if ((mask & (QS_SENDMESSAGE | QS_POSTMESSAGE)) && !q.calls.empty()) return true;
    if ((mask & QS_SENDMESSAGE) && !q.sent.empty()) return true;
    if ((mask & QS_POSTMESSAGE) && (!q.posted.empty() || (countQuit && q.quitPending))) return true;
  }
  if ((mask & QS_INPUT) && detail::QueuedInputCount() > 0) return true;
  return (mask & QS_TIMER) && detail::TimerDue();
}

void DispatchForeign();
void DispatchForeignUnguarded();

detail::Waiter& Loop() {
  // Created by whichever thread first posts or waits; lives for the whole process.
  static detail::Waiter* waiter =
      detail::MakeGlibWaiter(detail::LoopWork{
                                 [] { return detail::NextTimerDue(); },
                                 [] { return HasWork(QS_ALLINPUT, false); },
                                 DispatchForeign,
                             })
          .release();
  return *waiter;
}

// Runs every message sent from other threads and every queued call, oldest first.
void RunSentAndCalls() {
  auto& q = Shared();
  for (;;) {
    std::shared_ptr<SentMessage> sent;
    std::function<void()> call;
    {
      std::lock_guard lock(q.lock);
      if (!q.sent.empty()) {
        sent = std::move(q.sent.front());
        q.sent.pop_front();
      } else if (!q.calls.empty()) {
        call = std::move(q.calls.front());
        q.calls.pop_front();
      } else {
        return;
      }
    }
    if (sent) {
      // Whatever the procedure does, the sender is released.
      struct Release {
        SharedQueue& q;
        SentMessage& s;
        ~Release() {
          {
            std::lock_guard lock(q.lock);
            s.done = true;
          }
          q.sentDone.notify_all();
        }
      } release{q, *sent};
      sent->result = detail::CallCurrentProc(sent->msg.hwnd, sent->msg.message, sent->msg.wParam,
                                             sent->msg.lParam);
    } else {
      call();
    }
  }
}

// The retrieval step shared by PeekMessage and GetMessage: posted messages first, then input,
// then a quit, then an expired timer.
bool Fetch(MSG* out, HWND hwnd, UINT min, UINT max, bool remove) {
  RunSentAndCalls();
  auto& q = Shared();
  for (;;) {
    MSG found;
    bool have = false;
    bool isInput = false;
    UINT hitTest = HTCLIENT;
    {
      std::lock_guard lock(q.lock);
      auto p = std::find_if(q.posted.begin(), q.posted.end(),
                            [&](const MSG& m) { return detail::Matches(m, hwnd, min, max); });
      if (p != q.posted.end()) {
        found = *p;
        have = true;
        if (remove) q.posted.erase(p);
      } else if (detail::TakeInput(found, hitTest, hwnd, min, max, remove)) {
        have = isInput = true;
      } else if (q.quitPending && !hwnd &&
                 ((min == 0 && max == 0) || (WM_QUIT >= min && WM_QUIT <= max))) {
        found = MSG{};
        found.message = WM_QUIT;
        found.wParam = static_cast<WPARAM>(q.quitCode);
        found.time = GetTickCount();
        have = true;
        if (remove) q.quitPending = false;
      }
    }
    if (have) {
      if (IsMouseMessage(found.message)) {
        if (!isInput && found.message >= WM_NCMOUSEMOVE && found.message <= WM_NCMBUTTONDBLCLK)
          hitTest = static_cast<UINT>(found.wParam);
        if (detail::CallMouseHooks(found, hitTest, remove)) continue; // swallowed: the next one
      }
      *out = found;
      return true;
    }
    break;
  }
  // Nothing queued: an expired timer makes a WM_TIMER.
  return detail::TakeExpiredTimer(*out, hwnd, min, max, remove);
}

// What the queue's source does inside a nested loop of the toolkit: handle what is queued now,
// without the class library's filter, as a modal loop of the system would.
void DispatchForeign() {
  // We are inside a GLib callback here: nothing may unwind through it.
  try {
    DispatchForeignUnguarded();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "window system: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "window system: unknown exception\n");
  }
}

void DispatchForeignUnguarded() {
  RunSentAndCalls();
  size_t budget;
  {
    std::lock_guard lock(Shared().lock);
    budget = Shared().posted.size();
  }
  budget += detail::QueuedInputCount() + detail::TimerCount();
  MSG m;
  while (budget-- > 0 && Fetch(&m, nullptr, 0, 0, true)) {
    if (m.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(m.wParam)); // for the loop that owns the quit
      break;
    }
    DispatchMessage(&m);
  }
}

} // namespace

bool IsMainThread() noexcept {
  return std::this_thread::get_id() == gMainThreadId;
}

DWORD GetTickCount() {
  return static_cast<DWORD>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - gStartTime).count());
}

BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (hwnd == HWND_BROADCAST) {
    // The list of windows belongs to the main thread: a broadcast from elsewhere goes there.
    if (!IsMainThread()) {
      QueueMainThreadCall([=] { PostMessage(HWND_BROADCAST, message, wParam, lParam); });
      return TRUE;
    }
    detail::BroadcastToPeers(message, wParam, lParam);
    // Our own top-level windows get it too, as every top-level window does.
    HWND windows[256];
    int n = GetTopLevelWindows(windows, 256);
    for (int i = 0; i < n; ++i)
      PostMessage(windows[i], message, wParam, lParam);
    return TRUE;
  }
  if (hwnd && !detail::WindowExists(hwnd)) return FALSE;
  MSG m = detail::MakeMsg(hwnd, message, wParam, lParam);
  auto& q = Shared();
  {
    std::lock_guard lock(q.lock);
    q.posted.push_back(m);
  }
  Loop().Wake();
  return TRUE;
}

LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!detail::WindowExists(hwnd)) return 0;
  if (IsMainThread()) return detail::CallCurrentProc(hwnd, message, wParam, lParam);
  auto sent = std::make_shared<SentMessage>();
  sent->msg = detail::MakeMsg(hwnd, message, wParam, lParam);
  auto& q = Shared();
  std::unique_lock lock(q.lock);
  q.sent.push_back(sent);
  lock.unlock();
  Loop().Wake();
  lock.lock();
  q.sentDone.wait(lock, [&] { return sent->done; });
  return sent->result;
}

void PostQuitMessage(int exitCode) {
  auto& q = Shared();
  {
    std::lock_guard lock(q.lock);
    q.quitPending = true;
    q.quitCode = exitCode;
  }
  Loop().Wake();
}

BOOL PeekMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags) {
  if (!IsMainThread() || !msg) return FALSE;
  const bool remove = removeFlags & PM_REMOVE;
  if (Fetch(msg, hwnd, filterMin, filterMax, remove)) return TRUE;
  // Let the toolkit turn pending input into messages, then look once more.
  Loop().Wait(false);
  return Fetch(msg, hwnd, filterMin, filterMax, remove) ? TRUE : FALSE;
}

BOOL GetMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax) {
  if (!IsMainThread() || !msg) return FALSE;
  while (!Fetch(msg, hwnd, filterMin, filterMax, true))
    Loop().Wait(true);
  return msg->message == WM_QUIT ? FALSE : TRUE;
}

BOOL TranslateMessage(const MSG*) {
  return FALSE;
}

LRESULT DispatchMessage(const MSG* msg) {
  if (!msg) return 0;
  if (msg->message == WM_TIMER && msg->lParam) {
    // Only a procedure of a running timer is called: a posted WM_TIMER cannot name an address.
    auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
    if (detail::TimerRuns(msg->hwnd, msg->wParam, proc))
      proc(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
    return 0;
  }
  if (!msg->hwnd) return 0;
  return detail::CallCurrentProc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

BOOL WaitMessage() {
  if (!IsMainThread()) return FALSE;
  RunSentAndCalls();
  while (!HasWork(QS_ALLINPUT))
    Loop().Wait(true);
  return TRUE;
}

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll,
                                DWORD milliseconds, DWORD wakeMask) {
  if (waitAll || count > MAXIMUM_WAIT_OBJECTS || (count > 0 && !handles)) return WAIT_FAILED;
  if (!IsMainThread()) {
    if (count == 0) {
      if (milliseconds != INFINITE)
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
      return WAIT_TIMEOUT;
    }
    return WaitForMultipleObjects(count, handles, FALSE, milliseconds);
  }
  std::vector<detail::EventRef> refs;
  std::vector<int> fds;
  for (DWORD i = 0; i < count; ++i) {
    refs.push_back(detail::HoldEvent(handles[i]));
    if (refs.back().fd < 0) return WAIT_FAILED;
    fds.push_back(refs.back().fd);
  }
  const bool infinite = milliseconds == INFINITE;
  const auto deadline = Clock::now() + std::chrono::milliseconds(infinite ? 0 : milliseconds);
  // Set up once for the whole wait: changing what the loop polls would wake it.
  auto watch = Loop().WatchFor(fds, infinite ? std::nullopt : std::optional(deadline));
  for (;;) {
    for (DWORD i = 0; i < count; ++i) {
      if (detail::TryAcquireEvent(handles[i])) return WAIT_OBJECT_0 + i;
      // Closed meanwhile: the descriptor we hold may stay readable, and waiting on would spin.
      if (!detail::HoldEvent(handles[i]).hold) return WAIT_FAILED;
    }
    if (HasWork(wakeMask)) return WAIT_OBJECT_0 + count;
    if (!infinite && Clock::now() >= deadline) return WAIT_TIMEOUT;
    Loop().Wait(true);
  }
}

void QueueMainThreadCall(std::function<void()> fn) {
  if (!fn) return;
  auto& q = Shared();
  {
    std::lock_guard lock(q.lock);
    q.calls.push_back(std::move(fn));
  }
  Loop().Wake();
}

bool ProcessPendingMessages() {
  if (!IsMainThread()) return false;
  MSG m;
  while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
    if (m.message == WM_QUIT) return true;
    if (FilterMessage(m)) continue;
    TranslateMessage(&m);
    DispatchMessage(&m);
  }
  return false;
}

void SetMessageFilter(std::function<bool(MSG&)> filter) {
  gFilter = std::move(filter);
}

bool FilterMessage(MSG& msg) {
  return gFilter ? gFilter(msg) : false;
}

// --- shared with the other parts of the layer

namespace detail {

MSG MakeMsg(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  MSG m;
  m.hwnd = hwnd;
  m.message = message;
  m.wParam = wParam;
  m.lParam = lParam;
  m.time = GetTickCount();
  m.pt = LastPointerPos();
  return m;
}

void WakeMainThread() {
  Loop().Wake();
}

bool Matches(const MSG& m, HWND hwnd, UINT min, UINT max) {
  if (hwnd && m.hwnd != hwnd) return false;
  if (min == 0 && max == 0) return true;
  return m.message >= min && m.message <= max;
}

void ForgetWindow(HWND hwnd) {
  auto& q = Shared();
  {
    std::lock_guard lock(q.lock);
    std::erase_if(q.posted, [&](const MSG& m) { return m.hwnd == hwnd; });
  }
  ForgetInput(hwnd);
  ForgetTimers(hwnd);
}

} // namespace detail

} // namespace ui
