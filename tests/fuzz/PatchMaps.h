// Patch maps in the fuzz targets: a map that frees its records, the archive-name rule, and
// the registry cache's round trip (a map saved and read back holds the same records).
#pragma once

#include "engine/PatchItem.h"
#include "support/RegistryUtils.h"
#include "support/StringHash.h"
#include "tests/fuzz/FuzzSupport.h"

#include <map>
#include <string>
#include <tuple>

namespace vfuzz {

struct TPatchMap {
  tStringHash Map{false, 10};
  ~TPatchMap() { Map.ClearAndFreeValues(); }
};

using TRecords = std::map<std::string, std::tuple<uint32_t, uint32_t, int64_t, int32_t>>;

// The records by file name: archive CRC, file CRC, size, recorded date.
inline TRecords Records(tStringHash& Map) {
  TRecords Out;
  for (auto It = Map.GetIterator(); It->Value() != nullptr; It->Next()) {
    const auto* P = static_cast<const TPatchItem*>(It->Value());
    const TFileItem& F = *P->FFileItem;
    Out[F.FFileName] = {P->FCrc, F.FCrc, F.FSize, F.FFileDate};
  }
  return Out;
}

inline void CheckArchiveNames(tStringHash& Map) {
  for (auto It = Map.GetIterator(); It->Value() != nullptr; It->Next()) {
    const auto* P = static_cast<const TPatchItem*>(It->Value());
    FUZZ_CHECK(P->FFileName == P->FFileItem->FFileName + ArchiveSuffix,
               "an archive is named after its file");
  }
}

inline void CheckCacheRoundTrip(tStringHash& Map) {
  // The cache has no escaping: a name holding "|" does not read back, as documented.
  for (const auto& [Name, Fields] : Records(Map))
    if (Name.find('|') != std::string::npos) return;
  const std::string Key = "Software\\Quenmoor\\VeskUpdater\\fuzz\\Saved\\";
  DeleteRegistryKey(HKEY_CURRENT_USER, Key);
  SavePatchListCache(HKEY_CURRENT_USER, Key, Map);
  TPatchMap Back;
  LoadPatchListCache(HKEY_CURRENT_USER, Key, Back.Map);
  FUZZ_CHECK(Records(Back.Map) == Records(Map), "a saved cache reads back equal");
  CheckArchiveNames(Back.Map);
}

} // namespace vfuzz
