// The patch-list document on any bytes. A document that does not parse adds nothing; every
// entry read carries its archive's name; and the map, saved to the registry cache, reads back
// with the same records.
#include "engine/PatchItem.h"
#include "platform/vcl/Streams.h"
#include "platform/xml/Xml.h"
#include "support/RegistryUtils.h"
#include "support/StringHash.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/PatchMaps.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vfuzz::ScratchDir();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  vcl::TMemoryStream Stream;
  Stream.WriteBuffer(Data, static_cast<int64_t>(Size));
  Stream.SetPosition(0);
  vfuzz::TPatchMap Map;
  try {
    ReadPatchListXml(Stream, Map.Map);
  } catch (const xml::EXmlParseError&) {
    FUZZ_CHECK(Map.Map.Count() == 0, "a document that does not parse adds nothing");
    return 0;
  } catch (const vcl::EConvertError&) {
    return 0; // a malformed number: the entries before it stay
  }
  vfuzz::CheckArchiveNames(Map.Map);
  vfuzz::CheckCacheRoundTrip(Map.Map);
  return 0;
}
