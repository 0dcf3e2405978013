// The download worker with real threads, real files and real servers on 127.0.0.1: the ".part"
// rules and resume, what faulty replies leave behind, cancellation, the unchanged-copy tests,
// the URL on the wire, failures of the job, and end-to-end runs against nginx.
#include "engine/DownloadThread.h"
#include "platform/http/HTTPSend.h"
#include "platform/vcl/DateUtils.h"
#include "tests/tools/ChildProcess.h"
#include "tests/tools/HttpTestServer.h"
#include "tests/tools/Nginx.h"
#include "tests/tools/ProgressRecorder.h"
#include "tests/tools/TestFiles.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

using namespace std::chrono_literals;
using vesktest::Exists;
using vesktest::HttpReply;
using vesktest::HttpTestServer;
using vesktest::NginxServer;
using vesktest::PatternBytes;
using vesktest::ReadFile;
using vesktest::WriteFile;

namespace {

constexpr int64_t kPiece = 65536;

uint32_t Crc(const std::string& data) {
  return static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

std::string Contents(vcl::TMemoryStream& stream) {
  auto* p = static_cast<const char*>(stream.Memory());
  return std::string(p, p + stream.Size());
}

// The server date used throughout, and what it is in local time when the machine runs three
// hours ahead of UTC (which every test here arranges): 6 November 1994, 11:49:37.
const std::string kServerDate = "Sun, 06 Nov 1994 08:49:37 GMT";
constexpr time_t kServerTime = 784111777;
constexpr double kLocalServerDate = 34644 + (11 * 3600 + 49 * 60 + 37) / 86400.0;
constexpr double kHalfMs = 0.5 / 86400000.0;

using Call = vesktest::ProgressCall;
using Progress = vesktest::ProgressRecorder;

// Answers like a file server: "Range: bytes=N-" gets a 206 with the rest of body.
HttpReply ServeRange(const std::string& request, const std::string& body,
                     std::vector<std::string> headers = {}) {
  const std::string key = "\r\nRange: bytes=";
  size_t at = request.find(key);
  HttpReply reply;
  reply.Headers = std::move(headers);
  if (at == std::string::npos) {
    reply.Body = body;
    return reply;
  }
  size_t from = std::stoull(request.substr(at + key.size()));
  reply.StatusLine = "HTTP/1.1 206 Partial Content";
  reply.Headers.push_back("Content-Range: bytes " + std::to_string(from) + "-" +
                          std::to_string(body.size() - 1) + "/" + std::to_string(body.size()));
  reply.Body = body.substr(from);
  return reply;
}

std::string RangeLine(const std::string& request) {
  size_t at = request.find("\r\nRange: ");
  if (at == std::string::npos) return {};
  return request.substr(at + 2, request.find("\r\n", at + 2) - at - 2);
}

struct Outcome {
  TDownloadResult result;
  vcl::TDateTime lastModified;
  uint32_t crc;
  bool failed;
};

// The caller's side of a job: the pumped wait, then the results. FResult and FLastModified
// must be final when the wait returns, even when an abort released it early.
Outcome Finish(std::unique_ptr<TDownloadThread> worker) {
  worker->WaitProcessingMessages();
  const TDownloadResult released = worker->FResult;
  const vcl::TDateTime date = worker->FLastModified;
  worker->WaitFor();
  EXPECT_EQ(worker->FResult, released);
  EXPECT_EQ(worker->FLastModified, date);
  return {worker->FResult, worker->FLastModified, worker->FCrc, worker->FFailed};
}

class DownloadTest : public ::testing::Test {
protected:
  void SetUp() override {
    ::setenv("TZ", "<+03>-3", 1);
    ::tzset();
    std::string pattern = std::filesystem::temp_directory_path().string() + "/vesk-dl-XXXXXX";
    ASSERT_TRUE(::mkdtemp(pattern.data()));
    FDir = pattern;
  }
  void TearDown() override {
    http::SetDefaultTimeout(90000);
    std::filesystem::remove_all(FDir);
  }
  // A fresh folder for one case of a table.
  std::string CaseDir() {
    std::string dir = FDir + "/" + std::to_string(++FCases);
    std::filesystem::create_directories(dir);
    return dir;
  }

  std::string FDir;
  int FCases = 0;
  HttpTestServer FServer;
  vcl::TEvent FCancel; // manual reset, clear
};

// Progress of a file job from `from` to `total`: (from, 0) before the request, one call per
// 64 KiB piece with the total, and (total, total) at the end.
void ExpectProgress(const std::vector<Call>& calls, const std::string& url, int64_t from,
                    int64_t total) {
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls.front(), (Call{url, from, 0}));
  EXPECT_EQ(calls.back(), (Call{url, total, total}));
  for (size_t i = 1; i + 1 < calls.size(); ++i) {
    EXPECT_EQ(calls[i].Total, total) << calls[i];
    EXPECT_EQ((calls[i].Current - from) % kPiece, 0) << calls[i];
    EXPECT_GT(calls[i].Current, calls[i - 1].Current) << calls[i];
  }
  // Pieces reach the worker while the body arrives, not only at its end.
  EXPECT_GE(calls.size(), static_cast<size_t>((total - from) / kPiece));
}

TEST_F(DownloadTest, PartFileIsStartedOverOrResumed) {
  const std::string file = PatternBytes(300000, 7);
  FServer.SetHandler([&](const std::string& request) { return ServeRange(request, file); });
  struct Case {
    const char* name;
    int64_t partSize; // -1: no ".part" file
    int64_t from;
  } cases[] = {
      {"no .part file", -1, 0},
      {"empty", 0, 0},
      {"8192 bytes start over", 8192, 0},
      {"8193 bytes keep their first byte", 8193, 1},
      {"100000 bytes", 100000, 100000 - 8192},
      {"the whole file", 300000, 300000 - 8192},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string target = CaseDir() + "/archive.lzma";
    if (c.partSize >= 0) {
      // The kept prefix is right; the last 8192 bytes are garbage that must be fetched again.
      const int64_t kept = std::max<int64_t>(0, c.partSize - 8192);
      WriteFile(target + ".part",
                file.substr(0, kept) + std::string(static_cast<size_t>(c.partSize - kept), 'x'));
    }
    const size_t before = FServer.Requests().size();
    const std::string url = FServer.Url("/archive.lzma");
    Progress progress;
    Outcome r =
        Finish(TDownloadThread::CreateForFile(url, target, 0, &FCancel, progress.Callback()));
    EXPECT_EQ(r.result, drComplete);
    EXPECT_FALSE(r.failed);
    EXPECT_EQ(r.crc, Crc(file));
    EXPECT_TRUE(ReadFile(target) == file);
    EXPECT_FALSE(Exists(target + ".part"));
    ASSERT_EQ(FServer.Requests().size(), before + 1);
    EXPECT_EQ(RangeLine(FServer.Requests().back()),
              c.from > 0 ? "Range: bytes=" + std::to_string(c.from) + "-" : "");
    ExpectProgress(progress.Calls(), url, c.from, 300000);
  }
}

// What each kind of bad reply ends with, and what it leaves of the ".part" file.
TEST_F(DownloadTest, FaultyRepliesEndWithTheirResultAndPartFile) {
  http::SetDefaultTimeout(300); // for the stalled server; the program keeps 90 s
  const std::string body = PatternBytes(100000, 3);
  struct Case {
    const char* name;
    HttpReply reply;
    TDownloadResult result;
    int64_t partLeft; // -1: deleted
    bool moved;
  } cases[] = {
      {"404 with a body", HttpReply::Status(404, "Not Found", PatternBytes(200000)), drFailed, -1,
       false},
      {"no reply at all", HttpReply{.StatusLine = "", .Then = HttpReply::End::Close}, drFailed, -1,
       false},
      {"dropped mid-body",
       HttpReply{.Body = body, .SendLimit = 70000, .Then = HttpReply::End::Close}, drFailed, 70000,
       false},
      {"shorter than announced",
       HttpReply{.Body = body.substr(0, 50000),
                 .ContentLength = HttpReply::Length::Given,
                 .GivenLength = 100000,
                 .Then = HttpReply::End::Close},
       drFailed, 50000, false},
      {"longer than announced",
       HttpReply{
           .Body = "0123456789ABCDE", .ContentLength = HttpReply::Length::Given, .GivenLength = 10},
       drFailed, 15, false},
      {"no length, with a body",
       HttpReply{
           .Body = body, .ContentLength = HttpReply::Length::None, .Then = HttpReply::End::Close},
       drFailed, 100000, false},
      {"no length, empty",
       HttpReply{.ContentLength = HttpReply::Length::None, .Then = HttpReply::End::Close},
       drComplete, -1, true},
      {"stalled mid-body",
       HttpReply{.Body = body, .SendLimit = 70000, .Then = HttpReply::End::Stall}, drFailed, 70000,
       false},
      {"206 without a range request",
       HttpReply{.StatusLine = "HTTP/1.1 206 Partial Content", .Body = body}, drComplete, -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FServer.SetReply(c.reply);
    const std::string target = CaseDir() + "/a.bin";
    Outcome r =
        Finish(TDownloadThread::CreateForFile(FServer.Url("/a.bin"), target, 0, &FCancel, {}));
    EXPECT_EQ(r.result, c.result);
    EXPECT_FALSE(r.failed);
    if (c.partLeft < 0) {
      EXPECT_FALSE(Exists(target + ".part"));
    } else {
      EXPECT_EQ(std::filesystem::file_size(target + ".part"), static_cast<uintmax_t>(c.partLeft));
    }
    EXPECT_EQ(Exists(target), c.moved);
    if (c.moved) {
      EXPECT_TRUE(ReadFile(target) == c.reply.Body);
    }
  }
}

// A reply that ends inside its header block, by a closed connection or a stall, is a lost
// connection, on a fresh download and on a resume alike: the ".part" file stays as it was and
// no target appears. Only a cut before any status line is no reply at all, and only a cut after
// the blank line leaves a whole reply (here an empty body of announced length 0).
TEST_F(DownloadTest, ReplyCutInsideItsHeaderBlockIsALostConnection) {
  http::SetDefaultTimeout(300); // for the stalled server; the program keeps 90 s
  const std::string file = PatternBytes(30000, 5);
  const std::string part = file.substr(0, 20000);
  enum Ends { NoReply, Lost, Whole };
  struct Cut {
    const char* name;
    size_t headLines; // whole lines of the head that are sent
    size_t moreBytes; // bytes of the next line sent after them
    Ends ends;
  } const cuts[] = {
      {"before the status line", 0, 0, NoReply},   {"inside the status line", 0, 11, NoReply},
      {"after the status line", 1, 0, Lost},       {"inside a header line", 1, 8, Lost},
      {"after a header line", 2, 0, Lost},         {"after the last header line", 3, 0, Lost},
      {"right after the blank line", 4, 0, Whole},
  };
  for (bool resume : {false, true}) {
    const std::vector<std::string> head = {
        resume ? "HTTP/1.1 206 Partial Content" : "HTTP/1.1 200 OK",
        "Last-Modified: " + kServerDate, "Content-Length: 0", ""};
    for (const Cut& cut : cuts) {
      for (HttpReply::End end : {HttpReply::End::Close, HttpReply::End::Stall}) {
        SCOPED_TRACE(testing::Message()
                     << cut.name << (resume ? ", resume" : ", fresh")
                     << (end == HttpReply::End::Close ? ", closed" : ", stalled"));
        std::string sent;
        for (size_t i = 0; i < cut.headLines; ++i)
          sent += head[i] + "\r\n";
        if (cut.moreBytes > 0) sent += head[cut.headLines].substr(0, cut.moreBytes);
        FServer.SetReply(HttpReply{.StatusLine = "", .Body = sent, .Then = end});
        const std::string target = CaseDir() + "/a.bin";
        if (resume) WriteFile(target + ".part", part);
        Outcome r =
            Finish(TDownloadThread::CreateForFile(FServer.Url("/a.bin"), target, 0, &FCancel, {}));
        EXPECT_FALSE(r.failed);
        EXPECT_EQ(RangeLine(FServer.Requests().back()), resume ? "Range: bytes=11808-" : "");
        const std::string before = resume ? part : "";
        switch (cut.ends) {
        case NoReply:
          EXPECT_EQ(r.result, drFailed);
          EXPECT_FALSE(Exists(target + ".part"));
          EXPECT_FALSE(Exists(target));
          break;
        case Lost:
          EXPECT_EQ(r.result, drFailed);
          EXPECT_TRUE(Exists(target + ".part") && ReadFile(target + ".part") == before);
          EXPECT_FALSE(Exists(target));
          break;
        case Whole:
          EXPECT_EQ(r.result, drComplete);
          EXPECT_FALSE(Exists(target + ".part"));
          EXPECT_TRUE(Exists(target) && ReadFile(target) == before);
          break;
        }
      }
    }
  }
}

TEST_F(DownloadTest, NoServerFailsAndDeletesThePartFile) {
  const std::string url = FServer.Url("/a.bin");
  FServer.Stop();
  const std::string target = FDir + "/a.bin";
  WriteFile(target + ".part", PatternBytes(20000));
  Outcome r = Finish(TDownloadThread::CreateForFile(url, target, 0, &FCancel, {}));
  EXPECT_EQ(r.result, drFailed);
  EXPECT_FALSE(Exists(target + ".part"));
  EXPECT_FALSE(Exists(target));
}

TEST_F(DownloadTest, DroppedDownloadIsResumedToTheRightCrc) {
  const std::string file = PatternBytes(250000, 11);
  int replies = 0;
  FServer.SetHandler([&](const std::string& request) {
    if (replies++ == 0)
      return HttpReply{.Body = file, .SendLimit = 150000, .Then = HttpReply::End::Close};
    return ServeRange(request, file);
  });
  const std::string target = FDir + "/a.bin";
  const std::string url = FServer.Url("/a.bin");
  Outcome first = Finish(TDownloadThread::CreateForFile(url, target, 0, &FCancel, {}));
  ASSERT_EQ(first.result, drFailed);
  ASSERT_EQ(std::filesystem::file_size(target + ".part"), 150000u);

  Outcome second = Finish(TDownloadThread::CreateForFile(url, target, 0, &FCancel, {}));
  EXPECT_EQ(second.result, drComplete);
  EXPECT_EQ(second.crc, Crc(file));
  EXPECT_TRUE(ReadFile(target) == file);
  EXPECT_EQ(RangeLine(FServer.Requests().back()), "Range: bytes=141808-");
}

TEST_F(DownloadTest, ExistingTargetMakesTheMoveFailAndKeepsThePartFile) {
  const std::string body = PatternBytes(5000);
  FServer.SetReply(HttpReply{.Body = body});
  const std::string target = FDir + "/a.bin";
  WriteFile(target, "stale");
  Outcome r =
      Finish(TDownloadThread::CreateForFile(FServer.Url("/a.bin"), target, 0, &FCancel, {}));
  EXPECT_EQ(r.result, drComplete);
  EXPECT_EQ(r.crc, Crc(body));
  EXPECT_EQ(ReadFile(target), "stale");
  EXPECT_TRUE(ReadFile(target + ".part") == body);
}

// A cancel that is set before the worker has connected stops it before any request, and the
// ".part" file stays as it was for a later resume.
TEST_F(DownloadTest, CancelSetBeforeConnectingKeepsThePartFile) {
  FServer.SetReply(HttpReply{.Body = PatternBytes(50000)});
  const std::string target = FDir + "/a.bin";
  const std::string part = PatternBytes(20000, 5);
  WriteFile(target + ".part", part);
  FCancel.SetEvent();
  Progress progress;
  const std::string url = FServer.Url("/a.bin");
  Outcome r = Finish(TDownloadThread::CreateForFile(url, target, 0, &FCancel, progress.Callback()));
  EXPECT_EQ(r.result, drCancelled);
  EXPECT_FALSE(r.failed);
  EXPECT_TRUE(ReadFile(target + ".part") == part);
  EXPECT_FALSE(Exists(target));
  EXPECT_EQ(FServer.Requests().size(), 0u);
  EXPECT_EQ(progress.Calls(), (std::vector<Call>{{url, 20000 - 8192, 0}}));
}

// A cancel while the server sends nothing (its wait for data is 90 s) releases the caller at
// once; what arrived in whole pieces stays in the ".part" file.
TEST_F(DownloadTest, CancelWhileTheServerStallsReleasesTheCallerAtOnce) {
  const std::string body = PatternBytes(300000, 9);
  FServer.SetReply(HttpReply{.Body = body, .SendLimit = 150000, .Then = HttpReply::End::Stall});
  const std::string target = FDir + "/a.bin";
  auto worker = TDownloadThread::CreateForFile(FServer.Url("/a.bin"), target, 0, &FCancel, {});
  std::chrono::steady_clock::time_point cancelAt;
  std::thread user([&] {
    FServer.WaitForRequests(1, 5s);
    std::this_thread::sleep_for(300ms); // the 150000 bytes are in, the server stalls
    cancelAt = std::chrono::steady_clock::now();
    FCancel.SetEvent();
  });
  worker->WaitProcessingMessages();
  const auto released = std::chrono::steady_clock::now();
  user.join();
  EXPECT_EQ(worker->FResult, drCancelled);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(released - cancelAt);
  std::printf("released %lld ms after the cancel\n", static_cast<long long>(ms.count()));
  EXPECT_LT(ms, 100ms);
  worker.reset();
  EXPECT_TRUE(FServer.WaitForClientCloses(1, 5s));
  // The first piece has surely been followed by a further read; the second may have come with
  // the last read before the stall, and then it was still in the client's hands.
  const std::string part = ReadFile(target + ".part");
  EXPECT_TRUE(part.size() == kPiece || part.size() == 2 * kPiece) << part.size();
  EXPECT_TRUE(part == body.substr(0, part.size()));
}

// Stream mode with a known date: an equal server date stops the transfer at the first piece;
// an earlier one counts as unchanged only for a body that arrives whole before any report.
TEST_F(DownloadTest, KnownDateDecidesWhetherTheServerCopyIsUnchanged) {
  const std::string big = PatternBytes(200 * 1024, 21);
  const std::string small = PatternBytes(10 * 1024, 22);
  struct Case {
    const char* name;
    vcl::TDateTime known;
    const std::string& body;
    TDownloadResult result;
    bool written;
  } cases[] = {
      {"equal, 200 KiB", kLocalServerDate, big, drNotModified, false},
      {"half a millisecond apart, 200 KiB", kLocalServerDate + kHalfMs, big, drNotModified, false},
      {"equal, 10 KiB", kLocalServerDate, small, drNotModified, true},
      {"server a day older, 10 KiB", kLocalServerDate + 1, small, drNotModified, true},
      {"server a day older, 200 KiB", kLocalServerDate + 1, big, drComplete, true},
      {"server a day newer, 10 KiB", kLocalServerDate - 1, small, drComplete, true},
      {"server a day newer, 200 KiB", kLocalServerDate - 1, big, drComplete, true},
      {"no known date, 10 KiB", 0, small, drComplete, true},
      {"no known date, 200 KiB", 0, big, drComplete, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FServer.SetReply(HttpReply{.Headers = {"Last-Modified: " + kServerDate}, .Body = c.body});
    vcl::TMemoryStream stream;
    Outcome r = Finish(
        TDownloadThread::CreateForStream(FServer.Url("/list.xml"), stream, c.known, &FCancel, {}));
    EXPECT_EQ(r.result, c.result);
    EXPECT_FALSE(r.failed);
    EXPECT_NEAR(r.lastModified, kLocalServerDate, kHalfMs);
    if (c.written)
      EXPECT_TRUE(Contents(stream) == c.body);
    else
      EXPECT_EQ(stream.Size(), 0);
  }
}

// The reply's date, in every form a server may send, to local time; anything else is no date
// and then nothing counts as unchanged.
TEST_F(DownloadTest, LastModifiedFormsAndNonDates) {
  struct Case {
    std::vector<std::string> headers;
    vcl::TDateTime expected;
  } cases[] = {
      {{"Last-Modified: " + kServerDate}, kLocalServerDate},
      {{"last-modified: Sunday, 06-Nov-94 08:49:37 GMT"}, kLocalServerDate},
      {{"Last-Modified: Sun Nov  6 08:49:37 1994"}, kLocalServerDate},
      {{"Last-Modified: Sun, 06 Nov 1994 10:49:37 +0200"}, kLocalServerDate},
      {{"Last-Modified: Sun, 06 Nov 1994 03:49:37 EST"}, kLocalServerDate},
      {{"Last-Modified:    Sun, 06 Nov 1994 08:49:37 GMT   "}, kLocalServerDate},
      {{"Last-Modified: yesterday"}, 0},
      {{"Last-Modified: 1994-11-06T08:49:37Z"}, 0},
      {{"Last-Modified: Sun, 06 Nov 1994 08:49:37"}, 0},
      {{"Last-Modified: Sun, 06 Nov 0094 08:49:37 GMT"}, 0}, // not the year 1994
      {{"Last-Modified:"}, 0},
      {{}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.headers.empty() ? "no header" : c.headers[0]);
    FServer.SetReply(HttpReply{.Headers = c.headers, .Body = "<list/>"});
    vcl::TMemoryStream stream;
    // The known date equals the true server date: only a date that was read can match it.
    Outcome r = Finish(
        TDownloadThread::CreateForStream(FServer.Url("/"), stream, kLocalServerDate, &FCancel, {}));
    EXPECT_NEAR(r.lastModified, c.expected, kHalfMs);
    EXPECT_EQ(r.result, c.expected == 0 ? drComplete : drNotModified);
  }
}

// A server date that local time (three hours ahead here) carries out of the years 1 to 9999
// is no date: it could be neither compared nor stored.
TEST_F(DownloadTest, ServerDateOutsideTheYearsOfADateTimeIsNoDate) {
  vcl::TDateTime last = 0;
  ASSERT_TRUE(vcl::TryEncodeDateTime(9999, 12, 31, 23, 59, 59, 0, last));
  struct Case {
    std::string date;
    vcl::TDateTime expected;
  } const cases[] = {
      {"Fri, 31 Dec 9999 20:59:59 GMT", last},
      {"Fri, 31 Dec 9999 21:00:00 GMT", 0},
      {"Fri, 31 Dec 9999 23:59:59 GMT", 0},
      {"Fri, 31 Dec 9999 23:59:59 -0100", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.date);
    FServer.SetReply(HttpReply{.Headers = {"Last-Modified: " + c.date}, .Body = "<list/>"});
    for (vcl::TDateTime known : {0.0, last}) {
      vcl::TMemoryStream stream;
      Outcome r =
          Finish(TDownloadThread::CreateForStream(FServer.Url("/"), stream, known, &FCancel, {}));
      EXPECT_NEAR(r.lastModified, c.expected, kHalfMs);
      // Only a date that was read can count as unchanged.
      EXPECT_EQ(r.result, known != 0 && c.expected != 0 ? drNotModified : drComplete);
    }
  }
}

// A stream that already holds P bytes is continued from P, whether the server answers the
// range or sends the whole file again.
TEST_F(DownloadTest, StreamIsContinuedFromItsPosition) {
  const std::string file = PatternBytes(70000, 4);
  struct Case {
    const char* name;
    bool honourRange;
    std::string expected;
  } cases[] = {
      {"206", true, "PREFIX" + file.substr(6)},
      {"200 to a range request", false, "PREFIX" + file},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FServer.SetHandler([&](const std::string& request) {
      return c.honourRange ? ServeRange(request, file) : HttpReply{.Body = file};
    });
    vcl::TMemoryStream stream;
    stream.WriteBuffer("PREFIX", 6);
    Outcome r = Finish(TDownloadThread::CreateForStream(FServer.Url("/x"), stream, 0, nullptr, {}));
    EXPECT_EQ(r.result, drComplete);
    EXPECT_EQ(RangeLine(FServer.Requests().back()), "Range: bytes=6-");
    EXPECT_TRUE(Contents(stream) == c.expected);
  }
}

// The bytes of the escaping set become %XX with upper-case digits; all others pass, and so a
// URL that already holds escapes is escaped again. Progress names the URL as it was given.
TEST_F(DownloadTest, UrlIsEscapedOnTheWire) {
  const std::pair<std::string, std::string> bytes[] = {
      {" ", "%20"},    {"_", "%5F"},    {"\"", "%22"},        {"%", "%25"},    {"<", "%3C"},
      {">", "%3E"},    {"[", "%5B"},    {"\\", "%5C"},        {"]", "%5D"},    {"^", "%5E"},
      {"`", "%60"},    {"{", "%7B"},    {"|", "%7C"},         {"}", "%7D"},    {"~", "%7E"},
      {"\x7F", "%7F"}, {"\x80", "%80"}, {"\xFF", "%FF"},      {"\x01", "%01"}, {"\t", "%09"},
      {":", ":"},      {"/", "/"},      {"?", "?"},           {"&", "&"},      {"=", "="},
      {"#", "#"},      {"+", "+"},      {"!", "!"},           {"'", "'"},      {"(", "("},
      {"*", "*"},      {",", ","},      {"-", "-"},           {".", "."},      {";", ";"},
      {"@", "@"},      {"$", "$"},      {"az09AZ", "az09AZ"},
  };
  std::string path = "/dir name/a_b%41?q=1";
  std::string wire = "/dir%20name/a%5Fb%2541?q=1";
  for (const auto& [raw, escaped] : bytes) {
    path += raw;
    wire += escaped;
  }
  FServer.SetReply(HttpReply{.Body = "x"});
  vcl::TMemoryStream stream;
  Progress progress;
  const std::string url = FServer.Url(path);
  Outcome r =
      Finish(TDownloadThread::CreateForStream(url, stream, 0, nullptr, progress.Callback()));
  EXPECT_EQ(r.result, drComplete);
  ASSERT_EQ(FServer.Requests().size(), 1u);
  const std::string request = FServer.Requests()[0];
  EXPECT_EQ(request.substr(0, request.find("\r\n")), "GET " + wire + " HTTP/1.0");
  EXPECT_EQ(progress.Calls().front().Name, url);
}

// Another process holding path open, through the os layer, until it is destroyed.
class Holder {
public:
  // Open for reading and writing, shared with nobody, created when missing (4).
  explicit Holder(const std::string& path)
      : FChild({OS_HOLDER_PATH, "open", path, "rw", "-", "4"}), FHeld(FChild.ReadLine() == "ok") {}
  bool Held() const { return FHeld; }

private:
  vesktest::ChildProcess FChild;
  bool FHeld;
};

// When the ".part" file cannot be had, CreateForFile fails and no request is ever made.
TEST_F(DownloadTest, PartFileThatCannotBeOpenedFailsBeforeAnyThread) {
  FServer.SetReply(HttpReply{.Body = "x"});
  for (int64_t size : {100, 20000}) {
    SCOPED_TRACE(size);
    const std::string target = CaseDir() + "/a.bin";
    WriteFile(target + ".part", std::string(static_cast<size_t>(size), 'p'));
    Holder holder(target + ".part");
    ASSERT_TRUE(holder.Held());
    EXPECT_THROW(TDownloadThread::CreateForFile(FServer.Url("/a"), target, 0, &FCancel, {}),
                 vcl::EFOpenError);
  }
  EXPECT_THROW(
      TDownloadThread::CreateForFile(FServer.Url("/a"), FDir + "/missing/a.bin", 0, &FCancel, {}),
      vcl::EFCreateError);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(FServer.Connections(), 0u);
}

// A stream that refuses every write, as a full disk would.
class RefusingStream : public vcl::TMemoryStream {
public:
  int64_t Write(const void*, int64_t) override { return 0; }
};

// A failure raised inside the job sets FFailed and never ends as a success, wherever it
// strikes; a ".part" file keeps what it had for a later resume.
TEST_F(DownloadTest, FailureOfTheJobIsNeverASuccess) {
  for (size_t size : {size_t{200 * 1024}, size_t{10 * 1024}}) {
    SCOPED_TRACE(size);
    FServer.SetReply(HttpReply{.Body = PatternBytes(size)});
    RefusingStream stream;
    Outcome r = Finish(TDownloadThread::CreateForStream(FServer.Url("/"), stream, 0, nullptr, {}));
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(r.result, drFailed);
  }

  // A progress callback that raises before the request: nothing was fetched.
  const std::string target = FDir + "/a.bin";
  WriteFile(target + ".part", PatternBytes(20000, 2));
  auto raising = [](const std::string&, int64_t, int64_t) -> bool {
    throw vcl::Exception("progress failed");
  };
  Outcome r =
      Finish(TDownloadThread::CreateForFile(FServer.Url("/"), target, 0, &FCancel, raising));
  EXPECT_TRUE(r.failed);
  EXPECT_EQ(r.result, drFailed);
  EXPECT_FALSE(Exists(target));
  EXPECT_TRUE(ReadFile(target + ".part") == PatternBytes(20000, 2));
}

class NginxDownloadTest : public DownloadTest {
protected:
  void SetUp() override {
    DownloadTest::SetUp();
    if (!NginxServer::Available()) GTEST_SKIP() << "nginx is not installed";
    FNginx = std::make_unique<NginxServer>();
  }
  void TearDown() override {
    FNginx.reset();
    DownloadTest::TearDown();
  }
  std::unique_ptr<NginxServer> FNginx;
};

TEST_F(NginxDownloadTest, DownloadThenResumeFromNginx) {
  const std::string file = PatternBytes(300000, 31);
  FNginx->PutFile("files/a.lzma", file, kServerTime);
  const std::string url = FNginx->Url("files/a.lzma");

  const std::string fresh = FDir + "/fresh.lzma";
  Outcome whole = Finish(TDownloadThread::CreateForFile(url, fresh, 0, &FCancel, {}));
  EXPECT_EQ(whole.result, drComplete);
  EXPECT_EQ(whole.crc, Crc(file));
  EXPECT_TRUE(ReadFile(fresh) == file);
  EXPECT_NEAR(whole.lastModified, kLocalServerDate, kHalfMs);

  const std::string resumed = FDir + "/resumed.lzma";
  WriteFile(resumed + ".part", file.substr(0, 100000 - 8192) + std::string(8192, 'x'));
  Progress progress;
  Outcome rest =
      Finish(TDownloadThread::CreateForFile(url, resumed, 0, &FCancel, progress.Callback()));
  EXPECT_EQ(rest.result, drComplete);
  EXPECT_EQ(rest.crc, Crc(file));
  EXPECT_TRUE(ReadFile(resumed) == file);
  ExpectProgress(progress.Calls(), url, 100000 - 8192, 300000);

  const std::string log = FNginx->AccessLog(2);
  EXPECT_NE(log.find("GET /files/a.lzma HTTP/1.0 200 300000 -"), std::string::npos) << log;
  EXPECT_NE(log.find("GET /files/a.lzma HTTP/1.0 206 208192 bytes=91808-"), std::string::npos)
      << log;
}

TEST_F(NginxDownloadTest, UnchangedCopyOnNginxIsRecognised) {
  FNginx->PutFile("big.xml", PatternBytes(200 * 1024, 41), kServerTime);
  FNginx->PutFile("small.xml", PatternBytes(10 * 1024, 42), kServerTime);
  struct Case {
    const char* path;
    TDownloadResult result;
    int64_t written;
  } cases[] = {{"big.xml", drNotModified, 0}, {"small.xml", drNotModified, 10 * 1024}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    vcl::TMemoryStream stream;
    Outcome r = Finish(TDownloadThread::CreateForStream(FNginx->Url(c.path), stream,
                                                        kLocalServerDate, &FCancel, {}));
    EXPECT_EQ(r.result, c.result);
    EXPECT_NEAR(r.lastModified, kLocalServerDate, kHalfMs);
    EXPECT_EQ(stream.Size(), c.written);
  }
}

} // namespace
