// Registry values addressed by one path (the key path, a backslash and the value name, split at
// the last backslash; a path ending in a backslash addresses the key itself), and the small
// string routines that go with them. Every routine reports failure by its result (0 or false,
// an empty text) and raises nothing of its own; outputs are written only on success.
#pragma once

#include "platform/os/Registry.h"

#include <cstdint>
#include <string>
#include <vector>

using os::HKEY;
using os::HKEY_CURRENT_USER;
using os::REG_BINARY;
using os::REG_DWORD;
using os::REG_EXPAND_SZ;
using os::REG_NONE;
using os::REG_SZ;

// Position (from 1) of the last Ch in S; 0 when there is none.
int32_t LastCharPos(char Ch, const std::string& S);

// Stores Size bytes from Data with the type ValueType, creating the key and its missing levels.
bool WriteRegistryValue(HKEY Root, const std::string& Path, uint32_t ValueType, const void* Data,
                        uint32_t Size);
// Reads a value of the type WantedType. Data and Size are written only when it returns true.
bool ReadRegistryValue(HKEY Root, const std::string& Path, uint32_t WantedType,
                       std::vector<uint8_t>& Data, uint32_t& Size);
// A REG_SZ value: the text's bytes followed by one zero byte.
bool WriteRegistryString(HKEY Root, const std::string& Path, const std::string& Value);
// Value is emptied first, so it is empty after every failure. The last stored byte (the
// terminating zero) is left out.
bool ReadRegistryString(HKEY Root, const std::string& Path, std::string& Value);
// Deletes the key that the last part of Path names (the key itself when Path ends in a
// backslash). It must have no subkeys; its values go with it.
bool DeleteRegistryKey(HKEY Root, const std::string& Path);
// Lists the subkey names (SubKeys) or value names of KeyPath, which is not split. A name of
// 1024 characters or more ends the listing there. Names is written only when the key exists.
bool EnumRegistryNames(HKEY Root, const std::string& KeyPath, std::vector<std::string>& Names,
                       bool SubKeys);
bool EnumRegistryValueNames(HKEY Root, const std::string& KeyPath, std::vector<std::string>& Names);

// Parts[0] is S; Parts[1..] are the pieces between the occurrences of Ch, empty ones kept.
void SplitByChar(char Ch, const std::string& S, std::vector<std::string>& Parts);
// True when S begins with "http://", letter case aside.
bool IsHttpUrl(const std::string& S);
void BackslashesToSlashes(const std::string& S, std::string& Result);
