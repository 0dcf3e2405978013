// Thread-local mouse hooks: procedures that see every mouse message the main thread takes from
// its queue, before it is dispatched, and may swallow it.
#pragma once

#include "platform/ui/Types.h"

namespace ui {

enum : int { WH_MOUSE = 7 };
enum : int { HC_ACTION = 0, HC_NOREMOVE = 3 };

// lParam of a WH_MOUSE hook call.
struct MOUSEHOOKSTRUCT {
  POINT pt;            // screen coordinates
  HWND hwnd = nullptr; // the window the message is for
  UINT wHitTestCode = 0;
  ULONG_PTR dwExtraInfo = 0;
};

// Installs hook for the main thread (threadId 0 or the main thread's id; module ignored); the
// newest hook is called first. nullptr for another hook type or thread. A procedure answering
// non-zero to HC_ACTION swallows the message.
HHOOK SetWindowsHookEx(int idHook, HOOKPROC proc, HINSTANCE module, DWORD threadId);
// Passes the call on to the hook installed before hook; 0 at the end of the chain.
LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam);
BOOL UnhookWindowsHookEx(HHOOK hook);
// The id of the calling thread, as hooks take it.
DWORD GetCurrentThreadId();

} // namespace ui

namespace ui {

// For toolkit widgets that take their mouse input directly (the embedded web view): runs the
// hook chain for a mouse message that hwnd is about to receive, as if it were taken from the
// queue; true when a hook swallowed it and the widget must not see it. Main thread.
bool MouseHooksSwallow(HWND hwnd, UINT message, POINT screen);

} // namespace ui
