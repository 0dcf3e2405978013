/*
 * Runs a scripted HTTP server on the loopback address, with one thread accepting connections and
 * one more for each connection. A connection thread gathers bytes up to the blank line, records
 * that head, asks the current handler for a reply and plays it back with its delays, limits and
 * ending. The handler, the recorded requests and the counters are shared under FLock, and FChanged
 * wakes the tests waiting on them. Waits on a socket also watch the FStop event, so Stop can
 * interrupt them before it joins the threads.
 */
#include "tests/tools/HttpTestServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vesktest {

namespace {

using Clock = std::chrono::steady_clock;

// Reads errno, so it must be called before anything else can change it.
[[noreturn]] void Fail(const char* what) {
  throw std::runtime_error(std::string("HttpTestServer: ") + what + ": " + std::strerror(errno));
}

// Sends all of data; false when the peer has gone.
bool SendAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    // send may take only part of the data, hence the loop. Without MSG_NOSIGNAL, writing to a
    // connection the peer has closed would raise SIGPIPE and by default end the test process.
    ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

} // namespace

// Everything else keeps its default, so Status(404, "Not Found", "gone") is sent with
// "Content-Length: 4" and the connection stays open.
HttpReply HttpReply::Status(int code, const std::string& reason, std::string body) {
  HttpReply reply;
  reply.StatusLine = "HTTP/1.1 " + std::to_string(code) + " " + reason;
  reply.Body = std::move(body);
  return reply;
}

std::string PatternBytes(size_t size, uint32_t seed) {
  std::string bytes(size, '\0');
  // The sum wraps modulo 2^32. Adding 1 lets seed 0 start from state 1, because a state of 0 would
  // stay 0 through every shift and xor. A shorter result is a prefix of a longer one with the same
  // seed.
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < size; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    bytes[i] = static_cast<char>(x >> 24);
  }
  return bytes;
}

