// The pumped wait of the worker base, with real threads and the main thread's real queue (no
// display needed): what it dispatches, when it returns, and how freeing waits for the thread.
#include "support/WaitingThread.h"

#include "platform/ui/Queue.h"
#include "platform/ui/Window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

constexpr ui::UINT kCancelClick = ui::WM_USER + 7;
constexpr ui::UINT kProgress = ui::WM_USER + 1;

// A worker whose job is a function; it sets the completion event when the job returns, as the
// engine's workers do.
class JobThread : public TWaitingThread {
public:
  explicit JobThread(std::function<void(JobThread&)> job) : FJob(std::move(job)) { Resume(); }
  ~JobThread() override { EndThread(); }
  void SetDone() { ui::SetEvent(FDoneEvent); }
  bool IsDone() { return ui::WaitForSingleObject(FDoneEvent, 0) == ui::WAIT_OBJECT_0; }

protected:
  void Execute() override {
    FJob(*this);
    SetDone();
  }

private:
  std::function<void(JobThread&)> FJob;
};

// A window that records, in the main thread, which messages reached its procedure.
struct Recorder {
  static inline std::mutex Mutex;
  static inline std::vector<ui::UINT> Seen;
  static inline std::function<void(ui::UINT)> OnMessage;
  static ui::LRESULT Proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM w, ui::LPARAM l) {
    if (msg >= ui::WM_USER) {
      EXPECT_TRUE(ui::IsMainThread());
      {
        std::lock_guard lock(Mutex);
        Seen.push_back(msg);
      }
      if (OnMessage) OnMessage(msg);
      return 1;
    }
    return ui::DefWindowProc(hwnd, msg, w, l);
  }
  static std::vector<ui::UINT> Messages() {
    std::lock_guard lock(Mutex);
    return Seen;
  }
};

class WaitingThreadTest : public ::testing::Test {
protected:
  void SetUp() override {
    Recorder::Seen.clear();
    Recorder::OnMessage = nullptr;
    ui::WNDCLASS wc;
    wc.lpfnWndProc = &Recorder::Proc;
    wc.lpszClassName = "WaitingThreadTestWindow";
    ui::RegisterClass(wc);
    FWindow = ui::CreateWindowEx(0, wc.lpszClassName, "", 0, 0, 0, 10, 10, nullptr, 0, nullptr);
    ASSERT_NE(FWindow, nullptr);
  }
  void TearDown() override {
    Recorder::OnMessage = nullptr;
    ui::DestroyWindow(FWindow);
    ui::MSG msg;
    while (ui::PeekMessage(&msg, nullptr, 0, 0, ui::PM_REMOVE)) {
    }
  }
  ui::HWND FWindow = nullptr;
};

double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

} // namespace

TEST_F(WaitingThreadTest, ReturnsAtOnceWhenTheJobIsAlreadyOverAndDispatchesNothing) {
  JobThread worker([](JobThread&) {});
  while (!worker.IsDone())
    std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(ui::PostMessage(FWindow, kCancelClick, 0, 0));
  worker.WaitProcessingMessages(); // the set event wins over the pending message
  EXPECT_TRUE(Recorder::Messages().empty());
  ui::MSG msg;
  ASSERT_TRUE(ui::PeekMessage(&msg, FWindow, 0, 0, ui::PM_REMOVE));
  EXPECT_EQ(msg.message, kCancelClick);
}

TEST_F(WaitingThreadTest, ACancelClickPostedDuringTheWaitIsHandledInsideIt) {
  vcl::TEvent cancel;
  Recorder::OnMessage = [&](ui::UINT msg) {
    if (msg == kCancelClick) cancel.SetEvent();
  };
  std::atomic<bool> sawCancel{false};
  const ui::HWND window = FWindow;
  JobThread worker([&](JobThread&) {
    // The click arrives while the main thread is already waiting.
    std::this_thread::sleep_for(30ms);
    ui::PostMessage(window, kCancelClick, 0, 0);
    // A real worker polls between chunks; this one just waits for the cancel.
    sawCancel = cancel.WaitFor(10000) == vcl::wrSignaled;
  });
  worker.WaitProcessingMessages();
  EXPECT_TRUE(worker.IsDone());
  EXPECT_TRUE(sawCancel);
  EXPECT_EQ(Recorder::Messages(), std::vector<ui::UINT>{kCancelClick});
}

TEST_F(WaitingThreadTest, SynchronizedCallsAndSentMessagesRunInsideTheWait) {
  std::thread::id syncRanIn;
  ui::LRESULT sendAnswer = 0;
  const ui::HWND window = FWindow;
  JobThread worker([&](JobThread&) {
    vcl::TThread::Synchronize([&] { syncRanIn = std::this_thread::get_id(); });
    sendAnswer = ui::SendMessage(window, kProgress, 5, 0);
  });
  worker.WaitProcessingMessages();
  EXPECT_EQ(syncRanIn, std::this_thread::get_id());
  EXPECT_EQ(sendAnswer, 1);
  EXPECT_EQ(Recorder::Messages(), std::vector<ui::UINT>{kProgress});
}

// As when a download is aborted: a synchronized step sets the event early, the wait returns,
// and the worker still finishes (synchronising and sending once more) while it is being freed.
TEST_F(WaitingThreadTest, FreeingAWorkerReleasedEarlyWaitsForItsThread) {
  std::atomic<bool> finished{false};
  std::atomic<bool> secondSyncRan{false};
  const ui::HWND window = FWindow;
  auto worker = std::make_unique<JobThread>([&](JobThread& self) {
    vcl::TThread::Synchronize([&] { self.SetDone(); });
    std::this_thread::sleep_for(100ms);
    vcl::TThread::Synchronize([&] { secondSyncRan = true; });
    ui::SendMessage(window, kProgress, 0, 0);
    finished = true;
  });
  worker->WaitProcessingMessages();
  EXPECT_FALSE(finished);
  worker.reset();
  EXPECT_TRUE(finished);
  EXPECT_TRUE(secondSyncRan);
  EXPECT_EQ(Recorder::Messages(), std::vector<ui::UINT>{kProgress});
}

TEST_F(WaitingThreadTest, AQuitRequestDoesNotEndTheWaitButIsKept) {
  JobThread worker([](JobThread&) { std::this_thread::sleep_for(100ms); });
  ui::PostQuitMessage(3);
  worker.WaitProcessingMessages();
  EXPECT_TRUE(worker.IsDone());
  ui::MSG msg;
  ASSERT_TRUE(ui::PeekMessage(&msg, nullptr, 0, 0, ui::PM_REMOVE)); // the loop still sees it
  EXPECT_EQ(msg.message, ui::WM_QUIT);
}

TEST_F(WaitingThreadTest, SleepsWhileTheWorkerIsBusy) {
  JobThread worker([](JobThread&) { std::this_thread::sleep_for(300ms); });
  const double cpuBefore = ThreadCpuSeconds();
  worker.WaitProcessingMessages();
  // A polling wait would burn most of the 300 ms; a blocking one next to nothing.
  EXPECT_LT(ThreadCpuSeconds() - cpuBefore, 0.05);
}
