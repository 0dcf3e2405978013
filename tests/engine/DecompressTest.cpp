// The decompress worker: header failures with their texts, round trips of archives made by
// liblzma's encoder in the layouts that occur, the progress thresholds, trailing bytes and
// truncated data, on real files and real threads.
#include "engine/DecompressThread.h"

#include "WorkerTestSupport.h"

#include <gtest/gtest.h>
#include <lzma.h>

using namespace worktest;

namespace {

enum class Layout {
  SizeStated,            // the size in the header, no end-of-stream code (as the SDK writes)
  SizeStatedWithEndCode, // the size in the header and an end-of-stream code after the data
  SizeNotStated,         // all bits set, ended by the end-of-stream code (as xz writes)
};

std::string Header(uint8_t props, uint32_t dict, uint64_t size) {
  std::string h(13, '\0');
  h[0] = static_cast<char>(props);
  for (int i = 0; i < 4; ++i)
    h[1 + i] = static_cast<char>(dict >> (8 * i));
  for (int i = 0; i < 8; ++i)
    h[5 + i] = static_cast<char>(size >> (8 * i));
  return h;
}

// An archive of data in the given layout, packed by liblzma's raw LZMA1 encoder.
std::string Pack(const std::string& data, Layout layout) {
  lzma_options_lzma opt;
  lzma_lzma_preset(&opt, 1);
  opt.ext_flags = layout == Layout::SizeStated ? 0 : LZMA_LZMA1EXT_ALLOW_EOPM;
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_stream strm = LZMA_STREAM_INIT;
  EXPECT_EQ(lzma_raw_encoder(&strm, filters), LZMA_OK);
  std::string packed(data.size() + data.size() / 2 + 1024, '\0');
  strm.next_in = reinterpret_cast<const uint8_t*>(data.data());
  strm.avail_in = data.size();
  strm.next_out = reinterpret_cast<uint8_t*>(packed.data());
  strm.avail_out = packed.size();
  EXPECT_EQ(lzma_code(&strm, LZMA_FINISH), LZMA_STREAM_END);
  packed.resize(strm.total_out);
  lzma_end(&strm);
  const uint8_t props = static_cast<uint8_t>((opt.pb * 5 + opt.lp) * 9 + opt.lc);
  return Header(props, opt.dict_size,
                layout == Layout::SizeNotStated ? kLzmaSizeUnknown : data.size()) +
         packed;
}

struct Decoded {
  std::string Error; // empty on success
  std::string Output;
  int64_t Total = -1;
  std::vector<ProgressCall> Calls;
};

Decoded Decode(const std::string& archive) {
  vcl::TMemoryStream source, target;
  source.WriteBuffer(archive.data(), static_cast<int64_t>(archive.size()));
  source.SetPosition(0);
  ProgressRecorder rec;
  Decoded d;
  try {
    DecodeLzmaAlone(source, target, "archive", rec.Callback(), d.Total);
  } catch (const vcl::Exception& e) {
    d.Error = e.Message();
  }
  d.Output.assign(static_cast<const char*>(target.Memory()), static_cast<size_t>(target.Size()));
  d.Calls = rec.Calls();
  return d;
}

struct WorkerRun {
  bool Failed;
  int64_t Total;
  std::vector<ProgressCall> Calls;
};

WorkerRun RunWorker(const std::string& source, const std::string& target, bool withCallback) {
  ProgressRecorder rec;
  TDecompressThread worker(source, target,
                           withCallback ? TWorkerProgressEvent(rec.Callback()) : nullptr);
  worker.WaitProcessingMessages();
  return {worker.FFailed, worker.FTotal, rec.Calls()};
}

} // namespace