HttpTestServer::HttpTestServer(uint16_t port) {
  FHandler = [](const std::string&) { return HttpReply::Status(404, "Not Found", "not found"); };
  FStop = ::eventfd(0, EFD_CLOEXEC);
  if (FStop < 0) Fail("eventfd");
  FListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (FListen < 0) Fail("socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  int one = 1;
  ::setsockopt(FListen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(FListen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    // close may overwrite errno, so the reason bind failed is kept for the message.
    const int error = errno;
    ::close(FListen);
    ::close(FStop);
    errno = error;
    Fail("bind");
  }
  if (::listen(FListen, 16) != 0) Fail("listen");
  socklen_t len = sizeof addr;
  // With port 0 the system picks the port at bind, and this is how the real number is learnt.
  if (::getsockname(FListen, reinterpret_cast<sockaddr*>(&addr), &len) != 0) Fail("getsockname");
  FPort = ntohs(addr.sin_port);
  // Started last, because the thread uses the sockets and the handler set up above.
  FAcceptThread = std::thread([this] { AcceptLoop(); });
}

HttpTestServer::~HttpTestServer() {
  // The threads poll FStop until Stop has joined them, so it may be closed only afterwards.
  Stop();
  ::close(FStop);
}

std::string HttpTestServer::Url(const std::string& pathAndQuery) const {
  return "http://127.0.0.1:" + std::to_string(FPort) + pathAndQuery;
}

void HttpTestServer::SetReply(HttpReply reply) {
  SetHandler([reply = std::move(reply)](const std::string&) { return reply; });
}

void HttpTestServer::SetHandler(std::function<HttpReply(const std::string&)> handler) {
  std::lock_guard lock(FLock);
  FHandler = std::move(handler);
}

std::vector<std::string> HttpTestServer::Requests() const {
  std::lock_guard lock(FLock);
  return FRequests;
}

bool HttpTestServer::WaitForRequests(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(FLock);
  // The condition is checked before waiting, so requests that have already arrived count and the
  // call returns at once.
  return FChanged.wait_for(lock, timeout, [&] { return FRequests.size() >= count; });
}

size_t HttpTestServer::Connections() const {
  std::lock_guard lock(FLock);
  return FConnections;
}

size_t HttpTestServer::ClosedByClient() const {
  std::lock_guard lock(FLock);
  return FClosedByClient;
}

bool HttpTestServer::WaitForClientCloses(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(FLock);
  return FChanged.wait_for(lock, timeout, [&] { return FClosedByClient >= count; });
}

// Must not be called from a handler, which runs on one of the threads joined here. Further calls
// return without effect.
void HttpTestServer::Stop() {
  {
    // The lock is released before the joins, since connection threads need it to record requests
    // and closes and would otherwise never finish.
    std::lock_guard lock(FLock);
    if (FStopped) return;
    FStopped = true;
  }
  uint64_t one = 1;
  // Nobody reads the event back, so it stays readable and this single write wakes every thread
  // that polls it, now or later.
  [[maybe_unused]] ssize_t n = ::write(FStop, &one, sizeof one);
  if (FAcceptThread.joinable()) FAcceptThread.join();
  // The accept thread has ended, so no connection thread is added any more.
  for (std::thread& t : FConnectionThreads)
    t.join();
  FConnectionThreads.clear();
  ::close(FListen);
  FListen = -1;
}

void HttpTestServer::AcceptLoop() {
  for (;;) {
    pollfd fds[2] = {{FListen, POLLIN, 0}, {FStop, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Checked before accepting, so a stop wins over a connection that is waiting at the same
    // moment.
    if (fds[1].revents) return;
    int fd = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(FLock);
    ++FConnections;
    FConnectionThreads.emplace_back([this, fd] { Serve(fd); });
    FChanged.notify_all();
  }
}

// Counts only closes noticed from the client's side. A connection ended by End::Close or by Stop
// is not included.
void HttpTestServer::NoteClientClose() {
  std::lock_guard lock(FLock);
  ++FClosedByClient;
  FChanged.notify_all();
}

// Waits up to timeoutMs (-1: for ever) for the connection to become readable. False when the
// server stops or the peer closed (then *peerClosed is set); bytes that arrive meanwhile are
// read and dropped unless the caller reads them itself.
bool HttpTestServer::WaitReadable(int fd, int timeoutMs, bool* peerClosed) {
  pollfd fds[2] = {{fd, POLLIN | POLLRDHUP, 0}, {FStop, POLLIN, 0}};
  for (;;) {
    int n = ::poll(fds, 2, timeoutMs);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || fds[1].revents) return false;
    // True does not promise data in this case, which is why Sleep receives with MSG_DONTWAIT.
    // Serve waits without a limit and never gets here.
    if (n == 0) return true; // timed out, nothing to read
    if (fds[0].revents & (POLLHUP | POLLERR)) {
      *peerClosed = true;
      return false;
    }
    return true;
  }
}

// Waits for time while watching the connection; false when the peer closed or the server
// stops meanwhile. Anything the peer sends during the wait is dropped.
bool HttpTestServer::Sleep(int fd, std::chrono::milliseconds time, bool* peerClosed) {
  const bool forever = time == std::chrono::milliseconds::max();
  // Adding the maximum duration to the current time would overflow, so the endless wait gets a
  // fixed end point that is never used.
  const auto until = forever ? Clock::time_point::max() : Clock::now() + time;
  for (;;) {
    int wait = -1;
    if (!forever) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
      // The cast drops fractions, so with less than a millisecond left the wait counts as over.
      if (left.count() <= 0) return true;
      wait = static_cast<int>(left.count());
    }
    if (!WaitReadable(fd, wait, peerClosed)) return false;
    char scratch[4096];
    ssize_t n = ::recv(fd, scratch, sizeof scratch, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
      *peerClosed = true;
      return false;
    }
  }
}

bool HttpTestServer::SendReply(int fd, const HttpReply& reply) {
  bool peerClosed = false;
  auto gone = [&] {
    // The flag stays false when the server is stopping, and that must not count as a client close.
    if (peerClosed) NoteClientClose();
    return false;
  };
  if (reply.HeadDelay.count() > 0 && !Sleep(fd, reply.HeadDelay, &peerClosed)) return gone();

  std::string head;
  if (!reply.StatusLine.empty()) {
    head = reply.StatusLine + "\r\n";
    for (const std::string& line : reply.Headers)
      head += line + "\r\n";
    if (reply.ContentLength == HttpReply::Length::OfBody)
      head += "Content-Length: " + std::to_string(reply.Body.size()) + "\r\n";
    else if (reply.ContentLength == HttpReply::Length::Given)
      head += "Content-Length: " + std::to_string(reply.GivenLength) + "\r\n";
    head += "\r\n";
  }
  // The limit does not touch the header: a body of 100 bytes with a SendLimit of 40 still
  // announces 100, and the client sees a reply cut short.
  const size_t bodyBytes = std::min(reply.SendLimit, reply.Body.size());
  if (reply.PieceSize == 0) {
    std::string all = head + reply.Body.substr(0, bodyBytes);
    if (!SendAll(fd, all.data(), all.size())) {
      peerClosed = true;
      return gone();
    }
  } else {
    if (!SendAll(fd, head.data(), head.size())) {
      peerClosed = true;
      return gone();
    }
    // With 10 bytes and a PieceSize of 4 the pieces are 4, 4 and 2 bytes, with a pause before the
    // second and the third.
    for (size_t at = 0; at < bodyBytes; at += reply.PieceSize) {
      if (at > 0 && !Sleep(fd, reply.PieceDelay, &peerClosed)) return gone();
      size_t n = std::min(reply.PieceSize, bodyBytes - at);
      if (!SendAll(fd, reply.Body.data() + at, n)) {
        peerClosed = true;
        return gone();
      }
    }
  }

  switch (reply.Then) {
  case HttpReply::End::KeepAlive:
    return true;
  case HttpReply::End::Close:
    ::shutdown(fd, SHUT_WR);
    return false;
  case HttpReply::End::Stall:
    // An endless Sleep returns only when the peer closes or the server stops.
    Sleep(fd, std::chrono::milliseconds::max(), &peerClosed);
    return gone();
  }
  return false;
}

void HttpTestServer::Serve(int fd) {
  std::string pending;
  for (;;) {
    size_t end;
    while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
      bool peerClosed = false;
      if (!WaitReadable(fd, -1, &peerClosed)) {
        if (peerClosed) NoteClientClose();
        ::close(fd);
        return;
      }
      char buffer[4096];
      ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        NoteClientClose();
        ::close(fd);
        return;
      }
      pending.append(buffer, static_cast<size_t>(n));
    }
    std::string request = pending.substr(0, end + 4);
    // Bytes after the blank line stay in pending, so a second request that came in the same read
    // is answered next.
    pending.erase(0, end + 4);
    std::function<HttpReply(const std::string&)> handler;
    {
      std::lock_guard lock(FLock);
      // Recorded before the reply goes out, so a client that has its answer can rely on Requests()
      // holding the request.
      FRequests.push_back(request);
      handler = FHandler;
      FChanged.notify_all();
    }
    // The handler is a copy called without the lock, so it may take its time or call Requests()
    // and SetHandler itself.
    if (!SendReply(fd, handler(request))) break;
  }
  ::close(fd);
}

} // namespace vesktest
