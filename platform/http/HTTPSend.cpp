#include "platform/http/HTTPSend.h"

#include "platform/vcl/Text.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <exception>
#include <fcntl.h>
#include <mutex>
#include <sys/socket.h>
#include <unistd.h>

namespace http {

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<int> GDefaultTimeout{90000};

// The parts of "http://[user@]host[:port][/path][?query]" that the request needs. The path and
// query stay exactly as given, for the request line.
struct TTarget {
  std::string Host; // as written, brackets of an IPv6 address included
  unsigned Port = 80;
  std::string HostLine; // the Host header's value: the port only when it is not 80
  std::string Path;     // what follows the authority; "/" when nothing does
};

bool ParseUrl(const std::string& url, TTarget& target) {
  std::string rest = url;
  const std::string scheme = "http://";
  size_t sep = rest.find("://");
  if (sep != std::string::npos) {
    if (!vcl::SameText(rest.substr(0, sep + 3), scheme))
      return false; // https and the rest: this client speaks plain HTTP only
    rest.erase(0, sep + 3);
  }
  size_t pathAt = rest.find_first_of("/?");
  std::string authority = rest.substr(0, pathAt);
  target.Path = pathAt == std::string::npos ? "/" : rest.substr(pathAt);
  if (target.Path[0] == '?') target.Path.insert(0, "/");
  // Credentials in a URL are never sent.
  size_t at = authority.rfind('@');
  if (at != std::string::npos) authority.erase(0, at + 1);
  size_t colon = authority.rfind(':');
  size_t bracket = authority.rfind(']');
  if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket)) {
    std::string port = authority.substr(colon + 1);
    authority.erase(colon);
    unsigned value = 0;
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (ec != std::errc() || end != port.data() + port.size() || value == 0 || value > 65535)
      return false;
    target.Port = value;
  }
  if (authority.empty()) return false;
  target.Host = authority;
  target.HostLine = authority;
  if (target.Port != 80) target.HostLine += ":" + std::to_string(target.Port);
  return true;
}

// A Content-Length value: digits only, else no length was announced.
bool ParseLength(const std::string& text, int64_t& length) {
  std::string value = vcl::TrimBlanks(text);
  if (value.empty()) return false;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
  return ec == std::errc() && end == value.data() + value.size() && length >= 0;
}

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

int DefaultTimeout() noexcept {
  return GDefaultTimeout.load();
}
void SetDefaultTimeout(int Milliseconds) noexcept {
  GDefaultTimeout.store(Milliseconds);
}

std::string THeaderList::Values(const std::string& Name) const {
  for (const std::string& line : FLines) {
    size_t sep = line.find(NameValueSeparator);
    if (sep != std::string::npos && vcl::SameText(line.substr(0, sep), Name))
      return line.substr(sep + 1);
  }
  return {};
}

TStopFlag& TStopFlag::operator=(bool Value) noexcept {
  FValue.store(Value, std::memory_order_release);
  // The requesting thread may sit in its wait for data: wake it so that it sees the flag now
  // rather than when the next byte arrives.
  if (Value && FWakeup) curl_multi_wakeup(static_cast<CURLM*>(FWakeup));
  return *this;
}

// The state of one request, shared with libcurl's callbacks. A failure raised by the status
// hook cannot pass through libcurl: it is kept, the transfer is ended, and it is raised again
// once libcurl has returned.
struct THTTPSend::TTransfer {
  THTTPSend& Http;
  std::string Piece;
  bool HaveLength = false;
  int64_t BodyBytes = 0;
  bool HeadersDone = false;
  bool BodyDone = false; // the announced length has arrived: the transfer was ended here
  bool Stopped = false;  // ended by the stop flag
  Clock::time_point LastData = Clock::now();
  std::exception_ptr Failure;

  explicit TTransfer(THTTPSend& http) : Http(http) { Piece.reserve(PieceSize); }

  // Reports an event; false when the transfer must end now.
  bool Report(THookSocketReason reason, const std::string& value) {
    try {
      Http.Status(reason, value);
    } catch (...) {
      Failure = std::current_exception();
      return false;
    }
    if (Http.Sock.StopFlag) {
      Stopped = true;
      return false;
    }
    return true;
  }

  void AppendPiece() {
    Http.Document.Seek(0, vcl::soEnd);
    Http.Document.WriteBuffer(Piece.data(), static_cast<int64_t>(Piece.size()));
    Piece.clear();
  }

