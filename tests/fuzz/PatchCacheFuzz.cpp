// The patch-list cache's registry values on any texts: one value a line of the input. What
// reads is a map whose archives are named after their files, and which, saved again, reads
// back with the same records.
#include "engine/PatchItem.h"
#include "support/RegistryUtils.h"
#include "support/StringHash.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/PatchMaps.h"

#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vfuzz::ScratchDir();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  std::string_view Text(reinterpret_cast<const char*>(Data), Size);
  const std::string Key = "Software\\Quenmoor\\VeskUpdater\\fuzz\\Values\\";
  DeleteRegistryKey(HKEY_CURRENT_USER, Key);
  int Values = 0;
  while (!Text.empty() && Values < 64) {
    const size_t End = std::min(Text.find('\n'), Text.size());
    // Values are named 1, 2, ... as the writer names them, and a few by other names, which
    // the reader takes too.
    const std::string Name = Values % 5 == 4 ? "x" + std::to_string(Values) : std::to_string(Values + 1);
    WriteRegistryString(HKEY_CURRENT_USER, Key + Name, std::string(Text.substr(0, End)));
    Text.remove_prefix(std::min(End + 1, Text.size()));
    ++Values;
  }
  vfuzz::TPatchMap Map;
  try {
    LoadPatchListCache(HKEY_CURRENT_USER, Key, Map.Map);
  } catch (const vcl::EConvertError&) {
    return 0; // a malformed number: the entries before it stay
  }
  FUZZ_CHECK(Map.Map.Count() <= Values, "at most one entry a value");
  vfuzz::CheckArchiveNames(Map.Map);
  vfuzz::CheckCacheRoundTrip(Map.Map);
  return 0;
}
