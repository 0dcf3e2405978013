/*
 * Runs a job on its own thread and computes CRC-32 values of files and streams in chunks. Execute
 * wraps the virtual DoWork, catches whatever it raises and then signals the done event, so a
 * waiting caller is released after a failure too. While the checksum job reads, FCrc holds the
 * unfinished running value, so it is a result only once that event is set.
 */
#include "engine/Worker.h"

#include "support/Crc32.h"

#include <algorithm>
#include <memory>

namespace {
constexpr int64_t kChunk = 65536;
}

TCommonThread::~TCommonThread() {
  EndThread();
}

void TCommonThread::Execute() {
  try {
    DoWork();
  } catch (...) {
    // Only the fact of the failure counts; the caller decides what the user sees.
    FFailed = true;
  }
  ui::SetEvent(FDoneEvent);
}

bool TCommonThread::IsEventSet(vcl::TEvent* CancelEvent) {
  return CancelEvent && CancelEvent->WaitFor(0) == vcl::wrSignaled;
}

TChecksumThread::TChecksumThread(const std::string& FileName, vcl::TEvent* CancelEvent,
                                 TWorkerProgressEvent OnProgress)
    : FFileName(FileName), FCancelEvent(CancelEvent), FOnProgress(std::move(OnProgress)) {
  Start();
}

TChecksumThread::~TChecksumThread() {
  EndThread();
}

void TChecksumThread::DoWork() {
  if (IsCancelled()) return;
  FCrc = 0xFFFFFFFFu;
  // The final step runs however the reading ends: a cancel seen at any time before it wins,
  // otherwise the value read so far is finished.
  struct FinalStep {
    TChecksumThread& T;
    // Declared ahead of the file and the buffer, this object is destroyed after them, and still
    // before Execute can set FFailed or the done event.
    ~FinalStep() { T.FCrc = T.IsCancelled() ? 0 : FinishCrc32(T.FCrc); }
  } finalStep{*this};

  vcl::TFileStream file(FFileName, vcl::fmOpenRead | vcl::fmShareDenyWrite);
  file.SetPosition(0);
  const int64_t size = file.Size();
  int64_t remaining = size;
  // A file of 150000 bytes is read as 65536, 65536 and 18928 bytes; an empty one needs no buffer
  // and skips the loop.
  const int64_t chunk = std::min(remaining, kChunk);
  std::unique_ptr<char[]> buffer;
  if (chunk > 0) buffer = std::make_unique<char[]>(static_cast<size_t>(chunk));
  if (FOnProgress) FOnProgress(FFileName, 0, size);
  while (remaining != 0) {
    if (IsCancelled()) break;
    const int64_t n = std::min(chunk, remaining);
    file.ReadBuffer(buffer.get(), n);
    FCrc = UpdateCrc32(FCrc, buffer.get(), static_cast<int32_t>(n));
    remaining -= n;
    if (FOnProgress) FOnProgress(FFileName, size - remaining, size);
  }
}

uint32_t StreamRangeCrc(vcl::TStream& Stream, int64_t Count, uint32_t Crc) {
  // A negative count would become a huge buffer size in the cast below.
  if (Count < 0) throw vcl::EReadError("Stream read error");
  if (Count == 0) {
    Stream.SetPosition(0);
    Count = Stream.Size();
  }
  const int64_t start = Stream.Position();
  struct Restore {
    vcl::TStream& S;
    int64_t Pos;
    ~Restore() { S.SetPosition(Pos); }
  } restore{Stream, start};
  if (Count == 0) return Crc;
  const int64_t bufSize = std::min(Count, kChunk);
  auto buffer = std::make_unique<char[]>(static_cast<size_t>(bufSize));
  while (Count != 0) {
    const int64_t n = std::min(bufSize, Count);
    Stream.ReadBuffer(buffer.get(), n);
    Crc = UpdateCrc32(Crc, buffer.get(), static_cast<int32_t>(n));
    Count -= n;
  }
  return Crc;
}
