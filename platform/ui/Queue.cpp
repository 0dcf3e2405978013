#include "platform/ui/Queue.h"

#include "platform/ui/Backend.h"
#include "platform/ui/Hooks.h"
#include "platform/ui/Internal.h"
#include "platform/ui/Timers.h"
#include "platform/ui/Window.h"

#include <glib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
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

struct QueuedInput {
  MSG msg;
  UINT hitTest;
};

// Everything other threads may touch lives behind one lock. Writers add to a list, then write
// the wake descriptor; the main thread drains the descriptor only in its GLib source, after
// which it looks at the lists again, so no wake-up is ever lost.
struct SharedQueue {
  std::mutex lock;
  std::condition_variable sentDone;
  std::deque<MSG> posted;
  std::deque<QueuedInput> input;
  std::deque<std::shared_ptr<SentMessage>> sent;
  std::deque<std::function<void()>> calls;
  bool quitPending = false;
  int quitCode = 0;
  POINT lastPointer;
  int wakeFd = -1;
};

SharedQueue& Shared() {
  static SharedQueue* queue = [] {
    auto* q = new SharedQueue; // lives for the whole process: worker threads may outlive main
    q->wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return q;
  }();
  return *queue;
}

void Wake(SharedQueue& q) {
  uint64_t one = 1;
  [[maybe_unused]] auto n = write(q.wakeFd, &one, sizeof one);
}

// --- main-thread state

struct Timer {
  HWND hwnd;
  ULONG_PTR id;
  UINT elapse;
  TIMERPROC proc;
  Clock::time_point due;
};
std::vector<Timer> gTimers;
ULONG_PTR gNextTimerId = 0x7F00;

struct Hook {
  HOOKPROC proc;
  bool removed = false;
};
std::vector<std::unique_ptr<Hook>> gHooks; // oldest first

std::function<bool(MSG&)> gFilter;

// g_main_depth() values at which our own retrieval code runs a context iteration. When the
// queue's GLib source is dispatched at such a level plus one, the iteration is ours and the
// source only wakes it; at any other level a nested loop of the toolkit (a drag, a dialog of a
// library) runs, and the source dispatches the queue itself so that nothing starves there.
std::vector<int> gOwnDepths;

bool OwnLevel(int depthOfDispatch) {
  return !gOwnDepths.empty() && gOwnDepths.back() + 1 == depthOfDispatch;
}

std::optional<Clock::time_point> NextTimerDue() {
  std::optional<Clock::time_point> next;
  for (auto& t : gTimers)
    if (!next || t.due < *next) next = t.due;
  return next;
}

bool TimerDue() {
  auto next = NextTimerDue();
  return next && *next <= Clock::now();
}

// countQuit false: a pending quit belongs to the loop that posted it, not to a nested loop.
bool HasWork(DWORD mask, bool countQuit = true) {
  auto& q = Shared();
  {
    std::lock_guard lock(q.lock);
    if ((mask & (QS_SENDMESSAGE | QS_POSTMESSAGE)) && !q.calls.empty()) return true;
    if ((mask & QS_SENDMESSAGE) && !q.sent.empty()) return true;
    if ((mask & QS_POSTMESSAGE) && (!q.posted.empty() || (countQuit && q.quitPending))) return true;
    if ((mask & QS_INPUT) && !q.input.empty()) return true;
  }
  return (mask & QS_TIMER) && TimerDue();
}

void DispatchForeign();
void DispatchForeignUnguarded();

// The queue's GLib source: polls the wake descriptor and reports the next timer.
struct QueueSource {
  GSource base;
  gpointer tag;
};

gboolean SourcePrepare(GSource*, gint* timeout) {
  *timeout = -1;
  if (auto next = NextTimerDue()) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(*next - Clock::now()).count();
    *timeout = ms <= 0 ? 0 : static_cast<gint>(std::min<long long>(ms + 1, G_MAXINT));
  }
  // Depth here is the dispatch depth of the loop that is preparing, one below its dispatch.
  if (!OwnLevel(g_main_depth() + 1) && HasWork(QS_ALLINPUT, false)) return TRUE;
  return FALSE;
}

gboolean SourceCheck(GSource* source) {
  auto* s = reinterpret_cast<QueueSource*>(source);
  if (g_source_query_unix_fd(source, s->tag) & G_IO_IN) return TRUE;
  if (TimerDue()) return TRUE;
  return !OwnLevel(g_main_depth() + 1) && HasWork(QS_ALLINPUT, false);
}

