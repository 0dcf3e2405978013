#include "platform/vcl/Threads.h"

#include "platform/ui/Queue.h"

#include <condition_variable>
#include <deque>

namespace vcl {

namespace {

// One Synchronize call waiting for the main thread.
struct SyncRequest {
  const std::function<void()>* Method;
  std::exception_ptr Error;
  bool Done = false;
};

// The queue of Synchronize calls, and the condition on which their callers wait to be served.
std::mutex gSyncMutex;
std::condition_variable gSyncChanged;
std::deque<SyncRequest*> gSyncList;

} // namespace

bool IsMainThread() noexcept {
  return ui::IsMainThread();
}

bool CheckSynchronize() {
  if (!IsMainThread()) return false;
  bool ran = false;
  for (;;) {
    SyncRequest* request;
    {
      std::lock_guard lock(gSyncMutex);
      if (gSyncList.empty()) break;
      request = gSyncList.front();
      gSyncList.pop_front();
    }
    try {
      (*request->Method)();
    } catch (...) {
      request->Error = std::current_exception();
    }
    ran = true;
    {
      std::lock_guard lock(gSyncMutex);
      request->Done = true;
    }
    gSyncChanged.notify_all();
  }
  return ran;
}

void TThread::Synchronize(const std::function<void()>& Method) {
  if (IsMainThread()) {
    Method();
    return;
  }
  SyncRequest request{&Method, nullptr};
  {
    std::lock_guard lock(gSyncMutex);
    gSyncList.push_back(&request);
  }
  // Wake the main thread wherever it waits (its loop, a pumped wait, WaitFor, a message box)
  // with a call that drains the queue.
  ui::QueueMainThreadCall([] { CheckSynchronize(); });
  std::unique_lock lock(gSyncMutex);
  gSyncChanged.wait(lock, [&] { return request.Done; });
  lock.unlock();
  if (request.Error) std::rethrow_exception(request.Error);
}

TThread::TThread() : FFinishedEvent(ui::CreateEvent(true, false)) {
  if (!FFinishedEvent) throw EOSError("Cannot create a thread: no event object is left");
}

TThread::~TThread() {
  EndThread();
  ui::CloseHandle(FFinishedEvent);
}

void TThread::Resume() {
  if (FStarted) return;
  FStarted = true;
  // The thread must not touch FThread (a self-freeing one detaches it) before it is stored.
  std::lock_guard gate(FStartGate);
  FThread = std::thread(&TThread::ThreadProc, this);
}

void TThread::ThreadProc(TThread* Thread) {
  { std::lock_guard gate(Thread->FStartGate); }
  if (!Thread->FTerminated) {
    try {
      Thread->Execute();
    } catch (...) {
      Thread->FFatalException = std::current_exception();
    }
  }
  const bool freeThread = Thread->FFreeOnTerminate;
  Thread->DoTerminate();
  if (freeThread) {
    // Nobody waits for a thread that frees itself: leave the object behind first.
    Thread->FThread.detach();
    Thread->FFinished = true;
    delete Thread;
    return;
  }
  Thread->FFinished = true;
  ui::SetEvent(Thread->FFinishedEvent);
}

int TThread::WaitFor() {
  if (!FStarted || !FThread.joinable()) return FReturnValue;
  if (IsMainThread()) {
    // Messages that the thread sends to a window are served too, or a thread reporting
    // progress on its way out would wait for the main thread that waits for it.
    for (;;) {
      CheckSynchronize();
      const ui::DWORD r = ui::MsgWaitForMultipleObjects(1, &FFinishedEvent, ui::FALSE, ui::INFINITE,
                                                        ui::QS_SENDMESSAGE);
      if (r != ui::WAIT_OBJECT_0 + 1) break;
      ui::MSG msg;
      ui::PeekMessage(&msg, nullptr, 0, 0, ui::PM_NOREMOVE);
    }
  }
  FThread.join();
  return FReturnValue;
}

void TThread::EndThread() {
  if (!FStarted || !FThread.joinable()) return;
  if (FThread.get_id() == std::this_thread::get_id()) return; // freeing itself: already detached
  Terminate();
  WaitFor();
}

// --- TEvent

TEvent::TEvent(bool ManualReset, bool InitialState)
    : FHandle(ui::CreateEvent(ManualReset, InitialState)) {}

TEvent::~TEvent() {
  if (FHandle) ui::CloseHandle(FHandle);
}

void TEvent::SetEvent() {
  ui::SetEvent(FHandle);
}

void TEvent::ResetEvent() {
  ui::ResetEvent(FHandle);
}

TWaitResult TEvent::WaitFor(uint32_t Timeout) {
  switch (ui::WaitForSingleObject(FHandle, Timeout)) {
  case ui::WAIT_OBJECT_0:
    return wrSignaled;
  case ui::WAIT_TIMEOUT:
    return wrTimeout;
  case ui::WAIT_ABANDONED:
    return wrAbandoned;
  default:
    return wrError;
  }
}

} // namespace vcl
