// Window timers: WM_TIMER messages for a window (or a timer procedure) at an interval, generated
// when the main thread finds its queue otherwise empty, as on Windows.
#pragma once

#include "platform/ui/Types.h"

namespace ui {

// Main thread. Starts or restarts timer id of hwnd (with hwnd nullptr a new id is chosen and
// returned). 0 on failure. An interval of 0 counts as 1 ms.
ULONG_PTR SetTimer(HWND hwnd, ULONG_PTR id, UINT elapse, TIMERPROC proc);
BOOL KillTimer(HWND hwnd, ULONG_PTR id);

} // namespace ui
