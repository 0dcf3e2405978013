// An HTTP server for tests, in the test's own process on 127.0.0.1: it records the exact bytes of
// every request head it receives and answers with scripted replies that may misbehave on purpose
// (no length, a wrong length, a dropped connection, a stall, nothing at all).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vesktest {

// One scripted answer. The defaults give "HTTP/1.1 200 OK" with a Content-Length of the body,
// the whole body in one go, and the connection kept open for a further request.
struct HttpReply {
  // How the Content-Length header is chosen.
  enum class Length {
    OfBody, // the body's size
    None,   // no Content-Length header at all
    Given   // GivenLength, whatever the body is
  };
  // What the server does once it has sent what it was told to send.
  enum class End {
    KeepAlive, // wait for the next request on the same connection or for the peer to close
    Close,     // close the connection at once
    Stall      // send nothing more, keep the connection until the peer closes or the server stops
  };

  // The status line, without CR LF. Empty: no head at all, only the body bytes are sent.
  std::string StatusLine = "HTTP/1.1 200 OK";
  // Further header lines, each "Name: value", sent as given after the status line.
  std::vector<std::string> Headers;
  std::string Body;
  Length ContentLength = Length::OfBody;
  uint64_t GivenLength = 0;
  // Only this many body bytes are sent; then End applies.
  size_t SendLimit = std::numeric_limits<size_t>::max();
  End Then = End::KeepAlive;
  // Waits before the head is sent.
  std::chrono::milliseconds HeadDelay{0};
  // When above 0, the body goes out in pieces of this size with PieceDelay between them.
  size_t PieceSize = 0;
  std::chrono::milliseconds PieceDelay{0};

  // A plain reply with the given status and reason, e.g. Status(404, "Not Found", "gone").
  static HttpReply Status(int code, const std::string& reason, std::string body = {});
};

// Deterministic, non-repeating-looking test data of any length.
std::string PatternBytes(size_t size, uint32_t seed = 1);

class HttpTestServer {
public:
  // Listens on 127.0.0.1 at port, or at a free one for 0. Until told otherwise every request
  // gets a 404. Throws std::runtime_error when the port cannot be had.
  explicit HttpTestServer(uint16_t port = 0);
  ~HttpTestServer();
  HttpTestServer(const HttpTestServer&) = delete;
  HttpTestServer& operator=(const HttpTestServer&) = delete;

  uint16_t Port() const { return FPort; }
  // "http://127.0.0.1:<port>" followed by pathAndQuery, which should start with "/".
  std::string Url(const std::string& pathAndQuery = "/") const;

  // Every request from now on gets this reply.
  void SetReply(HttpReply reply);
  // Every request from now on gets the handler's reply; it sees the request head's bytes and
  // runs on the connection's own thread.
  void SetHandler(std::function<HttpReply(const std::string& request)> handler);

  // The exact bytes of every request head received so far (up to and including the blank
  // line), in order of arrival.
  std::vector<std::string> Requests() const;
  // Waits until at least count requests have arrived; false when timeout passed first.
  bool WaitForRequests(size_t count, std::chrono::milliseconds timeout) const;
  // Connections accepted so far, and those of them the client has closed.
  size_t Connections() const;
  size_t ClosedByClient() const;
  // Waits until the client has closed at least count connections.
  bool WaitForClientCloses(size_t count, std::chrono::milliseconds timeout) const;

  // Closes every connection and stops listening; the destructor does it too.
  void Stop();

private:
  void AcceptLoop();
  void Serve(int fd);
  bool SendReply(int fd, const HttpReply& reply);
  bool Sleep(int fd, std::chrono::milliseconds time, bool* peerClosed);
  bool WaitReadable(int fd, int timeoutMs, bool* peerClosed);
  void NoteClientClose();

  int FListen = -1;
  int FStop = -1; // eventfd, readable once the server stops
  uint16_t FPort = 0;
  std::thread FAcceptThread;

  mutable std::mutex FLock;
  mutable std::condition_variable FChanged;
  std::vector<std::thread> FConnectionThreads;
  std::function<HttpReply(const std::string&)> FHandler;
  std::vector<std::string> FRequests;
  size_t FConnections = 0;
  size_t FClosedByClient = 0;
  bool FStopped = false;
};

} // namespace vesktest
