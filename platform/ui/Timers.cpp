// Window timers. They live in the main thread only; the queue asks for an expired one when it
// finds nothing else to hand out, and the waiting object wakes for the next one that is due.
#include "platform/ui/Timers.h"

#include "platform/ui/Internal.h"
#include "platform/ui/Queue.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <chrono>
#include <vector>

namespace ui {

namespace {

using Clock = std::chrono::steady_clock;

struct Timer {
  HWND hwnd;
  ULONG_PTR id;
  UINT elapse;
  TIMERPROC proc;
  Clock::time_point due;
};
std::vector<Timer> gTimers;
ULONG_PTR gNextTimerId = 0x7F00;

} // namespace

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
  detail::WakeMainThread(); // a blocked loop recomputes its time-out
  return id == 0 ? 1 : id;
}

BOOL KillTimer(HWND hwnd, ULONG_PTR id) {
  auto it = std::find_if(gTimers.begin(), gTimers.end(),
                         [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
  if (it == gTimers.end()) return FALSE;
  gTimers.erase(it);
  return TRUE;
}

namespace detail {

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

bool TakeExpiredTimer(MSG& out, HWND hwnd, UINT filterMin, UINT filterMax, bool remove) {
  auto now = Clock::now();
  Timer* best = nullptr;
  for (auto& t : gTimers)
    if (t.due <= now && (!best || t.due < best->due)) {
      MSG probe;
      probe.hwnd = t.hwnd;
      probe.message = WM_TIMER;
      if (Matches(probe, hwnd, filterMin, filterMax)) best = &t;
    }
  if (!best) return false;
  out = MakeMsg(best->hwnd, WM_TIMER, best->id, reinterpret_cast<LPARAM>(best->proc));
  // A timer that fell behind fires once, not once for every interval it missed.
  if (remove) best->due = now + std::chrono::milliseconds(std::max(1u, best->elapse));
  return true;
}

bool TimerRuns(HWND hwnd, ULONG_PTR id, TIMERPROC proc) {
  return std::any_of(gTimers.begin(), gTimers.end(), [&](const Timer& t) {
    return t.hwnd == hwnd && t.id == id && t.proc == proc;
  });
}

size_t TimerCount() {
  return gTimers.size();
}

void ForgetTimers(HWND hwnd) {
  std::erase_if(gTimers, [&](const Timer& t) { return t.hwnd == hwnd; });
}

} // namespace detail

} // namespace ui
