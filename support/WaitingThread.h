// The base of the update engine's worker threads: a thread object created suspended that owns
// a manual-reset completion event, and the wait that the main thread spends on that event while
// it keeps dispatching its window messages.
#pragma once

#include "platform/ui/Events.h"
#include "platform/vcl/Threads.h"

class TWaitingThread : public vcl::TThread {
public:
  // The thread is created suspended, the completion event clear; the object is freed by its
  // owner, never by its thread. Raises vcl::EOSError when the event cannot be created.
  TWaitingThread();
  // Ends the thread first, so that a late set of the event never meets a closed handle.
  ~TWaitingThread() override;

  // Main thread only, after the thread has been started. Returns once FDoneEvent is set (or the
  // wait itself fails); until then it sleeps in the kernel and dispatches whatever reaches the
  // main thread's queue, queued Synchronize calls included. A set event wins over pending input.
  void WaitProcessingMessages();

protected:
  // Unnamed, manual reset, never reset once set.
  ui::HANDLE FDoneEvent;
};
