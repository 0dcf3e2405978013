#include "support/WaitingThread.h"

#include "platform/ui/Queue.h"

TWaitingThread::TWaitingThread() : FDoneEvent(ui::CreateEvent(true, false)) {
  // Without the event the wait would return at once and its caller would read results of a job
  // that has not run: refuse to make such a worker.
  if (!FDoneEvent) throw vcl::EOSError("Cannot create the completion event of a worker thread");
  SetFreeOnTerminate(false);
}

TWaitingThread::~TWaitingThread() {
  EndThread();
  ui::CloseHandle(FDoneEvent);
}

void TWaitingThread::WaitProcessingMessages() {
  bool quitSeen = false;
  for (;;) {
    const ui::DWORD result =
        ui::MsgWaitForMultipleObjects(1, &FDoneEvent, ui::FALSE, ui::INFINITE, ui::QS_ALLINPUT);
    if (result != ui::WAIT_OBJECT_0 + 1) break; // the event, or a failed wait
    if (ui::ProcessPendingMessages()) quitSeen = true;
  }
  // A quit request taken from the queue here does not end the wait, but it must still end the
  // message loop afterwards: put it back now that nothing here would take it again.
  if (quitSeen) ui::PostQuitMessage(0);
}
