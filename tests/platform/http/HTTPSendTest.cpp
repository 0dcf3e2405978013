// THTTPSend against the scripted test server: the request bytes on the wire, the reply's
// status, headers, announced length and body pieces, and how a transfer ends when the server
// misbehaves or the caller stops it.
#include "platform/http/HTTPSend.h"
#include "tests/tools/HttpTestServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;
using vesktest::HttpReply;
using vesktest::HttpTestServer;
using vesktest::PatternBytes;

namespace {

std::string Body(http::THTTPSend& client) {
  auto* p = static_cast<const char*>(client.Document.Memory());
  return std::string(p, p + client.Document.Size());
}

// Restores the layer's default timeout when a test that shortened it ends.
struct ShortTimeout {
  explicit ShortTimeout(int ms) { http::SetDefaultTimeout(ms); }
  ~ShortTimeout() { http::SetDefaultTimeout(90000); }
};

} // namespace

TEST(HttpSend, RequestGoesOnTheWireExactlyAsSpecified) {
  HttpTestServer server;
  server.SetReply(HttpReply{.Body = "ok"});
  const std::string host = "127.0.0.1:" + std::to_string(server.Port());
  struct Case {
    std::string pathAndQuery;
    int64_t rangeStart;
    std::string requestLine;
    std::string range;
  } cases[] = {
      {"/dir/file.bin", 0, "GET /dir/file.bin HTTP/1.0", ""},
      {"", 0, "GET / HTTP/1.0", ""},
      {"?a=1", 0, "GET /?a=1 HTTP/1.0", ""},
      // The query, the number sign and percent escapes go out as given: no fragment is cut.
      {"/p%20q/x?k=v&w=%5F#frag", 0, "GET /p%20q/x?k=v&w=%5F#frag HTTP/1.0", ""},
      {"/big.lzma", 123456789012, "GET /big.lzma HTTP/1.0", "Range: bytes=123456789012-\r\n"},
  };
  for (const Case& c : cases) {
    http::THTTPSend client;
    client.RangeStart = c.rangeStart;
    client.HTTPMethod("GET", server.Url(c.pathAndQuery));
    std::vector<std::string> requests = server.Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back(), c.requestLine + "\r\nHost: " + host +
                                   "\r\nKeep-Alive: 300\r\nConnection: keep-alive\r\n" + c.range +
                                   "User-Agent: VeskUpdater/1.0\r\n\r\n")
        << c.pathAndQuery;
    EXPECT_EQ(client.ResultCode, 200);
  }
}

TEST(HttpSend, IgnoresProxyVariablesAndFollowsNoRedirect) {
  HttpTestServer server;
  server.SetReply(HttpReply{.StatusLine = "HTTP/1.1 302 Found",
                            .Headers = {"Location: " + server.Url("/elsewhere")}});
  // A proxy that would refuse everything: the request must not go there.
  ::setenv("http_proxy", "http://127.0.0.1:1", 1);
  ::setenv("HTTP_PROXY", "http://127.0.0.1:1", 1);
  ::setenv("ALL_PROXY", "http://127.0.0.1:1", 1);
  http::THTTPSend client;
  client.HTTPMethod("GET", server.Url("/start"));
  ::unsetenv("http_proxy");
  ::unsetenv("HTTP_PROXY");
  ::unsetenv("ALL_PROXY");
  EXPECT_EQ(client.ResultCode, 302);
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0].rfind("GET /start ", 0), 0u);
}

