// The download worker: one HTTP GET of one URL on its own thread, into a file through its
// ".part" file (which a later download of the same file resumes) or into a stream the caller
// owns, with progress, cancellation, and the test whether the server's copy is unchanged
// against a date the caller already holds (the reply's Last-Modified).
#pragma once

#include "engine/Worker.h"
#include "platform/http/HTTPSend.h"
#include "platform/vcl/Streams.h"
#include "platform/vcl/SysUtils.h"
#include "platform/vcl/Threads.h"

#include <cstdint>
#include <memory>
#include <string>

enum TDownloadResult : uint8_t {
  drComplete = 0,   // 200 or 206, and the body came with exactly its announced length
  drFailed = 1,     // another status, no reply, or a body of another length
  drCancelled = 2,  // the cancel event was seen while the request was under way
  drNotModified = 3 // the server's copy counts as unchanged against the known date
};

class TDownloadThread final : public TCommonThread {
public:
  // File mode: the body goes to FileName + ".part", which is resumed when it holds more than
  // 8192 bytes, and is moved to FileName once complete (never over an existing file). Raises
  // the stream's failure, and starts no thread, when the ".part" file cannot be opened, created
  // or read (missing folder, held by another process, no access).
  static std::unique_ptr<TDownloadThread>
  CreateForFile(const std::string& Url, const std::string& FileName, vcl::TDateTime KnownDate,
                vcl::TEvent* CancelEvent, TWorkerProgressEvent OnProgress);
  // Stream mode: the body is written into Stream from its position when the job starts. The
  // stream stays the caller's and must outlive the worker.
  static std::unique_ptr<TDownloadThread>
  CreateForStream(const std::string& Url, vcl::TStream& Stream, vcl::TDateTime KnownDate,
                  vcl::TEvent* CancelEvent, TWorkerProgressEvent OnProgress);
  ~TDownloadThread() override;

  bool IsCancelled() const { return IsEventSet(FCancelEvent); }

  // The URL as it goes on the wire: every byte of 0x00-0x20, '"', '%', '<', '>', 0x5B-0x60
  // and 0x7B-0xFF becomes '%' and two upper-case hexadecimal digits; all others pass.
  static std::string EscapeUrl(const std::string& Url);
  // Equal when less than a millisecond apart.
  static bool SameDateTime(vcl::TDateTime A, vcl::TDateTime B);

  // The job, as the caller passed it.
  const std::string FUrl;
  const std::string FFileName; // empty in stream mode
  const vcl::TDateTime FKnownDate;

  // Results, final once the completion event is set (which an abort does early: FCrc is
  // finished, and the ".part" file closed, only when the thread has ended, that is once the
  // worker has been freed or its thread waited for).
  TDownloadResult FResult = drComplete;
  vcl::TDateTime FLastModified = 0; // the reply's Last-Modified in local time; 0 when none
  uint32_t FCrc = 0xFFFFFFFFu;      // file mode: CRC-32 of the whole file, for drComplete

protected:
  void DoWork() override;

private:
  TDownloadThread(const std::string& Url, const std::string& FileName, vcl::TDateTime KnownDate,
                  vcl::TEvent* CancelEvent, TWorkerProgressEvent OnProgress, bool OwnsFile);
  void PreparePartFile();
  void EndProcessing(bool JobFailed);
  void SocketStatus(vcl::TObject* Sender, http::THookSocketReason Reason, const std::string& Value);
  void AbortTransfer();
  void FlushDocument();
  void ParseLastModified();
  int64_t AnnouncedTotal() const;
  std::string PartName() const { return FFileName + ".part"; }

  std::unique_ptr<vcl::TStream> FOwnedFile; // the ".part" file in file mode
  vcl::TStream* FOutStream = nullptr;       // the output: FOwnedFile, or the caller's stream
  std::unique_ptr<http::THTTPSend> FHttp;   // exists only while DoWork runs
  int64_t FStartPos = 0;
  int64_t FReceived = 0;
  const bool FOwnsFile;
  vcl::TEvent* const FCancelEvent;
  const TWorkerProgressEvent FOnProgress;
  bool FAborted = false; // AbortTransfer has been asked for: the result is final
};
