// The main thread's waiting object: where the message queue blocks when it has nothing to hand
// out, and what wakes it. The queue itself is plain C++ (Queue.cpp); everything that knows about
// the toolkit's main loop lives behind this interface (GlibLoop.cpp). Not for callers.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ui::detail {

using Clock = std::chrono::steady_clock;

// What the waiting object may ask of the queue while it waits.
struct LoopWork {
  // When the next timer is due (none: no timer runs).
  std::function<std::optional<Clock::time_point>()> nextDue;
  // Whether the queue has something to hand out (a pending quit does not count: it belongs to
  // the loop that posted it).
  std::function<bool()> pending;
  // Handles what is queued now; called only inside a nested loop that is not the queue's own
  // (a drag, a dialog of a library), so that the queue keeps flowing there. Must not throw.
  std::function<void()> dispatchForeign;
};

class Waiter {
public:
  // Descriptors and a deadline that a wait also ends for, for as long as the object lives (one
  // set for a whole wait: changing what the toolkit polls wakes its loop).
  class Watch {
  public:
    virtual ~Watch() = default;
  };

  virtual ~Waiter() = default;
  // Main thread. fds are polled for reading; the deadline (if any) ends the waits once it has
  // passed.
  virtual std::unique_ptr<Watch> WatchFor(const std::vector<int>& fds,
                                          std::optional<Clock::time_point> deadline) = 0;
  // Main thread. One round of the toolkit's loop on the queue's behalf: returns once something
  // happened (Wake was called, a watched descriptor became readable, a watched deadline or the
  // next timer passed, or the toolkit handled an event of its own). mayBlock false: only handles
  // what is ready now.
  virtual void Wait(bool mayBlock) = 0;
  // Any thread: ends a Wait that blocks now, or makes the next one return at once.
  virtual void Wake() = 0;
  // Main thread: whether the code running now was called from a nested loop of the toolkit
  // rather than from a Wait of the queue.
  virtual bool InForeignLoop() const = 0;
};

// The waiting object over GLib's default main context: a source for the queue there, which
// wakes Wait and, inside foreign nested loops, dispatches the queue itself.
std::unique_ptr<Waiter> MakeGlibWaiter(LoopWork work);

} // namespace ui::detail
