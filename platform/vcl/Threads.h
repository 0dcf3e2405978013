// The class library's threads and their helpers: TThread (created suspended, started by
// Resume, ended by Terminate and WaitFor, optionally freeing itself, and Synchronize to run a
// call in the main thread), the event object TEvent and the lock TCriticalSection.
#pragma once

#include "platform/ui/Events.h"
#include "platform/vcl/SysUtils.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace vcl {

// The thread that initialised the program: the one whose queue the window system serves.
bool IsMainThread() noexcept;

// Runs every call that worker threads have queued with Synchronize; called in the main thread
// by its message dispatching. Returns whether anything ran.
bool CheckSynchronize();

class TThread : public TObject {
public:
  // A thread object is always created suspended: its thread starts with Resume, once the
  // derived object is complete, so Execute never runs on a half-built object.
  TThread();
  // Ends the thread as EndThread does.
  ~TThread() override;
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  // Starts the thread; later calls do nothing.
  void Resume();
  // Asks Execute to stop; Execute reads the request through Terminated().
  void Terminate() noexcept { FTerminated = true; }
  // Blocks until the thread has ended and returns its ReturnValue. Called in the main thread it
  // keeps running the calls that the thread queues with Synchronize, so a thread that
  // synchronises on its way out cannot deadlock with the main thread waiting for it.
  int WaitFor();

  bool Terminated() const noexcept { return FTerminated; }
  bool Finished() const noexcept { return FFinished; }
  bool Suspended() const noexcept { return !FStarted; }
  // When set, the thread frees its object once Execute has returned; nobody else may free or
  // wait for such an object after Resume.
  bool FreeOnTerminate() const noexcept { return FFreeOnTerminate; }
  void SetFreeOnTerminate(bool Value) noexcept { FFreeOnTerminate = Value; }
  int ReturnValue() const noexcept { return FReturnValue; }
  // What Execute raised, if anything.
  std::exception_ptr FatalException() const { return FFatalException; }

  // Runs Method in the main thread and waits until it has run; a failure it raises is raised
  // again here. Called in the main thread itself, it runs Method directly.
  static void Synchronize(const std::function<void()>& Method);

protected:
  virtual void Execute() = 0;
  // Runs in the thread after Execute.
  virtual void DoTerminate() {}
  void SetReturnValue(int Value) noexcept { FReturnValue = Value; }

  // Ends the thread: asks it to terminate and waits until it has ended. A thread that was
  // never started just never runs. Every class whose Execute reads its own fields calls this
  // first thing in its destructor, before those fields go; later calls do nothing.
  void EndThread();

private:
  static void ThreadProc(TThread* Thread);

  std::thread FThread;
  std::mutex FStartGate;
  ui::HANDLE FFinishedEvent; // set as the thread's last step
  bool FStarted = false;
  std::atomic<bool> FTerminated{false};
  std::atomic<bool> FFinished{false};
  bool FFreeOnTerminate = false;
  int FReturnValue = 0;
  std::exception_ptr FFatalException;
};

enum TWaitResult { wrSignaled, wrTimeout, wrAbandoned, wrError };

// An unnamed event object of the window system, usable in its waits through Handle().
class TEvent : public TObject {
public:
  TEvent(bool ManualReset, bool InitialState);
  // A manual-reset event, not signalled.
  TEvent() : TEvent(true, false) {}
  ~TEvent() override;
  TEvent(const TEvent&) = delete;
  TEvent& operator=(const TEvent&) = delete;

  void SetEvent();
  void ResetEvent();
  // Timeout in milliseconds, ui::INFINITE for none.
  TWaitResult WaitFor(uint32_t Timeout);
  ui::HANDLE Handle() const noexcept { return FHandle; }

private:
  ui::HANDLE FHandle;
};

// A lock that the thread holding it may take again.
class TCriticalSection : public TObject {
public:
  void Acquire() { FMutex.lock(); }
  void Release() { FMutex.unlock(); }
  void Enter() { Acquire(); }
  void Leave() { Release(); }
  bool TryEnter() { return FMutex.try_lock(); }

private:
  std::recursive_mutex FMutex;
};

} // namespace vcl
