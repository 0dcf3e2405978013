// The update engine's workers: TCommonThread, the base that runs one job on its own thread and
// turns a failure into a flag; the progress callback type; the checksum worker TChecksumThread;
// and StreamRangeCrc, which continues a CRC-32 over part of a stream.
//
// How to build a worker on TCommonThread:
// - The constructor stores every field of the job (cancel event and callback included) and
//   calls Start() as its very last step; from then on the main thread writes nothing in it.
// - DoWork() is the job. It runs in the worker's thread; anything it raises sets FFailed.
//   Execute sets FDoneEvent once DoWork has returned, whatever happened.
// - The destructor calls EndThread() first, so the thread has ended before the derived
//   fields it reads are destroyed. FDoneEvent may be set early (and more than once) by a step
//   that releases the waiting caller before the job is over.
// - Cancellation is a borrowed vcl::TEvent, tested with a zero-time wait, never set, reset or
//   freed by the worker.
#pragma once

#include "platform/vcl/Streams.h"
#include "platform/vcl/Threads.h"
#include "support/WaitingThread.h"

#include <cstdint>
#include <functional>
#include <string>

// (item name, bytes done, bytes expected or 0 when not known yet); called in the worker's
// thread. No worker acts on the result.
using TWorkerProgressEvent =
    std::function<bool(const std::string& Name, int64_t Current, int64_t Total)>;

class TCommonThread : public TWaitingThread {
public:
  // Result: the job ended with a failure. Read it once FDoneEvent is set.
  bool FFailed = false;

protected:
  // Created suspended with the completion event clear; the derived constructor calls Start().
  TCommonThread() = default;
  ~TCommonThread() override;

  // Starts the thread: the last step of every derived constructor.
  void Start() { Resume(); }
  // The job itself.
  virtual void DoWork() = 0;

  // True when CancelEvent is held and signalled now; a failed wait counts as not signalled.
  static bool IsEventSet(vcl::TEvent* CancelEvent);

private:
  void Execute() override;
};

// Computes the CRC-32 of one file, read front to back in chunks of at most 64 KiB.
class TChecksumThread final : public TCommonThread {
public:
  // CancelEvent and OnProgress are optional. Starts the thread; touches no file.
  TChecksumThread(const std::string& FileName, vcl::TEvent* CancelEvent,
                  TWorkerProgressEvent OnProgress);
  ~TChecksumThread() override;

  bool IsCancelled() const { return IsEventSet(FCancelEvent); }

  const std::string FFileName;
  // Result: the finished CRC-32 of the file; 0 when cancelled; after a read failure, the CRC of
  // what was read.
  uint32_t FCrc = 0;

protected:
  void DoWork() override;

private:
  vcl::TEvent* const FCancelEvent;
  const TWorkerProgressEvent FOnProgress;
};

// Continues Crc (unfinished) over Count bytes of Stream from its position and returns it,
// still unfinished; Count 0 means the whole stream from its start. The position is set back
// afterwards, after a failure too: to where it was, or to 0 when Count was 0.
uint32_t StreamRangeCrc(vcl::TStream& Stream, int64_t Count, uint32_t Crc);