gboolean SourceDispatch(GSource*, GSourceFunc, gpointer) {
  uint64_t value;
  [[maybe_unused]] auto n = read(Shared().wakeFd, &value, sizeof value);
  if (!OwnLevel(g_main_depth())) DispatchForeign();
  return G_SOURCE_CONTINUE;
}

GSourceFuncs gSourceFuncs = {SourcePrepare, SourceCheck, SourceDispatch, nullptr, nullptr, nullptr};

void EnsureSource() {
  static std::once_flag once;
  std::call_once(once, [] {
    GSource* source = g_source_new(&gSourceFuncs, sizeof(QueueSource));
    auto* s = reinterpret_cast<QueueSource*>(source);
    s->tag = g_source_add_unix_fd(source, Shared().wakeFd, G_IO_IN);
    // Message boxes and pumped waits run nested loops from inside a dispatched message; the
    // queue must keep flowing there.
    g_source_set_can_recurse(source, TRUE);
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_attach(source, nullptr);
    g_source_unref(source);
  });
}

// One iteration of the GLib main context on our own behalf.
void Iterate(bool mayBlock) {
  EnsureSource();
  gOwnDepths.push_back(g_main_depth());
  g_main_context_iteration(nullptr, mayBlock);
  gOwnDepths.pop_back();
}

MSG MakeMsg(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  MSG m;
  m.hwnd = hwnd;
  m.message = message;
  m.wParam = wParam;
  m.lParam = lParam;
  m.time = GetTickCount();
  std::lock_guard lock(Shared().lock);
  m.pt = Shared().lastPointer;
  return m;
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

bool Matches(const MSG& m, HWND hwnd, UINT min, UINT max) {
  if (hwnd && m.hwnd != hwnd) return false;
  if (min == 0 && max == 0) return true;
  return m.message >= min && m.message <= max;
}

// Runs the hook chain for a mouse message; true when a hook swallowed it.
bool CallMouseHooks(const MSG& m, UINT hitTest, bool removing) {
  if (gHooks.empty()) return false;
  MOUSEHOOKSTRUCT info;
  info.pt = m.pt;
  info.hwnd = m.hwnd;
  info.wHitTestCode = hitTest;
  // The newest hook is first; CallNextHookEx walks on to the older ones.
  HHOOK newest = nullptr;
  for (auto it = gHooks.rbegin(); it != gHooks.rend(); ++it)
    if (!(*it)->removed) {
      newest = reinterpret_cast<HHOOK>(it->get());
      break;
    }
  if (!newest) return false;
  LRESULT r = reinterpret_cast<Hook*>(newest)->proc(removing ? HC_ACTION : HC_NOREMOVE, m.message,
                                                    reinterpret_cast<LPARAM>(&info));
  return removing && r != 0;
}

// The retrieval step shared by PeekMessage and GetMessage.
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
                            [&](const MSG& m) { return Matches(m, hwnd, min, max); });
      if (p != q.posted.end()) {
        found = *p;
        have = true;
        if (remove) q.posted.erase(p);
      } else {
        auto i = std::find_if(q.input.begin(), q.input.end(),
                              [&](const QueuedInput& e) { return Matches(e.msg, hwnd, min, max); });
        if (i != q.input.end()) {
          found = i->msg;
          hitTest = i->hitTest;
          have = isInput = true;
          if (remove) q.input.erase(i);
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
    }
    if (have) {
      if (IsMouseMessage(found.message)) {
        if (!isInput && found.message >= WM_NCMOUSEMOVE && found.message <= WM_NCMBUTTONDBLCLK)
          hitTest = static_cast<UINT>(found.wParam);
        if (CallMouseHooks(found, hitTest, remove)) continue; // swallowed: take the next one
      }
      *out = found;
      return true;
    }
    break;
  }
  // Nothing queued: an expired timer makes a WM_TIMER.
  auto now = Clock::now();
  Timer* best = nullptr;
  for (auto& t : gTimers)
    if (t.due <= now && (!best || t.due < best->due)) {
      MSG probe;
      probe.hwnd = t.hwnd;
      probe.message = WM_TIMER;
      if (Matches(probe, hwnd, min, max)) best = &t;
    }
  if (!best) return false;
  *out = MakeMsg(best->hwnd, WM_TIMER, best->id, reinterpret_cast<LPARAM>(best->proc));
  // A timer that fell behind fires once, not once for every interval it missed.
  if (remove) best->due = now + std::chrono::milliseconds(std::max(1u, best->elapse));
  return true;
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
    budget = Shared().posted.size() + Shared().input.size() + gTimers.size();
  }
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
  EnsureSource();
  MSG m = MakeMsg(hwnd, message, wParam, lParam);
  auto& q = Shared();
  {
    std::lock_guard lock(q.lock);
    q.posted.push_back(m);
  }
  Wake(q);
  return TRUE;
}

LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!detail::WindowExists(hwnd)) return 0;
  if (IsMainThread()) return detail::CallCurrentProc(hwnd, message, wParam, lParam);
  EnsureSource();
  auto sent = std::make_shared<SentMessage>();
  sent->msg = MakeMsg(hwnd, message, wParam, lParam);
  auto& q = Shared();
  std::unique_lock lock(q.lock);
  q.sent.push_back(sent);
  lock.unlock();
  Wake(q);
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
  Wake(q);
}

BOOL PeekMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags) {
  if (!IsMainThread() || !msg) return FALSE;
  const bool remove = removeFlags & PM_REMOVE;
  if (Fetch(msg, hwnd, filterMin, filterMax, remove)) return TRUE;
  // Let the toolkit turn pending input into messages, then look once more.
  Iterate(false);
  return Fetch(msg, hwnd, filterMin, filterMax, remove) ? TRUE : FALSE;
}

BOOL GetMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax) {
  if (!IsMainThread() || !msg) return FALSE;
  while (!Fetch(msg, hwnd, filterMin, filterMax, true))
    Iterate(true);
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
    bool known = std::any_of(gTimers.begin(), gTimers.end(), [&](const Timer& t) {
      return t.hwnd == msg->hwnd && t.id == msg->wParam && t.proc == proc;
    });
    if (known) proc(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
    return 0;
  }
  if (!msg->hwnd) return 0;
  return detail::CallCurrentProc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

BOOL WaitMessage() {
  if (!IsMainThread()) return FALSE;
  RunSentAndCalls();
  while (!HasWork(QS_ALLINPUT))
    Iterate(true);
  return TRUE;
}

namespace {

// Polls the waited-for events from inside the GLib main context.
struct WaitSource {
  GSource base;
  std::vector<gpointer>* tags;
};

gboolean WaitPrepare(GSource*, gint* timeout) {
  *timeout = -1;
  return FALSE;
}
gboolean WaitCheck(GSource* source) {
  auto* s = reinterpret_cast<WaitSource*>(source);
  for (gpointer tag : *s->tags)
    if (g_source_query_unix_fd(source, tag) & G_IO_IN) return TRUE;
  return FALSE;
}
gboolean WaitDispatch(GSource*, GSourceFunc, gpointer) {
  return G_SOURCE_CONTINUE;
}
GSourceFuncs gWaitFuncs = {WaitPrepare, WaitCheck, WaitDispatch, nullptr, nullptr, nullptr};

} // namespace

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
  for (DWORD i = 0; i < count; ++i) {
    refs.push_back(detail::HoldEvent(handles[i]));
    if (refs.back().fd < 0) return WAIT_FAILED;
  }
  const bool infinite = milliseconds == INFINITE;
  const auto deadline = Clock::now() + std::chrono::milliseconds(infinite ? 0 : milliseconds);

  GSource* source = g_source_new(&gWaitFuncs, sizeof(WaitSource));
  std::vector<gpointer> tags;
  for (auto& r : refs)
    tags.push_back(g_source_add_unix_fd(source, r.fd, G_IO_IN));
  reinterpret_cast<WaitSource*>(source)->tags = &tags;
  g_source_set_can_recurse(source, TRUE);
  g_source_attach(source, nullptr);
  struct Detach {
    GSource* s;
    ~Detach() {
      g_source_destroy(s);
      g_source_unref(s);
    }
  } detach{source};

  for (;;) {
    for (DWORD i = 0; i < count; ++i) {
      if (detail::TryAcquireEvent(handles[i])) return WAIT_OBJECT_0 + i;
      // Closed meanwhile: the descriptor we hold may stay readable, and waiting on would spin.
      if (!detail::HoldEvent(handles[i]).hold) return WAIT_FAILED;
    }
    if (HasWork(wakeMask)) return WAIT_OBJECT_0 + count;
    if (!infinite) {
      auto now = Clock::now();
      if (now >= deadline) return WAIT_TIMEOUT;
      auto us = std::chrono::duration_cast<std::chrono::microseconds>(deadline - now).count();
      g_source_set_ready_time(source, g_get_monotonic_time() + us);
    }
    Iterate(true);
  }
}

