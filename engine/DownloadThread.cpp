#include "engine/DownloadThread.h"

#include "platform/http/HttpDate.h"
#include "platform/os/File.h"
#include "platform/ui/Events.h"
#include "platform/vcl/DateUtils.h"
#include "platform/vcl/Text.h"
#include "support/Crc32.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace {

// A ".part" file of this size or less starts over; a larger one is resumed this many bytes
// before its end, so that a tail written just before an interruption is fetched again.
constexpr int64_t kResumeOverlap = 8192;

constexpr double kMSecsPerDay = 86400000.0;
constexpr double kUnixDateDelta = 25569.0; // 1970-01-01 as a day count

bool Escaped(unsigned char b) {
  return b <= 0x20 || b == 0x22 || b == 0x25 || b == 0x3C || b == 0x3E ||
         (b >= 0x5B && b <= 0x60) || b >= 0x7B;
}

} // namespace

TDownloadThread::TDownloadThread(const std::string& Url, const std::string& FileName,
                                 vcl::TDateTime KnownDate, vcl::TEvent* CancelEvent,
                                 TWorkerProgressEvent OnProgress, bool OwnsFile)
    : FUrl(Url), FFileName(FileName), FKnownDate(KnownDate), FOwnsFile(OwnsFile),
      FCancelEvent(CancelEvent), FOnProgress(std::move(OnProgress)) {}

std::unique_ptr<TDownloadThread> TDownloadThread::CreateForFile(const std::string& Url,
                                                                const std::string& FileName,
                                                                vcl::TDateTime KnownDate,
                                                                vcl::TEvent* CancelEvent,
                                                                TWorkerProgressEvent OnProgress) {
  std::unique_ptr<TDownloadThread> worker(
      new TDownloadThread(Url, FileName, KnownDate, CancelEvent, std::move(OnProgress), true));
  // A failure here frees the worker before its thread was ever started.
  worker->PreparePartFile();
  worker->Start();
  return worker;
}

std::unique_ptr<TDownloadThread> TDownloadThread::CreateForStream(const std::string& Url,
                                                                  vcl::TStream& Stream,
                                                                  vcl::TDateTime KnownDate,
                                                                  vcl::TEvent* CancelEvent,
                                                                  TWorkerProgressEvent OnProgress) {
  std::unique_ptr<TDownloadThread> worker(
      new TDownloadThread(Url, {}, KnownDate, CancelEvent, std::move(OnProgress), false));
  worker->FOutStream = &Stream;
  worker->Start();
  return worker;
}

TDownloadThread::~TDownloadThread() {
  EndThread();
}

void TDownloadThread::PreparePartFile() {
  const std::string part = PartName();
  if (os::FileExists(part)) {
    // Opened without sharing even when it is to start over: a file that another process holds
    // must fail here, not later.
    auto file =
        std::make_unique<vcl::TFileStream>(part, vcl::fmOpenReadWrite | vcl::fmShareExclusive);
    const int64_t size = file->Size();
    if (size > kResumeOverlap) {
      // The file is not shortened: should the new data end sooner, older bytes stay behind it.
      file->SetPosition(0);
      FCrc = StreamRangeCrc(*file, size - kResumeOverlap, FCrc);
      file->SetPosition(size - kResumeOverlap);
      FOwnedFile = std::move(file);
    }
  }
  if (!FOwnedFile)
    FOwnedFile = std::make_unique<vcl::TFileStream>(part, vcl::fmCreate | vcl::fmShareExclusive);
  FOutStream = FOwnedFile.get();
}

std::string TDownloadThread::EscapeUrl(const std::string& Url) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(Url.size());
  for (char c : Url) {
    const auto b = static_cast<unsigned char>(c);
    if (Escaped(b)) {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    } else {
      out += c;
    }
  }
  return out;
}

bool TDownloadThread::SameDateTime(vcl::TDateTime A, vcl::TDateTime B) {
  return std::fabs(A - B) * kMSecsPerDay < 1.0;
}

int64_t TDownloadThread::AnnouncedTotal() const {
  return (FHttp ? FHttp->DownloadSize : 0) + FStartPos;
}

