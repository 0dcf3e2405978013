// Event objects and waits on them: unnamed manual- or auto-reset events that any thread may
// set, reset or wait for, each backed by an eventfd so the main thread's message wait can block
// on events and window input at once.
#pragma once

#include "platform/ui/Types.h"

#include <memory>

namespace ui {

constexpr DWORD INFINITE = 0xFFFFFFFFu;
constexpr DWORD WAIT_OBJECT_0 = 0x00000000u;
constexpr DWORD WAIT_ABANDONED = 0x00000080u;
constexpr DWORD WAIT_TIMEOUT = 0x00000102u;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;
constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;

// A new event, or nullptr when the system has no descriptor left. A manual-reset event stays
// signalled until ResetEvent; an auto-reset one releases a single wait and clears itself.
HANDLE CreateEvent(bool manualReset, bool initialState);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
// FALSE for a handle that is not open. Waits still running on it end with WAIT_FAILED or
// their other result; the descriptor lives until the last of them has returned.
BOOL CloseHandle(HANDLE handle);

// Blocks the calling thread without dispatching messages: WAIT_OBJECT_0, WAIT_TIMEOUT or
// WAIT_FAILED (a handle that is not open). milliseconds may be INFINITE.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
// WAIT_OBJECT_0 + i for the lowest signalled handle i (waitAll: once all are signalled at
// the same time), WAIT_TIMEOUT or WAIT_FAILED.
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);

// Holds an open event's descriptor for a poll() beside descriptors of one's own (a socket,
// say): it is readable while the event is signalled, and must never be read from. It stays
// open for as long as the watch lives, even when the handle is closed meanwhile. Fd() is -1
// when the handle was not open.
class EventWatch {
public:
  EventWatch() = default;
  explicit EventWatch(HANDLE event);
  int Fd() const noexcept { return FFd; }

private:
  std::shared_ptr<void> FHold;
  int FFd = -1;
};

namespace detail {
// The eventfd behind an open event (fd -1 when it is not open), kept open for as long as the
// reference lives; for the message wait, which polls it.
struct EventRef {
  std::shared_ptr<void> hold;
  int fd = -1;
};
EventRef HoldEvent(HANDLE handle);
// Takes the signal of an auto-reset event that the poll found set; false if another thread
// took it first. A manual-reset event simply reports whether it is still set.
bool TryAcquireEvent(HANDLE handle);
} // namespace detail

} // namespace ui
