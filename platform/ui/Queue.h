// The main thread's message queue: posted messages (from any thread), messages sent from other
// threads (the sender blocks until the main thread has handled them), calls queued onto the main
// thread, and the retrieval, dispatch and waiting of the message loop.
//
// The main thread is the thread that started the program. Sent messages and queued calls are
// handled whenever the main thread retrieves messages: in its message loop, in a pumped wait
// (MsgWaitForMultipleObjects followed by ProcessPendingMessages), inside a message box, and in
// any nested loop of the toolkit. When the queue is empty the main thread blocks in the GLib main
// context, so toolkit input, the queue and waited-for events all wake it without polling.
#pragma once

#include "platform/ui/Events.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Types.h"

#include <functional>

namespace ui {

// Posts to every top-level window: of this process, and for a registered message of every
// updater process of the same user (see Broadcast.h).
inline HWND const HWND_BROADCAST = reinterpret_cast<HWND>(0xFFFF);

// Whether the calling thread is the main thread.
bool IsMainThread() noexcept;

// Puts a message at the end of the queue; any thread. FALSE for a window that does not exist
// (hwnd nullptr posts a message for the thread itself, as PostThreadMessage would).
BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Runs the window's procedure and returns its answer. From another thread the call blocks until
// the main thread has handled the message. 0 for a window that does not exist.
LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Asks the message loop to end: GetMessage answers FALSE once the messages before it are
// handled. Main thread.
void PostQuitMessage(int exitCode);

// PeekMessage's removal flags.
enum : UINT { PM_NOREMOVE = 0x0000, PM_REMOVE = 0x0001 };

// Main thread. Handles waiting sent messages and queued calls, then returns the next queued
// message for hwnd (nullptr: any) within [filterMin, filterMax] (0, 0: any) if there is one.
// Mouse messages pass the thread's WH_MOUSE hooks as they are taken (see Hooks.h); a message
// that a hook swallows is dropped. Expired timers yield WM_TIMER when nothing else is queued.
BOOL PeekMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags);
// Like PeekMessage with PM_REMOVE, but blocks until a message is there; FALSE for WM_QUIT.
BOOL GetMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax);
// Nothing to translate here (keyboard messages arrive as characters already); kept for loops
// written the usual way.
BOOL TranslateMessage(const MSG* msg);
// Hands a retrieved message to its window's procedure, or a WM_TIMER to its timer procedure.
LRESULT DispatchMessage(const MSG* msg);
// Blocks the main thread until something is queued for it.
BOOL WaitMessage();

// Wake masks for MsgWaitForMultipleObjects.
enum : DWORD {
  QS_KEY = 0x0001,
  QS_MOUSEMOVE = 0x0002,
  QS_MOUSEBUTTON = 0x0004,
  QS_POSTMESSAGE = 0x0008,
  QS_TIMER = 0x0010,
  QS_PAINT = 0x0020,
  QS_SENDMESSAGE = 0x0040,
  QS_HOTKEY = 0x0080,
  QS_MOUSE = QS_MOUSEMOVE | QS_MOUSEBUTTON,
  QS_INPUT = QS_MOUSE | QS_KEY,
  QS_ALLEVENTS = QS_INPUT | QS_POSTMESSAGE | QS_TIMER | QS_PAINT | QS_HOTKEY,
  QS_ALLINPUT = QS_ALLEVENTS | QS_SENDMESSAGE,
};

// Waits until one of the events is signalled (WAIT_OBJECT_0 + its index; the lowest index wins
// and is checked first, so an event already set returns at once), until the main thread has
// something to handle that wakeMask asks for (WAIT_OBJECT_0 + count), or until the time-out
// (WAIT_TIMEOUT). WAIT_FAILED for a handle that is not open. Dispatches nothing itself; in the
// main thread it blocks in the GLib main context, elsewhere it waits like
// WaitForMultipleObjects. bWaitAll is supported only as FALSE (WAIT_FAILED otherwise).
DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll,
                                DWORD milliseconds, DWORD wakeMask);

// Queues fn to run in the main thread and wakes it; any thread. Queued calls run, in order,
// wherever the main thread handles sent messages (see above).
void QueueMainThreadCall(std::function<void()> fn);

// Main thread: retrieves and dispatches every queued message, running sent messages and queued
// calls on the way, then returns. A WM_QUIT taken from the queue ends the pass and the answer is
// true (the caller ends its loop); a pre-dispatch filter installed with SetMessageFilter sees
// every message first and may consume it.
bool ProcessPendingMessages();

// The class library's message filter: called with each message that its loops take from the
// queue, before dispatch; true means handled (not dispatched). Empty to remove.
void SetMessageFilter(std::function<bool(MSG&)> filter);
// Runs the installed filter on msg; false when none is installed.
bool FilterMessage(MSG& msg);

// Milliseconds on a monotonic clock, as GetTickCount.
DWORD GetTickCount();

} // namespace ui