  bool HeaderLine(std::string line) {
    LastData = Clock::now();
    if (!Report(HR_ReadCount, std::to_string(line.size()))) return false;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
      line.pop_back();
    if (line.compare(0, 5, "HTTP/") == 0) {
      // A new reply begins (after an interim 1xx one, say): only the last one counts.
      Http.Headers.Clear();
      Http.ResultCode = 500;
      size_t blank = line.find(' ');
      int code = 0;
      if (blank != std::string::npos) {
        const char* from = line.data() + blank + 1;
        auto [end, ec] = std::from_chars(from, line.data() + line.size(), code);
        if (ec == std::errc() && end - from == 3) Http.ResultCode = code;
      }
      Http.Headers.Add(line);
      return true;
    }
    if (!line.empty()) {
      Http.Headers.Add(line);
      return true;
    }
    if (Http.ResultCode >= 100 && Http.ResultCode < 200) return true; // the end of an interim reply
    HeadersDone = true;
    Http.HeadersComplete = true;
    THeaderList names;
    names.NameValueSeparator = ':';
    for (int i = 0; i < Http.Headers.Count(); ++i)
      names.Add(Http.Headers[i]);
    // A chunked body announces no length, whatever else the reply says.
    const std::string coding = vcl::LowerCase(names.Values("Transfer-Encoding"));
    int64_t length = 0;
    if (coding.find("chunked") == std::string::npos &&
        ParseLength(names.Values("Content-Length"), length)) {
      HaveLength = true;
      Http.DownloadSize = length;
    }
    Http.Document.Clear();
    Piece.clear();
    if (HaveLength && length == 0) {
      BodyDone = true;
      return false;
    }
    return true;
  }

  // The body bytes of one read. The read is reported before its bytes are taken, so that the
  // piece it completes shows in Document only at the next report.
  bool BodyData(const char* data, size_t size) {
    LastData = Clock::now();
    if (!Report(HR_ReadCount, std::to_string(size))) return false;
    try {
      BodyBytes += static_cast<int64_t>(size);
      while (size > 0) {
        size_t take = std::min(size, static_cast<size_t>(PieceSize) - Piece.size());
        Piece.append(data, take);
        data += take;
        size -= take;
        if (Piece.size() == static_cast<size_t>(PieceSize)) AppendPiece();
      }
      // The reply ends with its announced length. Bytes beyond it that came with the same
      // read are kept in the body, so the caller sees that the body was longer than announced.
      if (HaveLength && BodyBytes >= Http.DownloadSize) {
        if (!Piece.empty()) AppendPiece();
        BodyDone = true;
        return false;
      }
    } catch (...) {
      Failure = std::current_exception();
      return false;
    }
    return true;
  }

  static size_t OnHeader(char* data, size_t, size_t size, void* self) {
    auto* t = static_cast<TTransfer*>(self);
    return t->HeaderLine(std::string(data, size)) ? size : 0;
  }

  static size_t OnBody(char* data, size_t, size_t size, void* self) {
    auto* t = static_cast<TTransfer*>(self);
    if (!t->HeadersDone) return 0;
    return t->BodyData(data, size) ? size : 0;
  }

  static curl_socket_t OnOpenSocket(void* self, curlsocktype, curl_sockaddr* address) {
    auto* t = static_cast<TTransfer*>(self);
    if (!t->Report(HR_SocketCreate, {})) return CURL_SOCKET_BAD;
    int fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    return fd < 0 ? CURL_SOCKET_BAD : fd;
  }

  // Its data is the client, not the transfer: libcurl may close a connection after the
  // request has returned, and then nothing is reported.
  static int OnCloseSocket(void* self, curl_socket_t fd) {
    auto* http = static_cast<THTTPSend*>(self);
    int result = ::close(fd);
    if (http->FTransfer) http->FTransfer->Report(HR_SocketClose, {});
    return result;
  }

  static int OnConnected(void* self, char* ip, char*, int, int port) {
    auto* t = static_cast<TTransfer*>(self);
    return t->Report(HR_Connect, std::string(ip) + ":" + std::to_string(port))
               ? CURL_PREREQFUNC_OK
               : CURL_PREREQFUNC_ABORT;
  }
};

THTTPSend::THTTPSend() {
  GlobalInit();
  FMulti = curl_multi_init();
  if (!FMulti) throw vcl::Exception("The HTTP client could not be created.");
  Sock.StopFlag.FWakeup = FMulti;
}

THTTPSend::~THTTPSend() {
  Sock.StopFlag.FWakeup = nullptr;
  curl_multi_cleanup(static_cast<CURLM*>(FMulti));
}

void THTTPSend::Status(THookSocketReason Reason, const std::string& Value) {
  if (Sock.OnStatus) Sock.OnStatus(this, Reason, Value);
}

