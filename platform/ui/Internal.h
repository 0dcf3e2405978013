// What the window system's own source files share with each other; not for callers.
#pragma once

#include "platform/ui/Types.h"

#include <chrono>
#include <optional>

namespace ui::detail {

// Queue (Queue.cpp).
// A message stamped with the time and the last pointer position; any thread.
MSG MakeMsg(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Wakes the main thread's wait; any thread.
void WakeMainThread();
// Drops everything queued for a window that is being destroyed: its messages, its input, its
// timers.
void ForgetWindow(HWND hwnd);
// Whether msg lies in the filter of a retrieval (hwnd nullptr, and 0, 0: any).
bool Matches(const MSG& msg, HWND hwnd, UINT filterMin, UINT filterMax);

// Input (Input.cpp). Main thread, except the pointer position.
// Queues pointer input that the backend turned into a message; hitTest is what the hook record
// reports for it.
void PostInput(const MSG& msg, UINT hitTest);
// Takes (remove) or looks at the oldest queued input within the filter.
bool TakeInput(MSG& out, UINT& hitTest, HWND hwnd, UINT filterMin, UINT filterMax, bool remove);
size_t QueuedInputCount();
void ForgetInput(HWND hwnd);
// The last pointer position the queue has seen, in screen coordinates; any thread.
POINT LastPointerPos();
// A window that is being destroyed loses the capture without being told.
void DropCapture(HWND hwnd);

// Timers (Timers.cpp). Main thread.
std::optional<std::chrono::steady_clock::time_point> NextTimerDue();
bool TimerDue();
// The WM_TIMER of the earliest expired timer within the filter; remove restarts its interval.
bool TakeExpiredTimer(MSG& out, HWND hwnd, UINT filterMin, UINT filterMax, bool remove);
// Whether a timer of hwnd with this id and procedure runs.
bool TimerRuns(HWND hwnd, ULONG_PTR id, TIMERPROC proc);
size_t TimerCount();
void ForgetTimers(HWND hwnd);

// Hooks (Hooks.cpp). Main thread.
// Runs the mouse hook chain for a message taken from the queue (removing) or looked at; true
// when a hook swallowed it.
bool CallMouseHooks(const MSG& msg, UINT hitTest, bool removing);

// Windows (Window.cpp).
// Runs the window's current procedure; 0 when the window does not exist.
LRESULT CallCurrentProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
bool WindowExists(HWND hwnd);
// The class style (CS_*) of the window's class; 0 when the window does not exist.
UINT ClassStyle(HWND hwnd);

// Broadcasts (Broadcast.cpp): hands a registered message to the other updater processes of the
// user; false when msg is not a registered message.
bool BroadcastToPeers(UINT message, WPARAM wParam, LPARAM lParam);

} // namespace ui::detail

namespace ui::detail {

// Regions (Region.cpp).
bool IsRegion(HRGN region);
// Marks a region as a window's, so DeleteObject refuses it; FreeWindowRegion frees it.
void AdoptRegion(HRGN region);
void FreeWindowRegion(HRGN region);
// The cairo_region_t* behind a region, for the backend.
const void* CairoRegion(HRGN region);

} // namespace ui::detail
