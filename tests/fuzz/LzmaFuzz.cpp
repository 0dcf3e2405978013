// LZMA-alone decoding on any archive, and on archives made here from any data. Failures carry
// one of the decoder's texts; progress never goes backwards or below zero and stays within a
// stated total; a stated size is exactly what a successful decode writes; and data packed by
// liblzma's own encoder unpacks to itself, to the stated size when one is stated.
#include "engine/DecompressThread.h"
#include "platform/vcl/Streams.h"
#include "tests/fuzz/FuzzSupport.h"

#include <lzma.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

// A target that keeps what it is given only when asked to, so that a small archive that
// unpacks to gigabytes costs no memory.
class TSink : public vcl::TStream {
public:
  explicit TSink(bool Keep) : FKeep(Keep) {}
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void* Buffer, int64_t Count) override {
    if (FKeep) FBytes.append(static_cast<const char*>(Buffer), static_cast<size_t>(Count));
    FCount += Count;
    return Count;
  }
  int64_t Seek(int64_t, vcl::TSeekOrigin) override { return FCount; }
  bool FKeep;
  std::string FBytes;
  int64_t FCount = 0;
};

struct TOutcome {
  bool Ok = false;
  int64_t Total = -1;
};

TOutcome Decode(const std::string& Archive, TSink& Target) {
  vcl::TMemoryStream Source;
  Source.WriteBuffer(Archive.data(), static_cast<int64_t>(Archive.size()));
  Source.SetPosition(0);
  int64_t Last = 0;
  bool Started = false;
  TOutcome Outcome;
  auto Progress = [&](const std::string&, int64_t Current, int64_t Total) {
    FUZZ_CHECK(Current >= 0 && Total >= 0, "no negative progress");
    FUZZ_CHECK(!Started || Current >= Last, "progress never goes backwards");
    FUZZ_CHECK(Total == 0 || Current <= Total, "progress stays within a stated total");
    Started = true;
    Last = Current;
    return true;
  };
  try {
    DecodeLzmaAlone(Source, Target, "archive", Progress, Outcome.Total);
    Outcome.Ok = true;
  } catch (const vcl::Exception& E) {
    const std::string& M = E.Message();
    FUZZ_CHECK(M == "Incorrect stream size." || M == "Incorrect stream properties." ||
                   M == "Can't read stream size." || M == "Error in data stream.",
               "a failure carries one of the decoder's texts");
  }
  FUZZ_CHECK(Outcome.Total >= -1, "no negative total");
  return Outcome;
}

uint64_t StatedSize(const std::string& Archive) {
  uint64_t Size = 0;
  for (int I = 12; I >= 5; --I)
    Size = (Size << 8) | static_cast<unsigned char>(Archive[static_cast<size_t>(I)]);
  return Size;
}

void SetStatedSize(std::string& Archive, uint64_t Size) {
  for (int I = 5; I < 13; ++I, Size >>= 8)
    Archive[static_cast<size_t>(I)] = static_cast<char>(Size & 0xFF);
}

std::string Pack(const std::string& Data) {
  lzma_options_lzma Options;
  lzma_lzma_preset(&Options, 0);
  Options.dict_size = 64 * 1024;
  lzma_stream S = LZMA_STREAM_INIT;
  FUZZ_CHECK(lzma_alone_encoder(&S, &Options) == LZMA_OK, "the encoder starts");
  std::string Out(Data.size() + Data.size() / 2 + 1024, '\0');
  S.next_in = reinterpret_cast<const uint8_t*>(Data.data());
  S.avail_in = Data.size();
  S.next_out = reinterpret_cast<uint8_t*>(Out.data());
  S.avail_out = Out.size();
  const lzma_ret R = lzma_code(&S, LZMA_FINISH);
  FUZZ_CHECK(R == LZMA_STREAM_END, "the encoder finishes");
  Out.resize(S.total_out);
  lzma_end(&S);
  return Out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 1) return 0;
  const uint8_t Mode = Data[0];
  std::string Rest(reinterpret_cast<const char*>(Data) + 1, Size - 1);
  if (Mode % 2 == 0) {
    // Any archive; a dictionary of more than 1 MiB becomes 1 MiB, or each run would allocate
    // up to the decoder's limit.
    if (Rest.size() >= 5) {
      Rest[4] = 0;
      Rest[3] = static_cast<char>(static_cast<unsigned char>(Rest[3]) & 0x10);
    }
    TSink Target(false);
    const TOutcome Outcome = Decode(Rest, Target);
    if (Outcome.Ok && Rest.size() >= 13 && StatedSize(Rest) != kLzmaSizeUnknown)
      FUZZ_CHECK(static_cast<uint64_t>(Target.FCount) == StatedSize(Rest),
                 "a stated size is what a successful decode writes");
    return 0;
  }
  // Data packed here: with no size stated (the encoder's end marker ends it), with its own
  // size, or with a smaller one, which the decode stops at.
  std::string Archive = Pack(Rest);
  uint64_t Expected = Rest.size();
  if (Mode % 3 == 1) {
    SetStatedSize(Archive, Rest.size());
  } else if (Mode % 3 == 2 && !Rest.empty()) {
    Expected = 1 + (Mode / 6) % Rest.size();
    SetStatedSize(Archive, Expected);
  }
  TSink Target(true);
  const TOutcome Outcome = Decode(Archive, Target);
  FUZZ_CHECK(Outcome.Ok || (Rest.empty() && Mode % 3 == 1),
             "data packed by liblzma unpacks"); // a stated size of 0 is no size
  if (Outcome.Ok) FUZZ_CHECK(Target.FBytes == Rest.substr(0, Expected), "unpacks to itself");
  return 0;
}