void QueueMainThreadCall(std::function<void()> fn) {
  if (!fn) return;
  EnsureSource();
  auto& q = Shared();
  {
    std::lock_guard lock(q.lock);
    q.calls.push_back(std::move(fn));
  }
  Wake(q);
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

// --- timers

ULONG_PTR SetTimer(HWND hwnd, ULONG_PTR id, UINT elapse, TIMERPROC proc) {
  if (!IsMainThread()) return 0;
  if (hwnd && !detail::WindowExists(hwnd)) return 0;
  if (!hwnd) id = gNextTimerId++;
  const auto due = Clock::now() + std::chrono::milliseconds(std::max(1u, elapse));
  for (auto& t : gTimers)
    if (t.hwnd == hwnd && t.id == id) {
      t.elapse = elapse;
      t.proc = proc;
      t.due = due;
      return id == 0 ? 1 : id;
    }
  gTimers.push_back(Timer{hwnd, id, elapse, proc, due});
  EnsureSource();
  Wake(Shared()); // a blocked loop recomputes its time-out
  return id == 0 ? 1 : id;
}

BOOL KillTimer(HWND hwnd, ULONG_PTR id) {
  auto it = std::find_if(gTimers.begin(), gTimers.end(),
                         [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
  if (it == gTimers.end()) return FALSE;
  gTimers.erase(it);
  return TRUE;
}

// --- hooks

HHOOK SetWindowsHookEx(int idHook, HOOKPROC proc, HINSTANCE, DWORD threadId) {
  if (idHook != WH_MOUSE || !proc || !IsMainThread()) return nullptr;
  if (threadId != 0 && threadId != GetCurrentThreadId()) return nullptr;
  gHooks.push_back(std::make_unique<Hook>(Hook{proc}));
  return reinterpret_cast<HHOOK>(gHooks.back().get());
}

LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam) {
  auto it = std::find_if(gHooks.begin(), gHooks.end(),
                         [&](auto& h) { return reinterpret_cast<HHOOK>(h.get()) == hook; });
  if (it == gHooks.end()) return 0;
  while (it != gHooks.begin()) {
    --it;
    if (!(*it)->removed) return (*it)->proc(code, wParam, lParam);
  }
  return 0;
}

BOOL UnhookWindowsHookEx(HHOOK hook) {
  auto it = std::find_if(gHooks.begin(), gHooks.end(),
                         [&](auto& h) { return reinterpret_cast<HHOOK>(h.get()) == hook; });
  if (it == gHooks.end() || (*it)->removed) return FALSE;
  // A hook may remove itself while it runs: keep its record, just mark it.
  (*it)->removed = true;
  return TRUE;
}

bool MouseHooksSwallow(HWND hwnd, UINT message, POINT screen) {
  if (!IsMainThread()) return false;
  MSG m;
  m.hwnd = hwnd;
  m.message = message;
  m.pt = screen;
  m.time = GetTickCount();
  return CallMouseHooks(m, HTCLIENT, true);
}

DWORD GetCurrentThreadId() {
  return static_cast<DWORD>(std::hash<std::thread::id>{}(std::this_thread::get_id()));
}

// --- shared with the other parts of the layer

namespace detail {

void PostInput(const MSG& msg, UINT hitTest) {
  EnsureSource();
  auto& q = Shared();
  {
    std::lock_guard lock(q.lock);
    q.lastPointer = msg.pt;
    // Consecutive moves for one window collapse into the newest, as the system's input queue does.
    if (msg.message == WM_MOUSEMOVE && !q.input.empty() &&
        q.input.back().msg.message == WM_MOUSEMOVE && q.input.back().msg.hwnd == msg.hwnd)
      q.input.back() = {msg, hitTest};
    else
      q.input.push_back({msg, hitTest});
  }
  Wake(q);
}

void ForgetWindow(HWND hwnd) {
  auto& q = Shared();
  {
    std::lock_guard lock(q.lock);
    std::erase_if(q.posted, [&](const MSG& m) { return m.hwnd == hwnd; });
    std::erase_if(q.input, [&](const QueuedInput& e) { return e.msg.hwnd == hwnd; });
  }
  std::erase_if(gTimers, [&](const Timer& t) { return t.hwnd == hwnd; });
}

POINT LastPointerPos() {
  std::lock_guard lock(Shared().lock);
  return Shared().lastPointer;
}

void SetLastPointerPos(POINT pt) {
  std::lock_guard lock(Shared().lock);
  Shared().lastPointer = pt;
}

} // namespace detail

} // namespace ui
