// The workers' progress callback: positions scaled to the file bar's pixels, the first and last
// report of a job sent (in place when the call returns), the others posted only on a change,
// and no flood of messages however often a worker reports.
#include <atomic>
#include <cstdint>
#include <limits>
#include <thread>

// Last: it brings the X headers.
#include "tests/launcher/mainwin/MainTestKit.h"

using namespace mainwintest;

namespace {

class ProgressTest : public MainWindowTest {
protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    CreateWindow();
    // Counts the progress messages that pass the message filter: the posted ones.
    auto* counter = new vcl::TApplicationEvents(Form);
    counter->OnMessage = [this](ui::MSG& m, bool&) { Posted += m.message == ProgressMessage; };
    // Counts those that reach the window: the posted ones after the filter, and the sent ones.
    vcl::TWndMethod windowProc = Form->WindowProc;
    Form->WindowProc = [this, windowProc](vcl::TMessage& m) {
      Delivered += m.Msg == ProgressMessage;
      windowProc(m);
    };
  }

  void SetBar(int position) {
    Form->FProgressLock->Enter();
    Form->ProgressBar->SetPosition(position);
    Form->FProgressLock->Leave();
  }
  int Bar() {
    Form->FProgressLock->Enter();
    const int p = Form->ProgressBar->Position();
    Form->FProgressLock->Leave();
    return p;
  }

  // Runs reports in a worker thread while the main thread handles messages, as in a run.
  // Answers the bar's position as the worker saw it right after its last call returned.
  int Report(const std::function<void(TFormMain&)>& reports) {
    std::atomic<bool> done{false};
    std::atomic<int> seen{-1};
    std::thread worker([&] {
      reports(*Form);
      seen = Bar();
      done = true;
    });
    PumpUntil([&] { return done.load(); }, 10000);
    worker.join();
    PumpFor(100);
    return seen;
  }

  int Sent() const { return Delivered - Posted; }

  int Posted = 0;
  std::atomic<int> Delivered{0};
};

struct ReportCase {
  const char* what;
  int before;
  int64_t current, total;
  int position; // the bar's position in the end
  int sent;     // messages sent: the bar has the position when the call returns
  int posted;   // messages posted
};

} // namespace

TEST_F(ProgressTest, PositionsAreScaledRoundedAndDeliveredAsTheRulesSay) {
  const ReportCase cases[] = {
      {"nothing known yet, first report", 100, 0, 0, 0, 1, 0},
      {"nothing known yet, bar elsewhere", 100, 5, 0, 0, 0, 1},
      {"nothing known yet, bar at 0", 0, 5, 0, 0, 0, 0},
      {"first report of a job, bar already at 0", 0, 0, 654, 0, 1, 0},
      {"half: 163.5 rounds to even 164", 0, 327, 654, 164, 0, 1},
      {"162.5 rounds to even 162", 0, 325, 654, 162, 0, 1},
      {"unchanged position posts nothing", 164, 327, 654, 164, 0, 0},
      {"last report, unchanged, still sent", 327, 654, 654, 327, 1, 0},
      {"last report", 10, 654, 654, 327, 1, 0},
      {"beyond the total fills the bar and no more", 0, 1000, 654, 327, 0, 1},
      {"far beyond", 0, std::numeric_limits<int64_t>::max(), 3, 327, 0, 1},
      {"negative total is no total", 50, 7, -5, 0, 0, 1},
  };
  for (const ReportCase& c : cases) {
    SCOPED_TRACE(c.what);
    SetBar(c.before);
    Posted = 0;
    Delivered = 0;
    bool result = false;
    const int seen =
        Report([&](TFormMain& f) { result = f.WorkerProgress("file", c.current, c.total); });
    EXPECT_TRUE(result);
    EXPECT_EQ(Bar(), c.position);
    if (c.sent) {
      EXPECT_EQ(seen, c.position);
    }
    EXPECT_EQ(Sent(), c.sent);
    EXPECT_EQ(Posted, c.posted);
  }
}

TEST_F(ProgressTest, AJobOfManyReportsPostsAboutOncePerPixel) {
  constexpr int64_t total = 2'000'000;
  const int seen = Report([&](TFormMain& f) {
    for (int64_t current = 0; current <= total; current += 7)
      f.WorkerProgress("file", current, total);
    f.WorkerProgress("file", total, total);
  });
  EXPECT_EQ(seen, 327);
  EXPECT_EQ(Bar(), 327);
  // A pixel changes 327 times in the job. A worker far faster than the window posts a position
  // again only when it read the bar just before that position arrived: now and then, never
  // the hundreds of thousands of times that it reports.
  EXPECT_GE(Posted, 1);
  EXPECT_LE(Posted, 400);
  EXPECT_EQ(Sent(), 2); // the first report and the last
}

TEST_F(ProgressTest, PositionsStillQueuedNeverMoveTheBarBackBehindTheLastReport) {
  // The window is busy elsewhere while the worker posts; then the job's last report is sent.
  std::atomic<bool> posted{false};
  std::thread worker([&] {
    for (int64_t current = 2; current < 600; current += 2)
      Form->WorkerProgress("file", current, 654);
    posted = true;
    Form->WorkerProgress("file", 654, 654);
  });
  while (!posted)
    std::this_thread::yield();
  PumpUntil([&] { return Bar() == 327; });
  worker.join();
  PumpFor(200);
  EXPECT_EQ(Bar(), 327);
  // The next job starts at 0 and stays there.
  SetBar(0);
  Report([&](TFormMain& f) { f.WorkerProgress("next", 0, 100); });
  EXPECT_EQ(Bar(), 0);
}