bool THTTPSend::HTTPMethod(const std::string& Method, const std::string& URL) {
  Headers.Clear();
  ResultCode = 500;
  HeadersComplete = false;
  DownloadSize = 0;
  Document.Clear();

  TTransfer t(*this);
  TTarget target;
  const bool parsed = ParseUrl(URL, target);
  if (!t.Report(HR_ResolvingBegin, target.Host)) {
    if (t.Failure) std::rethrow_exception(t.Failure);
    return false;
  }
  if (!parsed) {
    Status(HR_Error, "Invalid URL");
    return false;
  }

  CURLM* multi = static_cast<CURLM*>(FMulti);
  CURL* easy = curl_easy_init();
  if (!easy) throw vcl::Exception("The HTTP client could not be created.");

  // The request goes out exactly as this list says; curl's own Accept line is removed, and the
  // Range line is ours too, since curl's range option would move it and reject a 200 reply.
  curl_slist* lines = nullptr;
  auto add = [&lines](const std::string& line) { lines = curl_slist_append(lines, line.c_str()); };
  add("Host: " + target.HostLine);
  add("Keep-Alive: 300");
  add("Connection: keep-alive");
  if (RangeStart > 0) add("Range: bytes=" + std::to_string(RangeStart) + "-");
  if (!UserAgent.empty()) add("User-Agent: " + UserAgent);
  add("Accept:");

  const std::string curlUrl = "http://" + target.Host + ":" + std::to_string(target.Port) + "/";
  curl_easy_setopt(easy, CURLOPT_URL, curlUrl.c_str());
  curl_easy_setopt(easy, CURLOPT_REQUEST_TARGET, target.Path.c_str());
  if (Method != "GET") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, Method.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, lines);
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  // Whatever the environment's proxy variables say.
  curl_easy_setopt(easy, CURLOPT_PROXY, "");
  curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(Timeout));
  // The end of the body is found here, from the announced length: so a body that runs past
  // it shows, and a server that keeps the connection open after it is no bother.
  curl_easy_setopt(easy, CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, static_cast<long>(PieceSize));
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &TTransfer::OnHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &TTransfer::OnBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &TTransfer::OnOpenSocket);
  curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, &t);
  curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, &TTransfer::OnCloseSocket);
  curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, this);
  curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &TTransfer::OnConnected);
  curl_easy_setopt(easy, CURLOPT_PREREQDATA, &t);

  CURLcode result = CURLE_OK;
  bool timedOut = false;
  bool waitHandleSeen = false;
  FTransfer = &t;
  curl_multi_add_handle(multi, easy);
  for (;;) {
    if (Sock.StopFlag) {
      t.Stopped = true;
      break;
    }
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      result = CURLE_FAILED_INIT;
      break;
    }
    bool done = false;
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left))
      if (message->msg == CURLMSG_DONE) {
        result = message->data.result;
        done = true;
      }
    if (done || running == 0 || t.Stopped || t.Failure) break;
    // The wait for data is timed here, from the last byte received: libcurl's own low-speed
    // limit fires seconds late.
    auto idle =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t.LastData).count();
    if (idle >= Timeout) {
      timedOut = true;
      break;
    }
    curl_waitfd extra{};
    unsigned extraCount = 0;
    if (Sock.WaitHandle >= 0 && !waitHandleSeen) {
      extra.fd = Sock.WaitHandle;
      extra.events = CURL_WAIT_POLLIN;
      extraCount = 1;
    }
    curl_multi_poll(multi, extraCount ? &extra : nullptr, extraCount,
                    static_cast<int>(Timeout - idle), nullptr);
    if (extraCount && (extra.revents & CURL_WAIT_POLLIN)) {
      waitHandleSeen = true;
      if (!t.Report(HR_Wait, {})) break;
    }
  }
  // Removing an unfinished transfer closes its connection, which reports HR_SocketClose.
  curl_multi_remove_handle(multi, easy);
  curl_easy_cleanup(easy);
  curl_slist_free_all(lines);
  FTransfer = nullptr;

  if (t.Failure) std::rethrow_exception(t.Failure);
  if (t.Stopped) return false;
  // What arrived of a body that ended early or announced no length is kept.
  if (!t.Piece.empty()) t.AppendPiece();
  // Without an announced length the body ends with the connection; with one, only BodyDone
  // says that all of it came.
  const bool complete =
      t.BodyDone || (result == CURLE_OK && !timedOut && t.HeadersDone && !t.HaveLength);
  if (!complete) Status(HR_Error, timedOut ? "Connection timed out" : curl_easy_strerror(result));
  return complete;
}

} // namespace http
