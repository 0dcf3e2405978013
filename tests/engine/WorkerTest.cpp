// The checksum worker on real files and real threads, and StreamRangeCrc on streams.
#include "engine/Worker.h"
#include "support/Crc32.h"

#include "WorkerTestSupport.h"
#include "tests/tools/ChildProcess.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <fcntl.h>
#include <unistd.h>

using namespace worktest;

namespace {

uint32_t ZlibCrc(const std::string& bytes) {
  return static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

struct ChecksumRun {
  bool Failed;
  uint32_t Crc;
  std::vector<ProgressCall> Calls;
};

ChecksumRun RunChecksum(const std::string& path, vcl::TEvent* cancel, ProgressRecorder& rec) {
  TChecksumThread worker(path, cancel, rec.Callback());
  worker.WaitProcessingMessages();
  return {worker.FFailed, worker.FCrc, rec.Calls()};
}

// The calls expected for an uncancelled read of a file of this size.
std::vector<ProgressCall> ChunkCalls(const std::string& name, int64_t size) {
  std::vector<ProgressCall> calls{{name, 0, size}};
  for (int64_t pos = 0; pos < size;) {
    pos += std::min<int64_t>(65536, size - pos);
    calls.push_back({name, pos, size});
  }
  return calls;
}

// A child process that holds a file open for writing through the os layer until released.
class FileHolder {
public:
  // Open for writing, others may read, the file must exist (3).
  explicit FileHolder(const std::string& path)
      : FChild({OS_HOLDER_PATH, "open", path, "w", "r", "3"}), FHeld(FChild.ReadLine() == "ok") {}
  bool Held() const { return FHeld; }

private:
  vesktest::ChildProcess FChild;
  bool FHeld;
};

} // namespace

TEST(WorkerChecksumTest, ReadsWholeChunksAndReportsAfterEach) {
  ScratchDir dir;
  for (size_t size : {size_t{0}, size_t{1}, size_t{65535}, size_t{65536}, size_t{65537},
                      size_t{3 * 65536 + 100}}) {
    SCOPED_TRACE(size);
    const std::string path = dir / ("f" + std::to_string(size));
    const std::string bytes = SampleBytes(size, static_cast<unsigned>(size));
    WriteFile(path, bytes);
    ProgressRecorder rec;
    const ChecksumRun run = RunChecksum(path, nullptr, rec);
    EXPECT_FALSE(run.Failed);
    EXPECT_EQ(run.Crc, ZlibCrc(bytes));
    EXPECT_EQ(run.Calls, ChunkCalls(path, static_cast<int64_t>(size)));
  }
  // No callback, no cancel event: the same value.
  const std::string path = dir / "nocallback";
  WriteFile(path, "123456789");
  TChecksumThread worker(path, nullptr, nullptr);
  worker.WaitProcessingMessages();
  EXPECT_EQ(worker.FCrc, 0xCBF43926u);
}

TEST(WorkerChecksumTest, FileOver4GiBIsReadToItsEnd) {
  ScratchDir dir;
  const std::string path = dir / "sparse";
  const int64_t size = (int64_t{1} << 32) + 65536 + 3; // ends with a short chunk
  {
    const int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, "tail", 4, size - 4), 4);
    close(fd);
  }
  // Zeros up to the tail: combine the CRC of one 64 KiB zero block over the whole length.
  const std::string zeros(65536, '\0');
  const uLong zeroBlock = crc32(0, reinterpret_cast<const Bytef*>(zeros.data()), 65536);
  uLong expected = 0;
  int64_t left = size - 4;
  for (; left >= 65536; left -= 65536)
    expected = crc32_combine(expected, zeroBlock, 65536);
  expected = crc32(expected, reinterpret_cast<const Bytef*>(zeros.data()), static_cast<uInt>(left));
  expected = crc32(expected, reinterpret_cast<const Bytef*>("tail"), 4);

  ProgressRecorder rec;
  const ChecksumRun run = RunChecksum(path, nullptr, rec);
  EXPECT_FALSE(run.Failed);
  EXPECT_EQ(run.Crc, static_cast<uint32_t>(expected));
  ASSERT_EQ(run.Calls.size(), size_t{2 + 65536 + 1});
  EXPECT_EQ(run.Calls.front(), (ProgressCall{path, 0, size}));
  EXPECT_EQ(run.Calls[65536], (ProgressCall{path, int64_t{1} << 32, size}));
  EXPECT_EQ(run.Calls.back(), (ProgressCall{path, size, size}));
}

