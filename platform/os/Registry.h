// The per-user registry: a tree of keys below HKEY_CURRENT_USER, each holding named, typed
// values and one default value (the empty name). Key and value names compare without regard to
// ASCII letter case and keep the spelling they were created with; names list in creation order.
//
// The store is one SQLite database per user ($XDG_CONFIG_HOME/VeskUpdater/registry.db, or the
// file that VESK_REGISTRY names). Several processes may use it at once. Nothing here throws of
// its own: every call reports failure by its result and writes its outputs only on success. A
// store that is missing fails every read and is created by the first write; one that is
// read-only fails every write; one that is corrupt or not ours fails every call and is left
// exactly as it is.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace os {

using HKEY = std::uint32_t;
// The only root there is: the current user's hive. Any other root fails every call.
inline constexpr HKEY HKEY_CURRENT_USER = 0x80000001u;

// Value types.
inline constexpr std::uint32_t REG_NONE = 0;
inline constexpr std::uint32_t REG_SZ = 1;
inline constexpr std::uint32_t REG_EXPAND_SZ = 2;
inline constexpr std::uint32_t REG_BINARY = 3;
inline constexpr std::uint32_t REG_DWORD = 4;

// Key paths name a key below the root, with backslashes between the levels; the empty path is
// the root itself and one trailing backslash is ignored. A path with an empty level (a leading
// or doubled backslash) or a NUL byte is malformed and fails every call. Names hold no NUL byte.

// Stores a value, creating the key and every missing level above it. An existing value of the
// same name is replaced in place (it keeps its place in the listing). Data may be null only
// when size is 0.
bool RegSetKeyValue(HKEY root, const std::string& keyPath, const std::string& valueName,
                    std::uint32_t type, const void* data, std::uint32_t size);

// Reads a value of an existing key; never creates anything.
bool RegGetValue(HKEY root, const std::string& keyPath, const std::string& valueName,
                 std::uint32_t& type, std::vector<std::uint8_t>& data);

// Deletes subKey of the existing key keyPath, or keyPath itself when subKey is empty. The key
// deleted must have no subkeys; its values go with it. The root cannot be deleted.
bool RegDeleteKey(HKEY root, const std::string& keyPath, const std::string& subKey);

// The names of the subkeys, or of the values (the default value as the empty name), of an
// existing key, in creation order. Names is replaced only on success.
bool RegEnumKeyNames(HKEY root, const std::string& keyPath, std::vector<std::string>& names);
bool RegEnumValueNames(HKEY root, const std::string& keyPath, std::vector<std::string>& names);

// One value of a key as RegEnumValues lists it.
struct RegValue {
  std::string name;
  std::uint32_t type = REG_NONE;
  std::string data; // the stored bytes
};
// Every value of an existing key, names, types and bytes, in creation order, read in one
// statement: what RegEnumValueNames and a RegGetValue per name give, at the cost of one call.
// It reads through all the store's values, so it is meant for a key that holds most of them.
// Values is replaced only on success.
bool RegEnumValues(HKEY root, const std::string& keyPath, std::vector<RegValue>& values);

// The database file this process uses now; empty when no home folder is known.
std::string RegistryFileName();

// Holds one write transaction on the process's registry connection for its lifetime, so that
// many writes cost one commit. Writes inside it report success as they go and reach the file
// at Commit (or the end of the batch); a process that dies meanwhile loses the batch and
// nothing else. Other threads' registry calls wait until the batch ends. A batch belongs to
// the thread that made it; batches nest, and the outermost one commits.
class RegistryBatch {
public:
  RegistryBatch();
  ~RegistryBatch(); // commits
  RegistryBatch(const RegistryBatch&) = delete;
  RegistryBatch& operator=(const RegistryBatch&) = delete;

  // Ends the batch now. True when its writes are in the file (for a nested batch: when the
  // outer one is still able to commit them). Later writes go on their own.
  bool Commit();
  // False when no transaction could be started (the store cannot be written); the writes
  // inside then go on their own and fail or succeed one by one.
  bool Active() const noexcept { return FActive; }

private:
  std::unique_lock<std::recursive_mutex> FLock;
  bool FActive = false;
  bool FEnded = false;
  bool FResult = false;
};

} // namespace os
