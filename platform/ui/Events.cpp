#include "platform/ui/Events.h"

#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace ui {

namespace {

// The eventfd counter is the event's state: non-zero means signalled. Setting adds one;
// resetting, or an auto-reset wait taking the signal, reads the counter back to zero in one
// atomic step, so racing waiters never both take one signal.
struct EventObject {
  explicit EventObject(int descriptor, bool manual) : fd(descriptor), manualReset(manual) {}
  ~EventObject() { close(fd); }
  int fd;
  bool manualReset;
};

// Never destroyed: a thread that frees itself may still close its events while the program
// runs its exit handlers.
std::mutex& gHandleMutex = *new std::mutex;
auto& gHandles = *new std::unordered_map<uintptr_t, std::shared_ptr<EventObject>>;
uintptr_t gNextHandle = 0x100;

std::shared_ptr<EventObject> Lookup(HANDLE handle) {
  std::lock_guard lock(gHandleMutex);
  auto it = gHandles.find(reinterpret_cast<uintptr_t>(handle));
  return it == gHandles.end() ? nullptr : it->second;
}

bool IsSet(const EventObject& event) {
  pollfd p{event.fd, POLLIN, 0};
  return poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

// Takes the signal of an event found set: an auto-reset event is cleared by the read.
bool Acquire(const EventObject& event) {
  if (event.manualReset) return IsSet(event);
  uint64_t value;
  return read(event.fd, &value, sizeof value) == sizeof value;
}

using Clock = std::chrono::steady_clock;

// Milliseconds left until the deadline for poll(): -1 for none.
int PollTimeout(bool infinite, Clock::time_point deadline) {
  if (infinite) return -1;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  // Round up, so a wait never ends a little early and spins once more.
  if (left.count() <= 0) return 0;
  return static_cast<int>(left.count()) + 1;
}

} // namespace

HANDLE CreateEvent(bool manualReset, bool initialState) {
  int fd = eventfd(initialState ? 1 : 0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) return nullptr;
  auto event = std::make_shared<EventObject>(fd, manualReset);
  std::lock_guard lock(gHandleMutex);
  // Handle values are never reused, so a stale handle can never reach a newer event.
  uintptr_t value = gNextHandle;
  gNextHandle += 4;
  gHandles.emplace(value, std::move(event));
  return reinterpret_cast<HANDLE>(value);
}

BOOL SetEvent(HANDLE handle) {
  auto event = Lookup(handle);
  if (!event) return FALSE;
  uint64_t one = 1;
  // EAGAIN only when the counter is about to overflow: it is signalled then anyway.
  if (write(event->fd, &one, sizeof one) != sizeof one && errno != EAGAIN) return FALSE;
  return TRUE;
}

BOOL ResetEvent(HANDLE handle) {
  auto event = Lookup(handle);
  if (!event) return FALSE;
  uint64_t value;
  if (read(event->fd, &value, sizeof value) < 0 && errno != EAGAIN) return FALSE;
  return TRUE;
}

BOOL CloseHandle(HANDLE handle) {
  std::shared_ptr<EventObject> event;
  {
    std::lock_guard lock(gHandleMutex);
    auto it = gHandles.find(reinterpret_cast<uintptr_t>(handle));
    if (it == gHandles.end()) return FALSE;
    event = std::move(it->second);
    gHandles.erase(it);
  }
  return TRUE; // the descriptor closes with the last running wait
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  return WaitForMultipleObjects(1, &handle, FALSE, milliseconds);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) return WAIT_FAILED;
  std::vector<std::shared_ptr<EventObject>> events;
  for (DWORD i = 0; i < count; ++i) {
    auto event = Lookup(handles[i]);
    if (!event) return WAIT_FAILED;
    events.push_back(std::move(event));
  }
  const bool infinite = milliseconds == INFINITE;
  const auto deadline = Clock::now() + std::chrono::milliseconds(infinite ? 0 : milliseconds);
  std::vector<pollfd> fds(count);
  for (;;) {
    if (waitAll) {
      bool all = true;
      for (auto& e : events)
        all = all && IsSet(*e);
      // Auto-reset events are taken together once all are set; a racing waiter that takes
      // one first sends us back to waiting.
      if (all) {
        bool taken = true;
        for (auto& e : events)
          if (!e->manualReset) taken = Acquire(*e) && taken;
        if (taken) return WAIT_OBJECT_0;
      }
    } else {
      for (DWORD i = 0; i < count; ++i)
        if (IsSet(*events[i]) && Acquire(*events[i])) return WAIT_OBJECT_0 + i;
    }
    int timeout = PollTimeout(infinite, deadline);
    if (timeout == 0) return WAIT_TIMEOUT;
    for (DWORD i = 0; i < count; ++i)
      fds[i] = {events[i]->fd, POLLIN, 0};
    if (waitAll) {
      // poll cannot wait for "all set": wait for the members that are not set yet, then check
      // all of them again.
      std::vector<pollfd> unset;
      for (DWORD i = 0; i < count; ++i)
        if (!IsSet(*events[i])) unset.push_back(fds[i]);
      if (unset.empty()) continue;
      if (poll(unset.data(), unset.size(), timeout) < 0 && errno != EINTR) return WAIT_FAILED;
      continue;
    }
    if (poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) return WAIT_FAILED;
  }
}

EventWatch::EventWatch(HANDLE event) {
  detail::EventRef ref = detail::HoldEvent(event);
  FHold = std::move(ref.hold);
  FFd = ref.fd;
}

namespace detail {

EventRef HoldEvent(HANDLE handle) {
  auto event = Lookup(handle);
  if (!event) return {};
  int fd = event->fd;
  return {std::move(event), fd};
}

bool TryAcquireEvent(HANDLE handle) {
  auto event = Lookup(handle);
  return event && IsSet(*event) && Acquire(*event);
}

} // namespace detail

} // namespace ui