void TDownloadThread::DoWork() {
  FResult = drComplete;
  std::exception_ptr failure;
  // Held for the whole request, so the client can watch the cancel event beside its socket
  // and see a cancel at once even while the server sends nothing.
  ui::EventWatch cancelWatch;
  try {
    FHttp = std::make_unique<http::THTTPSend>();
    FHttp->UserAgent = "VeskUpdater/1.0";
    FHttp->Headers.NameValueSeparator = ':';
    FStartPos = FOutStream->Position();
    FHttp->RangeStart = FStartPos;
    FReceived = FStartPos;
    FHttp->Sock.OnStatus = [this](vcl::TObject* Sender, http::THookSocketReason Reason,
                                  const std::string& Value) {
      SocketStatus(Sender, Reason, Value);
    };
    if (FCancelEvent) {
      cancelWatch = ui::EventWatch(FCancelEvent->Handle());
      FHttp->Sock.WaitHandle = cancelWatch.Fd();
    }
    if (FOnProgress) FOnProgress(FUrl, FStartPos, 0);
    FHttp->HTTPMethod("GET", EscapeUrl(FUrl));
    if (FResult == drComplete && FHttp->ResultCode != 200 && FHttp->ResultCode != 206)
      FResult = drFailed;
  } catch (...) {
    failure = std::current_exception();
  }
  try {
    EndProcessing(failure != nullptr);
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  FCrc = FinishCrc32(FCrc);
  // The member is cleared before the client goes, so that nothing reaches a client that is
  // being freed.
  std::unique_ptr<http::THTTPSend> client = std::move(FHttp);
  client.reset();
  if (failure) std::rethrow_exception(failure);
}

void TDownloadThread::EndProcessing(bool JobFailed) {
  if (FResult != drComplete) {
    // Failed, cancelled, or found unchanged while the body came: what the client still holds
    // is dropped. A cancelled ".part" file stays for a later resume.
    if (FOwnsFile) {
      FOwnedFile.reset();
      FOutStream = nullptr;
      if (FResult != drCancelled) os::DeleteFile(PartName());
    }
    return;
  }
  if (FLastModified == 0) {
    ParseLastModified();
    // Read only now: the body was small enough to arrive whole before any report could show
    // it. Here an earlier server date counts as unchanged too.
    if (FKnownDate != 0 && FLastModified != 0 &&
        (SameDateTime(FLastModified, FKnownDate) || FLastModified < FKnownDate))
      FResult = drNotModified;
  }
  std::exception_ptr failure;
  // After a failure of the job the body is incomplete whatever the counts say: nothing more is
  // written, so that what the ".part" file holds stays a sound prefix to resume from.
  if (!JobFailed) {
    try {
      FlushDocument();
      if (FOnProgress) FOnProgress(FUrl, FReceived, AnnouncedTotal());
    } catch (...) {
      failure = std::current_exception();
    }
  }
  if (FOwnsFile) {
    FOwnedFile.reset();
    FOutStream = nullptr;
  }
  // A reply cut inside its header block announced no length, so the counts agree: the
  // connection was lost all the same.
  const bool headersComplete = FHttp && FHttp->HeadersComplete;
  if (JobFailed || failure || !headersComplete || AnnouncedTotal() != FReceived) {
    // The ".part" file stays as it is, for a later resume.
    FResult = drFailed;
  } else if (FOwnsFile) {
    // Never over an existing file; when the move fails, the ".part" file stays and the result
    // is still what it was.
    os::MoveFile(PartName(), FFileName);
  }
  if (failure) std::rethrow_exception(failure);
}

void TDownloadThread::SocketStatus(vcl::TObject*, http::THookSocketReason Reason,
                                   const std::string&) {
  if (FAborted) return;
  if (IsCancelled()) {
    FResult = drCancelled;
    FAborted = true;
    Synchronize([this] { AbortTransfer(); });
    return;
  }
  if (Reason != http::HR_ReadCount || !FHttp || FHttp->Document.Size() == 0) return;
  if (FLastModified == 0) {
    ParseLastModified();
    if (FKnownDate != 0 && FLastModified != 0 && SameDateTime(FLastModified, FKnownDate)) {
      // The piece in hand is not written: the caller keeps its copy untouched.
      FResult = drNotModified;
      FAborted = true;
      Synchronize([this] { AbortTransfer(); });
      return;
    }
  }
  FlushDocument();
  if (FOnProgress) FOnProgress(FUrl, FReceived, AnnouncedTotal());
}

// Main thread, through Synchronize, while the worker waits in its status hook.
void TDownloadThread::AbortTransfer() {
  try {
    // With no client left to stop the completion event is left to the end of the job.
    if (!FHttp) return;
    FHttp->Sock.StopFlag = true;
    // The caller is released now; the result and the server date are final already.
    ui::SetEvent(FDoneEvent);
  } catch (...) {
  }
}

void TDownloadThread::FlushDocument() {
  vcl::TMemoryStream& document = FHttp->Document;
  const int64_t size = document.Size();
  if (size == 0) return;
  // The CRC runs straight over the piece in memory: the same value as reading it back through
  // the stream, without a second copy of every byte.
  const char* bytes = static_cast<const char*>(document.Memory());
  for (int64_t done = 0; done < size;) {
    const auto n = static_cast<int32_t>(std::min<int64_t>(size - done, 1 << 30));
    FCrc = UpdateCrc32(FCrc, bytes + done, n);
    done += n;
  }
  FOutStream->WriteBuffer(bytes, size);
  FReceived += size;
  // Emptied but not freed: the next piece reuses the memory instead of faulting in fresh pages.
  document.SetSize(0);
}

void TDownloadThread::ParseLastModified() {
  if (!FHttp) return;
  const std::string value = vcl::TrimBlanks(FHttp->Headers.Values("Last-Modified"));
  if (value.empty()) {
    FLastModified = 0;
    return;
  }
  // A value that is no HTTP date leaves the date as it was: 0, since it is read only then.
  int64_t utc = 0;
  if (!http::DecodeHttpDate(value, utc)) return;
  const vcl::TDateTime local =
      kUnixDateDelta + static_cast<double>(utc + os::CurrentUtcOffsetSeconds()) / 86400.0;
  // A date that local time carries out of the years 1 to 9999 ("Fri, 31 Dec 9999 23:59:59
  // -0100", say) is no date-time: it is no date either, like one that does not decode.
  const int year = vcl::DecodeDateTime(local).Year;
  if (year < 1 || year > 9999) return;
  FLastModified = local;
}
