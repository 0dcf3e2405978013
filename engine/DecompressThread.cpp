#include "engine/DecompressThread.h"

#include <lzma.h>

#include <algorithm>
#include <memory>
#include <new>

namespace {

constexpr size_t kInputChunk = 64 * 1024;
constexpr size_t kOutputChunk = 64 * 1024;
// The xz tool writes dictionaries of up to 1.5 GiB in this layout; a header asking for more
// (up to 4 GiB) is not a real archive, and is not allowed to make the decoder allocate it.
constexpr uint64_t kDecoderMemoryLimit = (1536u + 64u) * uint64_t{1024 * 1024};

[[noreturn]] void Fail(const char* text) {
  throw vcl::Exception(text);
}

// Owns the decoder's state.
struct Decoder {
  lzma_stream Stream = LZMA_STREAM_INIT;
  ~Decoder() { lzma_end(&Stream); }
};

bool PropertiesAccepted(const uint8_t* props) {
  lzma_filter filter{LZMA_FILTER_LZMA1, nullptr};
  if (lzma_properties_decode(&filter, nullptr, props, 5) != LZMA_OK) return false;
  free(filter.options); // allocated by liblzma with the default allocator
  return true;
}

} // namespace

void DecodeLzmaAlone(vcl::TStream& Source, vcl::TStream& Target, const std::string& Name,
                     const TWorkerProgressEvent& OnProgress, int64_t& Total) {
  // The header is read here, with our own failure texts, and then handed to the decoder
  // together with the data, so that the decoder applies its memory limit to the dictionary.
  uint8_t header[13];
  if (Source.Read(header, 5) != 5) Fail("Incorrect stream size.");
  if (!PropertiesAccepted(header)) Fail("Incorrect stream properties.");
  if (Source.Read(header + 5, 8) != 8) Fail("Can't read stream size.");
  uint64_t size = 0;
  for (int i = 12; i >= 5; --i)
    size = (size << 8) | header[i];
  if (size == 0) Fail("Can't read stream size.");
  const bool sizeKnown = size != kLzmaSizeUnknown;
  // No file holds 2^63 bytes or more, and no count of this program could say how far it got:
  // such a field is a damaged header, not a size.
  if (sizeKnown && size > static_cast<uint64_t>(INT64_MAX)) Fail("Can't read stream size.");

  Decoder decoder;
  lzma_stream& strm = decoder.Stream;
  if (lzma_alone_decoder(&strm, kDecoderMemoryLimit) != LZMA_OK) throw std::bad_alloc();

  auto input = std::make_unique<uint8_t[]>(kInputChunk);
  auto output = std::make_unique<uint8_t[]>(kOutputChunk);
  std::copy(header, header + 13, input.get());
  // The decoder is told no size: it would refuse data that goes on past the stated size, while
  // the stated bytes are all that is wanted of it. The size is kept here instead.
  std::fill(input.get() + 5, input.get() + 13, uint8_t{0xFF});
  strm.next_in = input.get();
  strm.avail_in = 13;
  size_t outLen = 0;

  // Progress: one comparison with the next threshold before each step of the decoder, until
  // the count reaches the total. A step is one call of the decoder; its output is limited to a
  // small part of the threshold distance, so that each report lands close to its threshold.
  // An unstated size gives a total of 0: the start and the end are reported, nothing between.
  Total = sizeKnown ? static_cast<int64_t>(size) : 0;
  const int64_t step = Total / 50;
  int64_t threshold = step;
  const size_t stepLimit =
      (OnProgress && sizeKnown)
          ? static_cast<size_t>(std::clamp<int64_t>(step / 64, 1, int64_t{kOutputChunk}))
          : kOutputChunk;
  if (OnProgress) OnProgress(Name, 0, Total);

  lzma_action action = LZMA_RUN;
  for (;;) {
    const int64_t count = static_cast<int64_t>(strm.total_out);
    if (OnProgress && count < Total && count >= threshold) {
      OnProgress(Name, count, Total);
      threshold += step;
    }
    if (strm.avail_in == 0 && action == LZMA_RUN) {
      strm.next_in = input.get();
      strm.avail_in = static_cast<size_t>(Source.Read(input.get(), kInputChunk));
      // Truncated data shows only when the decoder is told that no more input follows.
      if (strm.avail_in == 0) action = LZMA_FINISH;
    }
    strm.next_out = output.get() + outLen;
    strm.avail_out = std::min(stepLimit, kOutputChunk - outLen);
    if (sizeKnown) strm.avail_out = std::min<uint64_t>(strm.avail_out, size - strm.total_out);
    const lzma_ret ret = lzma_code(&strm, action);
    outLen = static_cast<size_t>(strm.next_out - output.get());
    // The stated size ends the data, whatever follows it.
    const bool sizeReached = sizeKnown && strm.total_out == size;
    if (outLen == kOutputChunk || ((ret != LZMA_OK || sizeReached) && outLen != 0)) {
      // What was decoded before a failure is kept in the target too.
      Target.WriteBuffer(output.get(), static_cast<int64_t>(outLen));
      outLen = 0;
    }
    if (sizeReached) break;
    // An end-of-stream code before the stated size leaves the file short.
    if (ret == LZMA_STREAM_END && sizeKnown) Fail("Error in data stream.");
    if (ret == LZMA_STREAM_END) break;
    switch (ret) {
    case LZMA_OK:
      continue;
    case LZMA_MEM_ERROR:
      throw std::bad_alloc();
    case LZMA_MEMLIMIT_ERROR:
    case LZMA_OPTIONS_ERROR:
    case LZMA_FORMAT_ERROR:
      Fail("Incorrect stream properties.");
    default:
      Fail("Error in data stream.");
    }
  }
  if (OnProgress) OnProgress(Name, static_cast<int64_t>(strm.total_out), Total);
}

TDecompressThread::TDecompressThread(const std::string& SourceName, const std::string& TargetName,
                                     TWorkerProgressEvent OnProgress)
    : FSourceName(SourceName), FTargetName(TargetName), FOnProgress(std::move(OnProgress)) {
  Start();
}

TDecompressThread::~TDecompressThread() {
  EndThread();
}

void TDecompressThread::DoWork() {
  auto source = std::make_unique<vcl::TBufferedFileStream>(FSourceName,
                                                           vcl::fmOpenRead | vcl::fmShareDenyWrite);
  // From here on the target exists, even when a later step fails.
  auto target = std::make_unique<vcl::TBufferedFileStream>(FTargetName, vcl::fmCreate);
  try {
    DecodeLzmaAlone(*source, *target, FSourceName, FOnProgress, FTotal);
  } catch (...) {
    source.reset();
    try {
      target->FlushBuffer();
    } catch (const vcl::EStreamError&) {
      // The first failure is the one that counts.
    }
    throw;
  }
  source.reset();
  // A full disk shows here at the latest, and fails the job rather than passing a short file.
  target->FlushBuffer();
}