TEST(WorkerChecksumTest, CancellationIsSeenBeforeEachChunkAndInTheFinalStep) {
  ScratchDir dir;
  const std::string path = dir / "f";
  const int64_t size = 5 * 65536;
  WriteFile(path, SampleBytes(size));
  struct Case {
    const char* what;
    size_t setOnCall; // 0: set before the job starts
    size_t expectedCalls;
  } cases[] = {
      {"already set", 0, 0},
      {"set after the second chunk", 3, 3},
      {"set after the last chunk", 6, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vcl::TEvent cancel;
    if (c.setOnCall == 0) cancel.SetEvent();
    ProgressRecorder rec;
    rec.OnCall = [&](size_t n, const ProgressCall&) {
      if (n == c.setOnCall) cancel.SetEvent();
    };
    const ChecksumRun run = RunChecksum(path, &cancel, rec);
    EXPECT_FALSE(run.Failed);
    EXPECT_EQ(run.Crc, 0u);
    const auto all = ChunkCalls(path, size);
    EXPECT_EQ(run.Calls, std::vector<ProgressCall>(all.begin(), all.begin() + c.expectedCalls));
  }
  // Set before the start, the job does not even look for the file.
  vcl::TEvent cancel(true, true);
  ProgressRecorder rec;
  const ChecksumRun run = RunChecksum(dir / "missing", &cancel, rec);
  EXPECT_FALSE(run.Failed);
  EXPECT_EQ(run.Crc, 0u);
}

TEST(WorkerChecksumTest, FilesThatCannotBeOpenedFailWithoutProgress) {
  ScratchDir dir;
  const std::string held = dir / "held";
  WriteFile(held, "some bytes");
  FileHolder holder(held);
  ASSERT_TRUE(holder.Held());
  for (const std::string& path : {dir / "missing", held}) {
    SCOPED_TRACE(path);
    vcl::TEvent cancel;
    ProgressRecorder rec;
    const ChecksumRun run = RunChecksum(path, &cancel, rec);
    EXPECT_TRUE(run.Failed);
    EXPECT_EQ(run.Crc, 0u);
    EXPECT_TRUE(run.Calls.empty());
  }
}

TEST(WorkerChecksumTest, FailureWhileReadingKeepsTheCrcOfWhatWasRead) {
  ScratchDir dir;
  const std::string path = dir / "shrinking";
  const std::string bytes = SampleBytes(3 * 65536);
  WriteFile(path, bytes);
  // The file loses its tail behind the worker's back after the first chunk: the next read
  // comes up short. A failure raised by the callback ends the job the same way.
  for (bool throwInCallback : {false, true}) {
    SCOPED_TRACE(throwInCallback);
    WriteFile(path, bytes);
    ProgressRecorder rec;
    rec.OnCall = [&](size_t n, const ProgressCall&) {
      if (n != 2) return;
      if (throwInCallback) throw std::runtime_error("callback failed");
      ASSERT_EQ(truncate(path.c_str(), 65536 + 10), 0);
    };
    const ChecksumRun run = RunChecksum(path, nullptr, rec);
    EXPECT_TRUE(run.Failed);
    EXPECT_EQ(run.Crc, ZlibCrc(bytes.substr(0, 65536)));
    EXPECT_EQ(run.Calls.size(), 2u);
  }
}

TEST(WorkerStreamRangeCrcTest, ContinuesOverARangeAndRestoresThePosition) {
  const std::string bytes = SampleBytes(200000);
  vcl::TMemoryStream s;
  s.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  struct Case {
    int64_t position, count, expectedPositionAfter;
    size_t from, len;
  } cases[] = {
      {1000, 5, 1000, 1000, 5},
      {7, 150000, 7, 7, 150000},
      {123, 0, 0, 0, 200000}, // the whole stream from its start
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    s.SetPosition(c.position);
    const uint32_t crc = StreamRangeCrc(s, c.count, 0xFFFFFFFFu);
    EXPECT_EQ(FinishCrc32(crc), ZlibCrc(bytes.substr(c.from, c.len)));
    EXPECT_EQ(s.Position(), c.expectedPositionAfter);
  }
  // The running value continues from the one passed in and is not finished.
  s.SetPosition(0);
  const uint32_t head = StreamRangeCrc(s, 100, 0xFFFFFFFFu);
  s.SetPosition(100);
  EXPECT_EQ(FinishCrc32(StreamRangeCrc(s, 200, head)), ZlibCrc(bytes.substr(0, 300)));
  // Too few bytes: the failure reaches the caller with the position set back.
  s.SetPosition(199990);
  EXPECT_THROW(StreamRangeCrc(s, 11, 0xFFFFFFFFu), vcl::EReadError);
  EXPECT_EQ(s.Position(), 199990);
  // An empty stream with Count 0: the value comes back as it went in, at position 0.
  vcl::TMemoryStream empty;
  EXPECT_EQ(StreamRangeCrc(empty, 0, 0x12345678u), 0x12345678u);
  EXPECT_EQ(empty.Position(), 0);
}