TEST(DecompressTest, HeaderFailuresHaveTheirTexts) {
  const std::string good = Pack(SampleBytes(1000), Layout::SizeStated);
  const uint8_t defaultProps = 93; // lc 3, lp 0, pb 2
  struct Case {
    const char* what;
    std::string archive;
    const char* error;
  } cases[] = {
      {"4 bytes", good.substr(0, 4), "Incorrect stream size."},
      {"properties byte 225", Header(225, 1 << 20, 1000) + good.substr(13),
       "Incorrect stream properties."},
      {"lc + lp above 4", Header((0 * 5 + 2) * 9 + 3, 1 << 20, 1000) + good.substr(13),
       "Incorrect stream properties."},
      {"4 GiB dictionary", Header(defaultProps, 0xFFFFFFFFu, 1000) + good.substr(13),
       "Incorrect stream properties."},
      {"archive ends inside the size", good.substr(0, 9), "Can't read stream size."},
      {"stated size 0", Header(defaultProps, 1 << 20, 0) + good.substr(13),
       "Can't read stream size."},
      {"header only", good.substr(0, 13), "Error in data stream."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Decoded d = Decode(c.archive);
    EXPECT_EQ(d.Error, c.error);
    EXPECT_EQ(d.Output, "");
  }
}

TEST(DecompressTest, AllEightSizeBytesCount) {
  const int64_t fiveGiB = int64_t{5} << 30;
  const Decoded d = Decode(Header(93, 1 << 16, static_cast<uint64_t>(fiveGiB)));
  EXPECT_EQ(d.Error, "Error in data stream.");
  EXPECT_EQ(d.Total, fiveGiB);
  ASSERT_FALSE(d.Calls.empty());
  EXPECT_EQ(d.Calls.front(), (ProgressCall{"archive", 0, fiveGiB}));
}

TEST(DecompressTest, UnpacksEveryLayoutAndIgnoresTrailingBytes) {
  for (size_t size : {size_t{1}, size_t{49}, size_t{50}, size_t{300000}}) {
    for (Layout layout :
         {Layout::SizeStated, Layout::SizeStatedWithEndCode, Layout::SizeNotStated}) {
      for (const std::string trailer : {"", "trailing garbage \x01\x02\xff"}) {
        SCOPED_TRACE(testing::Message() << size << " bytes, layout " << static_cast<int>(layout)
                                        << ", trailer " << trailer.size());
        const std::string data = SampleBytes(size, static_cast<unsigned>(size));
        const Decoded d = Decode(Pack(data, layout) + trailer);
        EXPECT_EQ(d.Error, "");
        EXPECT_TRUE(d.Output == data);
        const int64_t total = layout == Layout::SizeNotStated ? 0 : static_cast<int64_t>(size);
        EXPECT_EQ(d.Total, total);
        ASSERT_GE(d.Calls.size(), 2u);
        EXPECT_EQ(d.Calls.front(), (ProgressCall{"archive", 0, total}));
        EXPECT_EQ(d.Calls.back(), (ProgressCall{"archive", static_cast<int64_t>(size), total}));
      }
    }
  }
}

// The stated size ends the file even where the compressed data goes on past it, with or
// without an end-of-stream code further on.
TEST(DecompressTest, DataBeyondTheStatedSizeIsIgnored) {
  const std::string data = SampleBytes(300000, 9);
  for (Layout layout : {Layout::SizeStated, Layout::SizeStatedWithEndCode}) {
    const std::string packed = Pack(data, layout).substr(13);
    for (uint64_t stated : {uint64_t{1}, uint64_t{49}, uint64_t{50}, uint64_t{65536},
                            uint64_t{150001}, uint64_t{299999}}) {
      SCOPED_TRACE(testing::Message() << "layout " << static_cast<int>(layout) << ", stated "
                                      << stated);
      const Decoded d = Decode(Header(93, 1 << 20, stated) + packed);
      EXPECT_EQ(d.Error, "");
      EXPECT_TRUE(d.Output == data.substr(0, stated)) << d.Output.size();
      EXPECT_EQ(d.Total, static_cast<int64_t>(stated));
      ASSERT_FALSE(d.Calls.empty());
      EXPECT_EQ(d.Calls.back(),
                (ProgressCall{"archive", static_cast<int64_t>(stated), static_cast<int64_t>(stated)}));
    }
  }
  // An end-of-stream code before the stated size still leaves the file short: a failure.
  const std::string ended = Pack(data.substr(0, 1000), Layout::SizeStatedWithEndCode);
  const Decoded d = Decode(Header(93, 1 << 20, 1001) + ended.substr(13));
  EXPECT_EQ(d.Error, "Error in data stream.");
  EXPECT_TRUE(d.Output == data.substr(0, 1000));
}

// A size field of 2^63 or more (other than all bits set) is no size a file can have: the header
// is refused before anything is decoded, and no total below 0 ever reaches the callback.
TEST(DecompressTest, SizeFieldsOfTwoToTheSixtyThirdOrMoreAreRefused) {
  const std::string data = SampleBytes(1000);
  const std::string packed = Pack(data, Layout::SizeStatedWithEndCode).substr(13);
  for (uint64_t size : {uint64_t{1} << 63, (uint64_t{1} << 63) + 1000, kLzmaSizeUnknown - 1}) {
    SCOPED_TRACE(size);
    const Decoded d = Decode(Header(93, 1 << 20, size) + packed);
    EXPECT_EQ(d.Error, "Can't read stream size.");
    EXPECT_EQ(d.Output, "");
    EXPECT_EQ(d.Calls, std::vector<ProgressCall>{});
  }
  // The largest size that fits is a size: decoded up to the data's end code, which is early.
  const int64_t largest = INT64_MAX;
  const Decoded d = Decode(Header(93, 1 << 20, static_cast<uint64_t>(largest)) + packed);
  EXPECT_EQ(d.Error, "Error in data stream.");
  EXPECT_TRUE(d.Output == data);
  EXPECT_EQ(d.Total, largest);
  for (const ProgressCall& c : d.Calls)
    EXPECT_EQ(c.Total, largest);
}

TEST(DecompressTest, ProgressAtEachFiftiethThenTheEnd) {
  const std::string data = SampleBytes(1000000);
  const Decoded d = Decode(Pack(data, Layout::SizeStated));
  ASSERT_EQ(d.Error, "");
  ASSERT_EQ(d.Calls.size(), 51u);
  EXPECT_EQ(d.Calls.front(), (ProgressCall{"archive", 0, 1000000}));
  for (int k = 1; k <= 49; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(d.Calls[k].Total, 1000000);
    // Reported at the first step that finds the threshold reached: at it or just past it.
    EXPECT_GE(d.Calls[k].Current, 20000 * k);
    EXPECT_LT(d.Calls[k].Current, 20000 * k + 1000);
  }
  EXPECT_EQ(d.Calls.back(), (ProgressCall{"archive", 1000000, 1000000}));

  // Under 50 bytes every step of the decoder reports, so every count up to the end is seen.
  const Decoded small = Decode(Pack("0123456789", Layout::SizeStated));
  ASSERT_EQ(small.Error, "");
  std::vector<int64_t> counts;
  for (const ProgressCall& c : small.Calls) {
    EXPECT_EQ(c.Total, 10);
    if (counts.empty() || counts.back() != c.Current) counts.push_back(c.Current);
  }
  EXPECT_EQ(counts, (std::vector<int64_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));

  // Without a stated size there is no total: only the start and the end are reported.
  const Decoded unknown = Decode(Pack(data, Layout::SizeNotStated));
  EXPECT_EQ(unknown.Calls, (std::vector<ProgressCall>{{"archive", 0, 0}, {"archive", 1000000, 0}}));
}

TEST(DecompressTest, TruncatedDataFailsAndKeepsWhatWasDecoded) {
  const std::string data = SampleBytes(400000);
  for (Layout layout : {Layout::SizeStated, Layout::SizeNotStated}) {
    SCOPED_TRACE(static_cast<int>(layout));
    const std::string archive = Pack(data, layout);
    const Decoded d = Decode(archive.substr(0, 13 + (archive.size() - 13) / 2));
    EXPECT_EQ(d.Error, "Error in data stream.");
    EXPECT_GT(d.Output.size(), 100000u);
    EXPECT_LT(d.Output.size(), data.size());
    EXPECT_TRUE(d.Output == data.substr(0, d.Output.size()));
  }
  // Corrupt data in the middle fails the same way.
  std::string corrupt = Pack(data, Layout::SizeStated);
  for (size_t i = corrupt.size() / 2; i < corrupt.size() / 2 + 64; ++i)
    corrupt[i] ^= 0x5A;
  EXPECT_EQ(Decode(corrupt).Error, "Error in data stream.");
}

TEST(DecompressTest, WorkerUnpacksFilesAndReportsFailureByItsFlag) {
  ScratchDir dir;
  const std::string data = SampleBytes(1000000);
  const std::string archive = dir / "file.lzma", target = dir / "file.vesknew";
  WriteFile(archive, Pack(data, Layout::SizeStated) + "extra");
  WriteFile(target, "an older file that must be replaced entirely, even though it is long");
  for (bool withCallback : {true, false}) {
    SCOPED_TRACE(withCallback);
    const WorkerRun run = RunWorker(archive, target, withCallback);
    EXPECT_FALSE(run.Failed);
    EXPECT_EQ(run.Total, 1000000);
    EXPECT_TRUE(ReadFile(target) == data);
    EXPECT_EQ(run.Calls.size(), withCallback ? 51u : 0u);
    if (withCallback) {
      EXPECT_EQ(run.Calls.front(), (ProgressCall{archive, 0, 1000000}));
    }
  }

  // A 4-byte archive: failed, and the target exists, empty.
  const std::string tiny = dir / "tiny.lzma", tinyTarget = dir / "tiny.vesknew";
  WriteFile(tiny, "\x5d\x00\x00\x10");
  EXPECT_TRUE(RunWorker(tiny, tinyTarget, true).Failed);
  ASSERT_TRUE(std::filesystem::exists(tinyTarget));
  EXPECT_EQ(std::filesystem::file_size(tinyTarget), 0u);

  // Truncated: failed, the target holds the decoded prefix.
  const std::string cut = dir / "cut.lzma", cutTarget = dir / "cut.vesknew";
  const std::string packed = Pack(data, Layout::SizeStated);
  WriteFile(cut, packed.substr(0, packed.size() / 2));
  EXPECT_TRUE(RunWorker(cut, cutTarget, false).Failed);
  const std::string prefix = ReadFile(cutTarget);
  EXPECT_GT(prefix.size(), 0u);
  EXPECT_TRUE(prefix == data.substr(0, prefix.size()));

  // A missing archive: failed, and no target is created.
  const std::string noTarget = dir / "none.vesknew";
  EXPECT_TRUE(RunWorker(dir / "none.lzma", noTarget, true).Failed);
  EXPECT_FALSE(std::filesystem::exists(noTarget));
}

TEST(DecompressTest, UnpacksWhatTheXzToolWrites) {
  ScratchDir dir;
  const std::string data = SampleBytes(700000, 9);
  const std::string original = dir / "game.dat";
  WriteFile(original, data);
  const std::string command =
      "xz --format=lzma -6 -kc '" + original + "' > '" + (dir / "game.dat.lzma") + "'";
  if (std::system(command.c_str()) != 0) GTEST_SKIP() << "the xz tool is not available";
  const WorkerRun run = RunWorker(dir / "game.dat.lzma", dir / "game.vesknew", true);
  EXPECT_FALSE(run.Failed);
  EXPECT_TRUE(ReadFile(dir / "game.vesknew") == data);
}
