// THTTPSend, the HTTP client of the download worker: one GET at a time over plain HTTP/1.0, no
// proxy, no redirect, no retry, no TLS. After a request it holds the reply's status and header
// lines and the body, which it gathers in a memory stream in pieces of 64 KiB while a socket
// status hook lets the caller watch every socket event and stop the transfer from any thread.
#pragma once

#include "platform/vcl/Streams.h"
#include "platform/vcl/SysUtils.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace http {

// What a socket event was. This client reports, in order: HR_ResolvingBegin (a request begins;
// the value is the host), HR_SocketCreate, HR_Connect ("address:port"), HR_ReadCount for every
// read that received data (the value is its byte count; header lines count as reads), HR_Wait
// when the socket's WaitHandle became readable, HR_SocketClose, and HR_Error (the value says
// why) when the transfer failed. The other reasons are there for hooks written for the full set.
enum THookSocketReason {
  HR_ResolvingBegin,
  HR_ResolvingEnd,
  HR_SocketCreate,
  HR_SocketClose,
  HR_Bind,
  HR_Connect,
  HR_CanRead,
  HR_CanWrite,
  HR_Listen,
  HR_Accept,
  HR_ReadCount,
  HR_WriteCount,
  HR_Wait,
  HR_Error
};

// Sender is the THTTPSend whose socket reports.
using THookSocketStatus =
    std::function<void(vcl::TObject* Sender, THookSocketReason Reason, const std::string& Value)>;

// The reply's status line and header lines, without their line ends, status line first.
class THeaderList {
public:
  // Separates a line's name from its value in Values; ':' for HTTP.
  char NameValueSeparator = '=';

  int Count() const noexcept { return static_cast<int>(FLines.size()); }
  const std::string& operator[](int Index) const { return FLines.at(Index); }
  void Add(std::string Line) { FLines.push_back(std::move(Line)); }
  void Clear() noexcept { FLines.clear(); }
  // The text after the separator of the first line whose name (the text before the first
  // separator) equals Name without regard to ASCII case; empty when there is none.
  std::string Values(const std::string& Name) const;

private:
  std::vector<std::string> FLines;
};

// Setting the flag, from any thread, stops the request at its next read or wait at once.
class TStopFlag {
public:
  TStopFlag& operator=(bool Value) noexcept;
  operator bool() const noexcept { return FValue.load(std::memory_order_acquire); }

private:
  friend class THTTPSend;
  std::atomic<bool> FValue{false};
  void* FWakeup = nullptr; // the client's transfer engine, woken when the flag is set
};

class TTCPBlockSocket {
public:
  // Called in the requesting thread at every socket event of a request.
  THookSocketStatus OnStatus;
  TStopFlag StopFlag;
  // A descriptor that the socket watches beside the connection while it waits for data, or -1.
  // When it becomes readable the socket reports HR_Wait once, so that an owner who keeps an
  // event of its own (a cancel request, say) can look at it at once instead of after the next
  // data. It is not read.
  int WaitHandle = -1;
};

// The process-wide default of THTTPSend::Timeout, 90000 ms. Tests shorten it to see a stalled
// server give up in reasonable time; the program never changes it.
int DefaultTimeout() noexcept;
void SetDefaultTimeout(int Milliseconds) noexcept;

class THTTPSend : public vcl::TObject {
public:
  // Throws vcl::Exception when the transfer engine cannot be set up.
  THTTPSend();
  ~THTTPSend() override;
  THTTPSend(const THTTPSend&) = delete;
  THTTPSend& operator=(const THTTPSend&) = delete;

  // Request settings.
  std::string UserAgent = "VeskUpdater/1.0"; // empty: no User-Agent header
  int64_t RangeStart = 0;                    // above 0: "Range: bytes=<RangeStart>-"
  int Timeout = DefaultTimeout();            // ms without data before the request gives up

  TTCPBlockSocket Sock;

  // Reply, valid after HTTPMethod.
  THeaderList Headers;
  int ResultCode = 500;     // 500 when no reply was read
  // Whether the reply's header block arrived whole, up to its blank line. A reply cut before
  // then (closed or stalled after its status line or inside its header lines) keeps the status
  // it sent but announced nothing: it is a lost connection, whatever ResultCode says.
  bool HeadersComplete = false;
  int64_t DownloadSize = 0; // the announced Content-Length; 0 when none was announced
  // The body: emptied before the body is read, then appended to in pieces of 64 KiB, or less
  // for the last. A piece is appended only once complete, so a read that completes a piece
  // is reported before the piece shows here. The owner may empty it between two reports.
  vcl::TMemoryStream Document;

  // Sends the request and reads the reply. URL is "http://host[:port]/path?query", already
  // escaped: the path and query go on the wire exactly as given; credentials in it are never
  // sent, and any other scheme fails. The body ends with its announced length (bytes past it
  // that came with the same read stay in Document, so a longer body shows), or with the
  // connection when none was announced (a chunked body announces none). Returns true when the
  // reply was read to its end; a failure raised by OnStatus ends the request and is raised
  // again here.
  bool HTTPMethod(const std::string& Method, const std::string& URL);

  static constexpr int64_t PieceSize = 64 * 1024;

private:
  struct TTransfer;
  friend struct TTransfer;
  void Status(THookSocketReason Reason, const std::string& Value);

  void* FMulti = nullptr;         // the transfer engine, kept for the client's life
  TTransfer* FTransfer = nullptr; // the request under way, if any
};

} // namespace http
