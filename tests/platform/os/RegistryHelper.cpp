// A second process for the registry tests. Its first two arguments are a mode and the store's
// file; it reports on stdout and ends with status 0 when everything it was asked to do worked.
//
//   write <store> <key> <prefix> <count> [batch]   values <prefix>0.. with the text "<prefix>i"
//   count <store> <key>                            prints the key's number of values, or -1
//   die-in-batch <store> <key> <count>             writes a batch and is killed before it ends
//   hold <store> [exclusive]                       holds a write transaction (with exclusive,
//                                                  one that also shuts out readers) until stdin
//                                                  closes; prints "held" once it has it
//   remake <store> <key> <name> <text>             deletes a leaf key and makes it again with
//                                                  one value
//   foreign <store>                                makes an SQLite database of someone else's
#include "platform/os/Registry.h"

#include <sqlite3.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

int Write(const std::string& key, const std::string& prefix, int count, bool batched) {
  int failures = 0;
  auto writeAll = [&] {
    for (int i = 0; i < count; ++i) {
      const std::string name = prefix + std::to_string(i);
      if (!os::RegSetKeyValue(os::HKEY_CURRENT_USER, key, name, os::REG_SZ, name.data(),
                              static_cast<uint32_t>(name.size())))
        ++failures;
    }
  };
  if (batched) {
    os::RegistryBatch batch;
    writeAll();
    if (!batch.Commit()) ++failures;
  } else {
    writeAll();
  }
  return failures == 0 ? 0 : 1;
}

int Hold(const char* path, bool exclusive) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path, &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) return 2;
  const char* take = exclusive ? "PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE;"
                                 " SELECT count(*) FROM sqlite_schema;"
                               : "BEGIN IMMEDIATE;";
  if (sqlite3_exec(db, take, nullptr, nullptr, nullptr) != SQLITE_OK) return 3;
  std::puts("held");
  std::fflush(stdout);
  char c;
  while (read(0, &c, 1) > 0) {
  }
  sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  return 0;
}

int Foreign(const char* path) {
  sqlite3* db = nullptr;
  const bool ok =
      sqlite3_open(path, &db) == SQLITE_OK &&
      sqlite3_exec(db, "CREATE TABLE notes(text); INSERT INTO notes VALUES('not a registry');",
                   nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 64;
  const std::string mode = argv[1];
  setenv("VESK_REGISTRY", argv[2], 1);
  if (mode == "write" && argc >= 6)
    return Write(argv[3], argv[4], std::atoi(argv[5]), argc > 6 && std::string(argv[6]) == "batch");
  if (mode == "count" && argc == 4) {
    std::vector<std::string> names;
    std::printf("%d\n", os::RegEnumValueNames(os::HKEY_CURRENT_USER, argv[3], names)
                            ? static_cast<int>(names.size())
                            : -1);
    return 0;
  }
  if (mode == "die-in-batch" && argc == 5) {
    os::RegistryBatch batch;
    if (!batch.Active() || Write(argv[3], "lost", std::atoi(argv[4]), false) != 0) return 1;
    raise(SIGKILL);
  }
  if (mode == "remake" && argc == 6) {
    const std::string text = argv[5];
    return os::RegDeleteKey(os::HKEY_CURRENT_USER, argv[3], "") &&
                   os::RegSetKeyValue(os::HKEY_CURRENT_USER, argv[3], argv[4], os::REG_SZ,
                                      text.data(), static_cast<uint32_t>(text.size()))
               ? 0
               : 1;
  }
  if (mode == "hold") return Hold(argv[2], argc > 3 && std::string(argv[3]) == "exclusive");
  if (mode == "foreign") return Foreign(argv[2]);
  return 64;
}
