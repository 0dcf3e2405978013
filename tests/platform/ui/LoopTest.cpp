// The queue's waiting object over GLib: what ends a wait, and the nesting rule that decides
// whether the queue's source only wakes the queue's own wait or hands the queue's work out
// itself (inside a loop that someone else runs).
#include "platform/ui/Loop.h"

#include "ForeignLoop.h"

#include <gtest/gtest.h>

#include <glib.h>

#include <atomic>
#include <chrono>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;
using ui::detail::Clock;
using ui::detail::LoopWork;
using ui::detail::MakeGlibWaiter;
using ui::detail::Waiter;
using uitest::RunForeignLoop;

namespace {

// Runs fn from the main context the next time it is iterated.
void OnIdle(std::function<void()> fn) {
  auto* f = new std::function<void()>(std::move(fn));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      f, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

struct Wakes {
  const char* what;
  // Arranges for the wait to end about 50 ms from now; fd is a descriptor it may use.
  std::function<void(Waiter&, int fd, std::unique_ptr<Waiter::Watch>& watch,
                     std::optional<Clock::time_point>& due, std::thread& helper)>
      arrange;
};

TEST(GlibWaiter, ABlockingWaitEndsForEachOfItsCauses) {
  const Wakes cases[] = {
      {"wake from another thread",
       [](Waiter& w, int, auto&, auto&, std::thread& helper) {
         helper = std::thread([&w] {
           std::this_thread::sleep_for(50ms);
           w.Wake();
         });
       }},
      {"watched descriptor",
       [](Waiter& w, int fd, auto& watch, auto&, std::thread& helper) {
         watch = w.WatchFor({fd}, std::nullopt);
         helper = std::thread([fd] {
           std::this_thread::sleep_for(50ms);
           uint64_t one = 1;
           [[maybe_unused]] auto n = write(fd, &one, sizeof one);
         });
       }},
      {"watched deadline", [](Waiter& w, int, auto& watch, auto&,
                              std::thread&) { watch = w.WatchFor({}, Clock::now() + 50ms); }},
      {"next timer",
       [](Waiter&, int, auto&, auto& due, std::thread&) { due = Clock::now() + 50ms; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<Clock::time_point> due;
    auto waiter = MakeGlibWaiter(LoopWork{[&] { return due; }, [] { return false; }, [] {}});
    const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    std::unique_ptr<Waiter::Watch> watch;
    std::thread helper;
    const auto start = Clock::now();
    c.arrange(*waiter, fd, watch, due, helper);
    // A wait that may not block returns at once (and takes the context's own wake-up for a new
    // watch).
    waiter->Wait(false);
    // Whatever else is wrong, the wait ends here.
    guint guard = g_timeout_add(
        2000, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr);
    waiter->Wait(true);
    const auto took = Clock::now() - start;
    g_source_remove(guard);
    if (helper.joinable()) helper.join();
    EXPECT_GE(took, 40ms);
    EXPECT_LT(took, 1500ms);
    watch.reset();
    waiter.reset();
    close(fd);
    // Let the context forget the sources gone with the waiter.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  }
}

TEST(GlibWaiter, AWaitThatWasWokenBeforeReturnsAtOnceAndAWatchedFdDoesNotSpin) {
  auto waiter = MakeGlibWaiter(LoopWork{[] { return std::nullopt; }, [] { return false; }, [] {}});
  waiter->Wake(); // before anyone waits: the next wait must not miss it
  const auto start = Clock::now();
  waiter->Wait(true);
  EXPECT_LT(Clock::now() - start, 500ms);

  // A wait on a silent descriptor blocks (until the guard), it does not return again and again.
  const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  auto watch = waiter->WatchFor({fd}, std::nullopt);
  int rounds = 0;
  const auto until = Clock::now() + 200ms;
  auto timer = waiter->WatchFor({}, until);
  while (Clock::now() < until) {
    waiter->Wait(true);
    ++rounds;
  }
  EXPECT_LE(rounds, 3);
  watch.reset();
  timer.reset();
  close(fd);
}

TEST(GlibWaiter, OnlyAForeignLoopHandsOutTheQueuesWork) {
  // The queue always has work here: whoever iterates the context may hand it out, but the
  // queue's own wait must leave that to the queue (which takes its messages itself, in order).
  int handedOut = 0;
  int depthNow = 0, deepest = 0;
  bool work = true;
  std::unique_ptr<Waiter> waiter;
  std::vector<bool> foreignSeen; // InForeignLoop() at each hand-out
  GMainLoop* foreignLoop = nullptr;
  waiter = MakeGlibWaiter(LoopWork{[] { return std::nullopt; }, [&] { return work; },
                                   [&] {
                                     ++handedOut;
                                     deepest = std::max(deepest, ++depthNow);
                                     foreignSeen.push_back(waiter->InForeignLoop());
                                     // The queue's own pumped wait inside a hand-out: the
                                     // source must not hand out again from there.
                                     waiter->Wake();
                                     waiter->Wait(false);
                                     --depthNow;
                                     if (foreignLoop) g_main_loop_quit(foreignLoop);
                                   }});

  // Outside any loop, and in the queue's own waits, nothing is handed out.
  EXPECT_FALSE(waiter->InForeignLoop());
  waiter->Wake();
  waiter->Wait(false);
  waiter->Wait(false);
  EXPECT_EQ(handedOut, 0);

  // A callback that the queue's own wait dispatches is not in a foreign loop...
  bool foreignInOwnWait = true;
  OnIdle([&] { foreignInOwnWait = waiter->InForeignLoop(); });
  waiter->Wait(true);
  EXPECT_FALSE(foreignInOwnWait);

  // ...but a loop that such a callback starts is, and there the work is handed out, once per
  // round and never from the queue's own wait nested inside the hand-out.
  bool foreignInNested = false;
  bool nestedRan = false;
  work = false; // from the first moment inside the foreign loop on
  OnIdle([&] {
    RunForeignLoop([&](GMainLoop* loop) {
      foreignInNested = waiter->InForeignLoop();
      // Work that nobody announced with a wake-up: the foreign loop must see it before it
      // blocks (the hand-out ends that loop).
      work = true;
      foreignLoop = loop;
      nestedRan = true;
    });
    foreignLoop = nullptr;
  });
  const auto start = Clock::now();
  waiter->Wait(true);
  EXPECT_LT(Clock::now() - start, 1500ms) << "the foreign loop blocked with work pending";
  ASSERT_TRUE(nestedRan);
  EXPECT_TRUE(foreignInNested);
  EXPECT_GE(handedOut, 1);
  EXPECT_EQ(deepest, 1) << "the queue's own wait inside a hand-out handed out again";
  for (bool f : foreignSeen)
    EXPECT_TRUE(f);

  // Back in the queue's own wait, the hand-outs stop.
  const int before = handedOut;
  waiter->Wake();
  waiter->Wait(false);
  EXPECT_EQ(handedOut, before);
}

TEST(GlibWaiter, AForeignLoopAtTheTopHandsOutTooAndTheNextTimerIsHonouredThere) {
  // A program whose outermost loop is a library's (the queue never waited yet): a timer that
  // falls due inside it is handed out without anything else waking the context.
  std::optional<Clock::time_point> due = Clock::now() + 40ms;
  bool work = false;
  int handedOut = 0;
  auto waiter = MakeGlibWaiter(LoopWork{[&] { return due; }, [&] { return work; },
                                        [&] {
                                          ++handedOut;
                                          due.reset();
                                          work = false;
                                        }});
  // Marks the timer as work once it is due, as the queue's own test does; the loop ends once it
  // was handed out.
  RunForeignLoop({}, [&] {
    if (due && *due <= Clock::now()) work = true;
    return handedOut > 0;
  });
  EXPECT_EQ(handedOut, 1);
}

} // namespace
