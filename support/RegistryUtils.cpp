/*
 * Maps single-string registry paths onto the separate key and name that the os calls take, and
 * adds a few text helpers. Reading, writing and deleting split the path first, so a path without a
 * backslash fails before the registry is touched. The string routines sit on the raw ones and
 * handle the terminating zero, while listing passes its key path on whole.
 */
#include "support/RegistryUtils.h"

#include <algorithm>
#include <utility>

namespace {

// The registry's enumeration hands each name over in a buffer of this many characters, its
// terminating zero included; a longer name ends the listing.
constexpr size_t kNameBufferSize = 1024;

// Splits a value path at its last backslash; false when it has none.
bool SplitValuePath(const std::string& Path, std::string& Key, std::string& Name) {
  // The position counts from 1, so it is also the index just past the backslash: "A\BC" gives 2,
  // key "A" and name "BC".
  const int32_t n = LastCharPos('\\', Path);
  if (n == 0) return false;
  Key = Path.substr(0, static_cast<size_t>(n) - 1);
  Name = Path.substr(static_cast<size_t>(n));
  return true;
}

} // namespace

int32_t LastCharPos(char Ch, const std::string& S) {
  // Running one above the index lets the unsigned counter stop at 0 without wrapping.
  for (size_t i = S.size(); i > 0; --i)
    if (S[i - 1] == Ch) return static_cast<int32_t>(i);
  return 0;
}

bool WriteRegistryValue(HKEY Root, const std::string& Path, uint32_t ValueType, const void* Data,
                        uint32_t Size) {
  std::string key, name;
  return SplitValuePath(Path, key, name) &&
         os::RegSetKeyValue(Root, key, name, ValueType, Data, Size);
}

bool ReadRegistryValue(HKEY Root, const std::string& Path, uint32_t WantedType,
                       std::vector<uint8_t>& Data, uint32_t& Size) {
  std::string key, name;
  uint32_t type = 0;
  std::vector<uint8_t> block;
  // The type is known only after the read, so the bytes wait in a local block until it matches.
  if (!SplitValuePath(Path, key, name) || !os::RegGetValue(Root, key, name, type, block) ||
      type != WantedType)
    return false;
  // Size is taken before the move, which may empty the block.
  Size = static_cast<uint32_t>(block.size());
  Data = std::move(block);
  return true;
}

bool WriteRegistryString(HKEY Root, const std::string& Path, const std::string& Value) {
  // c_str() already ends in the zero byte that the value is stored with.
  if (Value.size() >= UINT32_MAX) return false;
  // The limit above keeps this sum within 32 bits; UINT32_MAX bytes plus one would wrap to 0.
  return WriteRegistryValue(Root, Path, REG_SZ, Value.c_str(),
                            static_cast<uint32_t>(Value.size() + 1));
}

bool ReadRegistryString(HKEY Root, const std::string& Path, std::string& Value) {
  Value.clear();
  std::vector<uint8_t> data;
  uint32_t size = 0;
  if (!ReadRegistryValue(Root, Path, REG_SZ, data, size)) return false;
  // An empty value has no last byte to drop, and size - 1 would wrap.
  if (size > 0) Value.assign(reinterpret_cast<const char*>(data.data()), size - 1);
  return true;
}

bool DeleteRegistryKey(HKEY Root, const std::string& Path) {
  std::string key, name;
  return SplitValuePath(Path, key, name) && os::RegDeleteKey(Root, key, name);
}

bool EnumRegistryNames(HKEY Root, const std::string& KeyPath, std::vector<std::string>& Names,
                       bool SubKeys) {
  std::vector<std::string> found;
  if (!(SubKeys ? os::RegEnumKeyNames(Root, KeyPath, found)
                : os::RegEnumValueNames(Root, KeyPath, found)))
    return false;
  const auto tooLong = std::find_if(found.begin(), found.end(), [](const std::string& name) {
    return name.size() >= kNameBufferSize;
  });
  // Shorter names after the long one go too: lengths 5, 2000, 7 leave just the first.
  found.erase(tooLong, found.end());
  Names = std::move(found);
  return true;
}

bool EnumRegistryValueNames(HKEY Root, const std::string& KeyPath,
                            std::vector<std::string>& Names) {
  return EnumRegistryNames(Root, KeyPath, Names, false);
}

void SplitByChar(char Ch, const std::string& S, std::vector<std::string>& Parts) {
  Parts.clear();
  Parts.push_back(S);
  size_t start = 0;
  for (size_t cut; (cut = S.find(Ch, start)) != std::string::npos; start = cut + 1)
    Parts.push_back(S.substr(start, cut - start));
  // "a,,b" cut at commas gives "a,,b", "a", "", "b"; without a separator, S appears twice.
  Parts.push_back(S.substr(start));
}

bool IsHttpUrl(const std::string& S) {
  static constexpr char kScheme[] = "http://";
  constexpr size_t length = sizeof kScheme - 1;
  if (S.size() < length) return false;
  for (size_t i = 0; i < length; ++i) {
    char c = S[i];
    // Folding by hand keeps the test independent of the locale.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kScheme[i]) return false;
  }
  return true;
}

void BackslashesToSlashes(const std::string& S, std::string& Result) {
  Result = S;
  std::replace(Result.begin(), Result.end(), '\\', '/');
}
