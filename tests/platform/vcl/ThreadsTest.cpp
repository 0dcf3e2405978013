// TThread's life (suspended creation, Resume, Terminate, WaitFor, FreeOnTerminate, ending in
// the destructor), Synchronize, TEvent and TCriticalSection, with real threads.
#include "platform/vcl/Threads.h"

#include "platform/ui/Queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

using namespace vcl;
using namespace std::chrono_literals;

namespace {

// Runs a job given as a function; the job sees its thread object.
class JobThread : public TThread {
public:
  explicit JobThread(std::function<void(JobThread&)> job) : FJob(std::move(job)) {}
  ~JobThread() override { EndThread(); }
  using TThread::SetReturnValue;
  using TThread::Terminated;

protected:
  void Execute() override { FJob(*this); }

private:
  std::function<void(JobThread&)> FJob;
};

} // namespace

TEST(VclThreadsTest, RunsOnlyOnceResumedAndNeverWhenFreedUnstarted) {
  std::atomic<int> runs{0};
  {
    JobThread never([&](JobThread&) { ++runs; });
    EXPECT_TRUE(never.Suspended());
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(runs, 0);

  JobThread t([&](JobThread& self) {
    ++runs;
    self.SetReturnValue(42);
  });
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(runs, 0);
  t.Resume();
  t.Resume(); // a second start does nothing
  EXPECT_EQ(t.WaitFor(), 42);
  EXPECT_TRUE(t.Finished());
  EXPECT_EQ(runs, 1);
}

TEST(VclThreadsTest, FreeingARunningThreadTerminatesItAndWaits) {
  std::atomic<bool> leftLoop{false};
  auto t = std::make_unique<JobThread>([&](JobThread& self) {
    while (!self.Terminated())
      std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(50ms); // still busy when the destructor would otherwise go on
    leftLoop = true;
  });
  t->Resume();
  std::this_thread::sleep_for(10ms);
  t.reset();
  EXPECT_TRUE(leftLoop);
}

TEST(VclThreadsTest, FreeOnTerminateFreesTheObjectInItsThread) {
  struct SelfFreeing : JobThread {
    std::promise<std::thread::id>* Freed;
    SelfFreeing(std::promise<std::thread::id>* freed)
        : JobThread([](JobThread&) {}), Freed(freed) {}
    ~SelfFreeing() override { Freed->set_value(std::this_thread::get_id()); }
  };
  std::promise<std::thread::id> freed;
  auto* t = new SelfFreeing(&freed);
  t->SetFreeOnTerminate(true);
  t->Resume();
  auto f = freed.get_future();
  ASSERT_EQ(f.wait_for(5s), std::future_status::ready);
  EXPECT_NE(f.get(), std::this_thread::get_id());
}

TEST(VclThreadsTest, SynchronizeRunsInTheMainThreadWhileItWaitsForTheThread) {
  ASSERT_TRUE(IsMainThread());
  std::thread::id ranIn;
  std::string failureSeen;
  JobThread t([&](JobThread&) {
    TThread::Synchronize([&] { ranIn = std::this_thread::get_id(); });
    try {
      TThread::Synchronize([] { throw Exception("raised in the main thread"); });
    } catch (const Exception& e) {
      failureSeen = e.Message();
    }
  });
  t.Resume();
  t.WaitFor();
  EXPECT_EQ(ranIn, std::this_thread::get_id());
  EXPECT_EQ(failureSeen, "raised in the main thread");

  // Called in the main thread itself, the method runs at once.
  bool ran = false;
  TThread::Synchronize([&] { ran = true; });
  EXPECT_TRUE(ran);
}

TEST(VclThreadsTest, EventsResetAsCreatedAndTimeOut) {
  TEvent manual(true, false);
  EXPECT_EQ(manual.WaitFor(0), wrTimeout);
  manual.SetEvent();
  EXPECT_EQ(manual.WaitFor(0), wrSignaled);
  EXPECT_EQ(manual.WaitFor(0), wrSignaled); // stays set
  manual.ResetEvent();
  EXPECT_EQ(manual.WaitFor(10), wrTimeout);

  TEvent automatic(false, true);
  EXPECT_EQ(automatic.WaitFor(0), wrSignaled);
  EXPECT_EQ(automatic.WaitFor(0), wrTimeout); // the wait took the signal

  // Set from another thread, a waiting thread wakes; the handle serves the window system's waits.
  TEvent later;
  std::thread setter([&] {
    std::this_thread::sleep_for(20ms);
    later.SetEvent();
  });
  EXPECT_EQ(later.WaitFor(ui::INFINITE), wrSignaled);
  setter.join();
  EXPECT_EQ(ui::WaitForSingleObject(later.Handle(), 0), ui::WAIT_OBJECT_0);
}

TEST(VclThreadsTest, CriticalSectionExcludesOthersAndLetsItsHolderIn) {
  TCriticalSection cs;
  cs.Enter();
  cs.Acquire(); // the holder may take it again
  std::atomic<bool> otherGotIt{false};
  std::thread other([&] { otherGotIt = cs.TryEnter(); });
  other.join();
  EXPECT_FALSE(otherGotIt);
  cs.Release();
  cs.Leave();

  long counter = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&] {
      for (int k = 0; k < 20000; ++k) {
        cs.Enter();
        counter = counter + 1;
        cs.Leave();
      }
    });
  for (auto& t : threads)
    t.join();
  EXPECT_EQ(counter, 80000);
}
