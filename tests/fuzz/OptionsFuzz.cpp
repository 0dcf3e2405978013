// The options document on any bytes, read over options that an earlier document set. A
// document that does not parse changes nothing; one that reads, read a second time, changes
// nothing more (every element sets its field, replaces its list or adds its flag).
#include "engine/Options.h"
#include "platform/vcl/Streams.h"
#include "platform/xml/Xml.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct TSnapshot {
  std::vector<std::string> Texts;
  std::vector<std::string> Hard, Soft;
  int32_t Days;
  uint8_t Flags;
  bool operator==(const TSnapshot&) const = default;
};

std::vector<std::string> MaskTexts(const vcl::TObjectList& Masks) {
  std::vector<std::string> Texts;
  for (int I = 0; I < Masks.Count(); ++I)
    Texts.push_back(static_cast<const TMaskPair*>(Masks.Items(I))->FMaskText);
  return Texts;
}

TSnapshot Snapshot(const TOptions& O) {
  return {{O.FUid, O.FTitle, O.FOptionsUrl, O.FNewsUrl, O.FPatchListUrl, O.FUpdaterUrl,
           O.FProgramName, O.FParams},
          MaskTexts(O.FHardCheckMasks),
          MaskTexts(O.FSoftCheckMasks),
          O.FFullCheckDays,
          O.FFlags.Bits};
}

void Load(TOptions& O, std::string_view Bytes) {
  vcl::TMemoryStream Stream;
  Stream.WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
  Stream.SetPosition(0);
  O.LoadFromStream(Stream);
}

const char Earlier[] = "<options><uid>earlier</uid><title>T</title><patchlist>http://h/l.xml"
                       "</patchlist><full_check days='3'/><hard_check><mask>*.exe</mask>"
                       "</hard_check><soft_check><mask>Data\\*</mask></soft_check></options>";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string_view Bytes(reinterpret_cast<const char*>(Data), Size);
  TOptions O;
  Load(O, Earlier);
  const TSnapshot Before = Snapshot(O);
  try {
    Load(O, Bytes);
  } catch (const xml::EXmlParseError&) {
    FUZZ_CHECK(Snapshot(O) == Before, "a document that does not parse changes nothing");
    return 0;
  } catch (const vcl::EConvertError&) {
    return 0; // a bad days value: what came before it stays applied
  } catch (const vcl::EMaskException&) {
    return 0; // an invalid mask: likewise
  }
  const TSnapshot Once = Snapshot(O);
  Load(O, Bytes);
  FUZZ_CHECK(Snapshot(O) == Once, "reading a document twice is reading it once");
  return 0;
}