TEST(HttpSend, ReplyHeadersAreLookedUpByNameWithoutCaseFirstMatchWins) {
  HttpTestServer server;
  server.SetReply(HttpReply{.StatusLine = "HTTP/1.1 206 Partial Content",
                            .Headers = {"last-MODIFIED: Sun, 06 Nov 1994 08:49:37 GMT",
                                        "Last-Modified: Mon, 07 Nov 1994 08:49:37 GMT", "X-Empty:"},
                            .Body = "abcde"});
  http::THTTPSend client;
  EXPECT_TRUE(client.HTTPMethod("GET", server.Url("/")));
  client.Headers.NameValueSeparator = ':';
  EXPECT_EQ(client.ResultCode, 206);
  EXPECT_EQ(client.Headers[0], "HTTP/1.1 206 Partial Content");
  EXPECT_EQ(client.Headers.Values("Last-Modified"), " Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(client.Headers.Values("x-empty"), "");
  EXPECT_EQ(client.Headers.Values("Content-Length"), " 5");
  EXPECT_EQ(client.Headers.Values("Missing"), "");
  EXPECT_EQ(client.DownloadSize, 5);
  EXPECT_EQ(Body(client), "abcde");
}

// The owner sees the body only in whole 64 KiB pieces, each at the report of the read after
// the one that completed it; the last, shorter piece stays in Document for the end.
TEST(HttpSend, BodyReachesDocumentInWholePiecesAfterTheNextRead) {
  const std::string body = PatternBytes(3 * 65536 + 8197);
  HttpTestServer server;
  // Small pieces with pauses: many reads, so a piece would show half-done if it could.
  server.SetReply(HttpReply{.Body = body, .PieceSize = 20000, .PieceDelay = 2ms});
  http::THTTPSend client;
  std::string gathered;
  std::vector<int64_t> seen;
  int reads = 0;
  client.Sock.OnStatus = [&](vcl::TObject* sender, http::THookSocketReason reason,
                             const std::string&) {
    EXPECT_EQ(sender, &client);
    if (reason != http::HR_ReadCount) return;
    ++reads;
    if (client.Document.Size() == 0) return;
    seen.push_back(client.Document.Size());
    gathered += Body(client);
    client.Document.Clear();
  };
  EXPECT_TRUE(client.HTTPMethod("GET", server.Url("/")));
  // Never a piece in part. Which pieces show before the end depends on how the reads fall (a
  // loaded machine may join the last ones), but the first ones always do.
  EXPECT_GE(seen.size(), 2u);
  for (int64_t size : seen)
    EXPECT_EQ(size, 65536);
  EXPECT_GT(reads, static_cast<int>(seen.size()));
  EXPECT_EQ(client.Document.Size(), static_cast<int64_t>(body.size() - 65536 * seen.size()));
  EXPECT_EQ(gathered + Body(client), body);
  EXPECT_EQ(client.DownloadSize, static_cast<int64_t>(body.size()));
}

// How the body ends when the server does not keep to what it announced, or announces nothing.
TEST(HttpSend, BodyEndsAsTheServerSentIt) {
  const std::string body = PatternBytes(100000);
  struct Case {
    const char* name;
    HttpReply reply;
    bool complete;
    int64_t downloadSize;
    std::string document;
  } cases[] = {
      {"exact", HttpReply{.Body = body}, true, 100000, body},
      {"empty with length 0", HttpReply{.Body = ""}, true, 0, ""},
      {"no length, ends with the connection",
       HttpReply{
           .Body = body, .ContentLength = HttpReply::Length::None, .Then = HttpReply::End::Close},
       true, 0, body},
      {"no length, empty",
       HttpReply{.ContentLength = HttpReply::Length::None, .Then = HttpReply::End::Close}, true, 0,
       ""},
      {"dropped mid-body",
       HttpReply{.Body = body, .SendLimit = 70000, .Then = HttpReply::End::Close}, false, 100000,
       body.substr(0, 70000)},
      {"longer than announced",
       HttpReply{
           .Body = "0123456789extra", .ContentLength = HttpReply::Length::Given, .GivenLength = 10},
       true, 10, "0123456789extra"},
      {"chunked",
       HttpReply{.Headers = {"Transfer-Encoding: chunked"},
                 .Body = "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n",
                 .ContentLength = HttpReply::Length::None},
       true, 0, "hello world"},
  };
  for (Case& c : cases) {
    HttpTestServer server;
    server.SetReply(c.reply);
    http::THTTPSend client;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(client.HTTPMethod("GET", server.Url("/f")), c.complete) << c.name;
    // A kept-open connection after a complete body must not hold the client.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << c.name;
    EXPECT_EQ(client.ResultCode, 200) << c.name;
    EXPECT_EQ(client.DownloadSize, c.downloadSize) << c.name;
    EXPECT_TRUE(Body(client) == c.document) << c.name << ": " << client.Document.Size();
  }
}

TEST(HttpSend, NoReplyGivesStatus500) {
  HttpTestServer server;
  server.SetReply(HttpReply{.StatusLine = "", .Then = HttpReply::End::Close});
  http::THTTPSend client;
  EXPECT_FALSE(client.HTTPMethod("GET", server.Url("/")));
  EXPECT_EQ(client.ResultCode, 500);
  EXPECT_EQ(client.Headers.Count(), 0);

  // Nobody listens on a port that was just freed.
  const std::string refused = server.Url("/");
  server.Stop();
  http::THTTPSend other;
  EXPECT_FALSE(other.HTTPMethod("GET", refused));
  EXPECT_EQ(other.ResultCode, 500);

  http::THTTPSend tls;
  EXPECT_FALSE(tls.HTTPMethod("GET", "https://127.0.0.1:1/"));
  EXPECT_EQ(tls.ResultCode, 500);
}

TEST(HttpSend, StalledServerTimesOutAfterTheWaitForData) {
  EXPECT_EQ(http::THTTPSend().Timeout, 90000); // what the program keeps
  ShortTimeout timeout(300);
  struct Case {
    const char* name;
    HttpReply reply;
    int resultCode;
  } cases[] = {
      {"before the reply", HttpReply{.StatusLine = "", .Then = HttpReply::End::Stall}, 500},
      {"mid-body",
       HttpReply{.Body = PatternBytes(1000), .SendLimit = 400, .Then = HttpReply::End::Stall}, 200},
  };
  for (Case& c : cases) {
    HttpTestServer server;
    server.SetReply(c.reply);
    http::THTTPSend client;
    EXPECT_EQ(client.Timeout, 300);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(client.HTTPMethod("GET", server.Url("/")));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, 290ms) << c.name;
    EXPECT_LT(took, 5s) << c.name;
    EXPECT_EQ(client.ResultCode, c.resultCode) << c.name;
  }
  EXPECT_EQ(http::THTTPSend().Timeout, 300);
}

// The stop flag, set from another thread, ends a request that waits on a silent server at once
// (the wait is 90 s): the request returns, and the connection is closed.
TEST(HttpSend, StopFlagFromAnotherThreadEndsAStalledRequestAtOnce) {
  HttpTestServer server;
  server.SetReply(HttpReply{.StatusLine = "", .Then = HttpReply::End::Stall});
  http::THTTPSend client;
  std::chrono::steady_clock::time_point stopAt;
  std::thread stopper([&] {
    ASSERT_TRUE(server.WaitForRequests(1, 5s));
    std::this_thread::sleep_for(50ms);
    stopAt = std::chrono::steady_clock::now();
    client.Sock.StopFlag = true;
  });
  EXPECT_FALSE(client.HTTPMethod("GET", server.Url("/")));
  const auto took = std::chrono::steady_clock::now() - stopAt;
  stopper.join();
  EXPECT_TRUE(client.Sock.StopFlag);
  EXPECT_LT(took, 100ms) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
  EXPECT_TRUE(server.WaitForClientCloses(1, 5s));
}

TEST(HttpSend, WaitHandleIsReportedWhileWaitingForData) {
  HttpTestServer server;
  server.SetReply(HttpReply{.StatusLine = "", .Then = HttpReply::End::Stall});
  int wake = ::eventfd(0, EFD_CLOEXEC);
  ASSERT_GE(wake, 0);
  http::THTTPSend client;
  client.Sock.WaitHandle = wake;
  std::vector<http::THookSocketReason> reasons;
  client.Sock.OnStatus = [&](vcl::TObject*, http::THookSocketReason reason, const std::string&) {
    reasons.push_back(reason);
    if (reason == http::HR_Wait) client.Sock.StopFlag = true;
  };
  std::thread waker([&] {
    server.WaitForRequests(1, 5s);
    uint64_t one = 1;
    EXPECT_EQ(::write(wake, &one, sizeof one), 8);
  });
  EXPECT_FALSE(client.HTTPMethod("GET", server.Url("/")));
  waker.join();
  ::close(wake);
  ASSERT_GE(reasons.size(), 4u);
  EXPECT_EQ(reasons[0], http::HR_ResolvingBegin);
  EXPECT_EQ(reasons[1], http::HR_SocketCreate);
  EXPECT_EQ(reasons[2], http::HR_Connect);
  EXPECT_EQ(std::count(reasons.begin(), reasons.end(), http::HR_Wait), 1);
  EXPECT_EQ(reasons.back(), http::HR_SocketClose);
}

// A stop at the very first report sends nothing at all.
TEST(HttpSend, StopAtTheFirstReportConnectsNowhere) {
  HttpTestServer server;
  server.SetReply(HttpReply{.Body = "x"});
  http::THTTPSend client;
  client.Sock.OnStatus = [&](vcl::TObject*, http::THookSocketReason, const std::string&) {
    client.Sock.StopFlag = true;
  };
  EXPECT_FALSE(client.HTTPMethod("GET", server.Url("/")));
  EXPECT_EQ(client.ResultCode, 500);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(server.Connections(), 0u);
}

// A failure raised by the status hook ends the request and reaches the caller.
TEST(HttpSend, FailureInStatusHookReachesTheCaller) {
  HttpTestServer server;
  server.SetReply(HttpReply{.Body = PatternBytes(200000)});
  http::THTTPSend client;
  client.Sock.OnStatus = [&](vcl::TObject*, http::THookSocketReason reason, const std::string&) {
    if (reason == http::HR_ReadCount && client.Document.Size() > 0)
      throw vcl::EWriteError("Stream write error");
  };
  EXPECT_THROW(client.HTTPMethod("GET", server.Url("/")), vcl::EWriteError);
  EXPECT_TRUE(server.WaitForClientCloses(1, 5s));
}

TEST(HttpSend, HostLineLeavesOutPort80) {
  std::unique_ptr<HttpTestServer> server;
  try {
    server = std::make_unique<HttpTestServer>(80);
  } catch (const std::exception& e) {
    GTEST_SKIP() << "port 80 is not available here: " << e.what();
  }
  server->SetReply(HttpReply{.Body = "ok"});
  http::THTTPSend client;
  EXPECT_TRUE(client.HTTPMethod("GET", "http://127.0.0.1/x"));
  http::THTTPSend explicitPort;
  EXPECT_TRUE(explicitPort.HTTPMethod("GET", "http://127.0.0.1:80/y"));
  ASSERT_EQ(server->Requests().size(), 2u);
  for (const std::string& request : server->Requests())
    EXPECT_NE(request.find("\r\nHost: 127.0.0.1\r\n"), std::string::npos) << request;
}
