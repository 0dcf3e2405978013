#include "platform/os/Registry.h"

#include "platform/os/Paths.h"

#include <sqlite3.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string_view>
#include <sys/stat.h>
#include <thread>
#include <unordered_map>
#include <utility>

namespace os {
namespace {

// Long enough for another process's biggest batch (a patch-list cache of 100,000 values takes
// well under a second) and short enough that a store held by a hung process fails visibly.
constexpr int kBusyTimeoutMs = 5000;
// Marks a database as ours ("VESK"); a database without it is never written.
constexpr int kApplicationId = 0x5645534B;
constexpr int kSchemaVersion = 1;

// The root key has no row; its id is 0. Names are kept as blobs so that every byte stays as
// it was written; the folded column (ASCII lower case) is what lookups compare. Row ids give
// the creation order: an upsert keeps a value's row.
constexpr const char* kSchema =
    "CREATE TABLE reg_keys(id INTEGER PRIMARY KEY, parent INTEGER NOT NULL,"
    " name BLOB NOT NULL, folded BLOB NOT NULL);"
    "CREATE UNIQUE INDEX reg_keys_by_name ON reg_keys(parent, folded);"
    "CREATE TABLE reg_values(id INTEGER PRIMARY KEY, key INTEGER NOT NULL,"
    " name BLOB NOT NULL, folded BLOB NOT NULL, type INTEGER NOT NULL, data BLOB NOT NULL);"
    "CREATE UNIQUE INDEX reg_values_by_name ON reg_values(key, folded);";

enum Statement {
  kFindKey,
  kAddKey,
  kFindValue,
  kSetValue,
  kListKeys,
  kListValues,
  kListValueData,
  kHasSubKey,
  kDropValues,
  kDropKey,
  kDataVersion,
  kSavepoint,
  kRelease,
  kBeginRead,
  kBeginWrite,
  kCommit,
  kStatementCount
};

constexpr const char* kStatementSql[kStatementCount] = {
    "SELECT id FROM reg_keys WHERE parent = ?1 AND folded = ?2",
    "INSERT INTO reg_keys(parent, name, folded) VALUES(?1, ?2, ?3)",
    "SELECT type, data FROM reg_values WHERE key = ?1 AND folded = ?2",
    "INSERT INTO reg_values(key, name, folded, type, data) VALUES(?1, ?2, ?3, ?4, ?5)"
    " ON CONFLICT(key, folded) DO UPDATE SET type = excluded.type, data = excluded.data",
    "SELECT name FROM reg_keys WHERE parent = ?1 ORDER BY id",
    "SELECT name FROM reg_values WHERE key = ?1 ORDER BY id",
    // The table in its own order, which is the creation order: for a key that holds most of
    // the store, like a cache, that is cheaper than its index and a sort.
    "SELECT name, type, data FROM reg_values NOT INDEXED WHERE key = ?1 ORDER BY id",
    "SELECT 1 FROM reg_keys WHERE parent = ?1 LIMIT 1",
    "DELETE FROM reg_values WHERE key = ?1",
    "DELETE FROM reg_keys WHERE id = ?1",
    "PRAGMA data_version",
    "SAVEPOINT call",
    "RELEASE call",
    "BEGIN",
    "BEGIN IMMEDIATE",
    "COMMIT",
};

std::string Fold(std::string_view s) {
  std::string folded(s);
  for (char& c : folded)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return folded;
}

bool ValidName(std::string_view name) {
  return name.find('\0') == std::string_view::npos;
}

// The levels of a key path; false for a malformed one.
bool SplitKeyPath(std::string_view path, std::vector<std::string_view>& levels) {
  if (!ValidName(path)) return false;
  if (!path.empty() && path.back() == '\\') path.remove_suffix(1);
  if (path.empty()) return true;
  for (;;) {
    const size_t cut = path.find('\\');
    std::string_view level = path.substr(0, cut);
    if (level.empty()) return false;
    levels.push_back(level);
    if (cut == std::string_view::npos) return true;
    path.remove_prefix(cut + 1);
  }
}

void BindText(sqlite3_stmt* st, int index, std::string_view text) {
  // A null pointer would bind NULL, not the empty blob.
  static const char empty = 0;
  sqlite3_bind_blob(st, index, text.empty() ? &empty : text.data(), static_cast<int>(text.size()),
                    SQLITE_TRANSIENT);
}

std::string ColumnText(sqlite3_stmt* st, int column) {
  const void* p = sqlite3_column_blob(st, column);
  const int n = sqlite3_column_bytes(st, column);
  return p ? std::string(static_cast<const char*>(p), static_cast<size_t>(n)) : std::string();
}

bool MakeFolders(const std::string& file) {
  // Every missing folder above the file, private to the user like the rest of the settings.
  for (size_t pos = file.find('/', 1); pos != std::string::npos; pos = file.find('/', pos + 1)) {
    const std::string folder = file.substr(0, pos);
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

// The process's one connection and what it knows about the file behind it. Every member is
// guarded by Mutex.
class Store {
public:
  ~Store() { Close(); }

  std::recursive_mutex Mutex;

  // What a call needs of the store: to read it, to change an existing one, or to create it.
  enum class Need { Read, Change, Create };
  template <class Body> bool Read(Body&& body);
  template <class Body> bool Write(Need need, Body&& body);

  bool BeginBatch();
  bool EndBatch();
  int BatchDepth = 0;

  // Resolves levels below the root to a key id, creating missing ones when asked to.
  bool Resolve(const std::vector<std::string_view>& levels, bool create, int64_t& id);
  sqlite3_stmt* Use(Statement s);
  bool Step(sqlite3_stmt* st, bool& row);
  // Runs a statement without parameters or rows.
  bool Run(Statement s) {
    sqlite3_stmt* st = Use(s);
    bool row = false;
    return st && Step(st, row);
  }
  void ForgetKeys() { FKeyIds.clear(); }
  // A statement left on a row holds its read snapshot, which would keep this connection from
  // ever taking the write lock again; every call ends with all of them reset.
  void ResetStatements() {
    for (sqlite3_stmt* st : FStatements)
      if (st) sqlite3_reset(st);
  }
  bool InBatch() const { return InTransaction() && !FBatchLost; }

private:
  bool Attach(Need need);
  bool Open(bool create);
  bool Inspect();
  bool SwitchToWal();
  bool CreateSchema();
  bool Exec(const char* sql);
  // Reads one integer; false on an error (already dealt with by Failed).
  bool Integer(const char* sql, int64_t& value);
  bool Text(const char* sql, std::string& value);
  void Failed(int rc);
  void Close();
  void Undo(bool topLevel);
  bool InTransaction() const { return FDb && !sqlite3_get_autocommit(FDb); }
  bool Begin(Statement begin);

  std::string FPath;
  sqlite3* FDb = nullptr;
  sqlite3_stmt* FStatements[kStatementCount] = {};
  bool FReady = false;  // the schema is there
  bool FBroken = false; // corrupt or not ours: never touched again while FPath stays
  bool FBatchLost = false;
  // Folded key path to id, so that a run of calls on one key looks its path up once. Valid
  // while no other connection has committed (FKeyIdsVersion, checked as each transaction
  // starts) and this one has deleted no key and rolled nothing back.
  std::unordered_map<std::string, int64_t> FKeyIds;
  int64_t FKeyIdsVersion = -1;
};

Store& TheStore() {
  static Store store;
  return store;
}

void Store::Close() {
  for (auto& st : FStatements) {
    sqlite3_finalize(st);
    st = nullptr;
  }
  if (FDb) {
    // An open transaction is rolled back here; a batch in progress is then lost.
    if (BatchDepth > 0 && InTransaction()) FBatchLost = true;
    sqlite3_close(FDb);
  }
  FDb = nullptr;
  FReady = false;
  FKeyIds.clear();
  FKeyIdsVersion = -1;
}

void Store::Failed(int rc) {
  // Corruption (or a file that is no database at all) is final: close at once and touch the
  // file no more, so that nothing ever writes over what might still be rescued from it.
  const int primary = rc & 0xff;
  if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB) {
    FBroken = true;
    Close();
  }
}

bool Store::Exec(const char* sql) {
  const int rc = sqlite3_exec(FDb, sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) Failed(rc);
  return rc == SQLITE_OK;
}

bool Store::Integer(const char* sql, int64_t& value) {
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v2(FDb, sql, -1, &st, nullptr);
  if (rc == SQLITE_OK) {
    rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) {
      value = sqlite3_column_int64(st, 0);
      rc = SQLITE_OK;
    }
  }
  sqlite3_finalize(st);
  if (rc != SQLITE_OK) Failed(rc);
  return rc == SQLITE_OK;
}

bool Store::Text(const char* sql, std::string& value) {
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v2(FDb, sql, -1, &st, nullptr);
  if (rc == SQLITE_OK) {
    rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) {
      value = ColumnText(st, 0);
      rc = SQLITE_OK;
    }
  }
  sqlite3_finalize(st);
  if (rc != SQLITE_OK) Failed(rc);
  return rc == SQLITE_OK;
}

bool Store::Open(bool create) {
  if (create && !MakeFolders(FPath)) return false;
  // Without SQLITE_OPEN_CREATE a missing file stays missing: only writes create the store.
  const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(FPath.c_str(), &FDb, flags, nullptr) != SQLITE_OK) {
    sqlite3_close(FDb);
    FDb = nullptr;
    return false;
  }
  sqlite3_extended_result_codes(FDb, 1);
  sqlite3_busy_timeout(FDb, kBusyTimeoutMs);
  if (!Inspect()) {
    Close();
    return false;
  }
  return FDb && Exec("PRAGMA synchronous = NORMAL");
}

// Decides what the file is: our store (FReady), an empty database that the first write turns
// into one, or anything else, which is never written (FBroken).
bool Store::Inspect() {
  int64_t appId = 0, version = 0, objects = 0;
  if (!Exec("BEGIN")) return false;
  const bool read = Integer("PRAGMA application_id", appId) &&
                    Integer("PRAGMA user_version", version) &&
                    Integer("SELECT count(*) FROM sqlite_schema", objects);
  if (!FDb) return false;
  if (!read) {
    Exec("ROLLBACK");
    return false;
  }
  if (appId == kApplicationId && version == kSchemaVersion) {
    // A damaged page would otherwise surface only when a call happens to touch it, and a write
    // elsewhere in the file would already have changed it.
    std::string check;
    if (!Text("PRAGMA quick_check(1)", check)) return false;
    FReady = check == "ok";
    FBroken = !FReady;
  } else {
    FBroken = appId != 0 || version != 0 || objects != 0;
  }
  if (FDb) Exec("COMMIT");
  return !FBroken && FDb;
}

bool Store::SwitchToWal() {
  // Changing the journal mode takes the file's exclusive lock and, unlike a transaction, does
  // not wait for it: two processes making the store at once would see "locked" at once.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
  for (;;) {
    std::string mode;
    if (Text("PRAGMA journal_mode = WAL", mode)) return mode == "wal";
    if (!FDb || (sqlite3_errcode(FDb) & 0xff) != SQLITE_BUSY ||
        std::chrono::steady_clock::now() >= deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

bool Store::CreateSchema() {
  if (!SwitchToWal() || !Exec("BEGIN IMMEDIATE")) return false;
  // Another process may have made the schema while we waited for the write lock.
  int64_t appId = 0, objects = 0;
  if (!Integer("PRAGMA application_id", appId) ||
      !Integer("SELECT count(*) FROM sqlite_schema", objects)) {
    Undo(true);
    return false;
  }
  bool ok;
  if (appId == kApplicationId) {
    ok = true;
  } else if (appId == 0 && objects == 0) {
    ok = Exec(kSchema) && Exec("PRAGMA application_id = 1447383883") &&
         Exec("PRAGMA user_version = 1");
  } else {
    FBroken = true;
    ok = false;
  }
  ok = ok && Exec("COMMIT");
  if (!ok) {
    Undo(true);
    if (FBroken) Close();
    return false;
  }
  FReady = true;
  return true;
}
static_assert(kApplicationId == 1447383883 && kSchemaVersion == 1, "keep the pragmas in step");

bool Store::Attach(Need need) {
  const std::string path = RegistryFileName();
  // A changed VESK_REGISTRY takes effect with the next call, but never in the middle of a batch.
  if (path != FPath && !InTransaction()) {
    Close();
    FPath = path;
    FBroken = false;
  }
  if (FPath.empty() || FBroken) return false;
  if (!FDb && !Open(need == Need::Create)) return false;
  if (!FReady && (need != Need::Create || !CreateSchema())) return false;
  return need == Need::Read || sqlite3_db_readonly(FDb, "main") == 0;
}

void Store::Undo(bool topLevel) {
  FKeyIds.clear();
  if (!FDb) return;
  if (topLevel) {
    if (InTransaction()) sqlite3_exec(FDb, "ROLLBACK", nullptr, nullptr, nullptr);
  } else if (InTransaction()) {
    sqlite3_exec(FDb, "ROLLBACK TO call; RELEASE call", nullptr, nullptr, nullptr);
  } else {
    // SQLite rolled the whole batch back itself (a full disk, an I/O error).
    FBatchLost = true;
  }
}

// Starts a transaction and drops the known key ids when another process has changed the file.
bool Store::Begin(Statement begin) {
  if (!Run(begin)) return false;
  sqlite3_stmt* st = Use(kDataVersion);
  bool row = false;
  if (!st || !Step(st, row) || !row) {
    Undo(true);
    return false;
  }
  const int64_t version = sqlite3_column_int64(st, 0);
  sqlite3_reset(st);
  if (version != FKeyIdsVersion) {
    FKeyIds.clear();
    FKeyIdsVersion = version;
  }
  return true;
}

template <class Body> bool Store::Read(Body&& body) {
  if (!Attach(Need::Read)) return false;
  const bool topLevel = !InTransaction();
  if (topLevel && !Begin(kBeginRead)) return false;
  const bool ok = body();
  ResetStatements();
  if (topLevel && InTransaction() && !Run(kCommit)) Undo(true);
  return ok;
}

template <class Body> bool Store::Write(Need need, Body&& body) {
  if (!Attach(need)) return false;
  // Inside a batch a call is a savepoint, so that a failed call takes back only its own part.
  const bool topLevel = !InTransaction();
  if (!(topLevel ? Begin(kBeginWrite) : Run(kSavepoint))) return false;
  bool ok = body();
  ResetStatements();
  ok = ok && FDb && Run(topLevel ? kCommit : kRelease);
  if (!ok) Undo(topLevel);
  return ok;
}

bool Store::BeginBatch() {
  if (!Attach(Need::Create) || InTransaction()) return false;
  FBatchLost = false;
  return Begin(kBeginWrite);
}

bool Store::EndBatch() {
  bool ok = !FBatchLost && InTransaction() && Run(kCommit);
  if (!ok) Undo(true);
  return ok;
}

sqlite3_stmt* Store::Use(Statement s) {
  sqlite3_stmt*& st = FStatements[s];
  if (st) {
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    return st;
  }
  const int rc =
      sqlite3_prepare_v3(FDb, kStatementSql[s], -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(st);
    st = nullptr;
    Failed(rc);
  }
  return st;
}

bool Store::Step(sqlite3_stmt* st, bool& row) {
  const int rc = sqlite3_step(st);
  row = rc == SQLITE_ROW;
  if (row || rc == SQLITE_DONE) return true;
  sqlite3_reset(st);
  Failed(rc);
  return false;
}

bool Store::Resolve(const std::vector<std::string_view>& levels, bool create, int64_t& id) {
  std::string path;
  for (std::string_view level : levels) {
    path += Fold(level);
    path += '\\';
  }
  if (auto known = FKeyIds.find(path); known != FKeyIds.end()) {
    id = known->second;
    return true;
  }
  int64_t current = 0;
  size_t start = 0;
  for (std::string_view level : levels) {
    const std::string_view folded(path.data() + start, level.size());
    start += level.size() + 1;
    sqlite3_stmt* st = Use(kFindKey);
    bool row = false;
    if (!st) return false;
    sqlite3_bind_int64(st, 1, current);
    BindText(st, 2, folded);
    if (!Step(st, row)) return false;
    if (row) {
      current = sqlite3_column_int64(st, 0);
      continue;
    }
    if (!create) return false;
    st = Use(kAddKey);
    if (!st) return false;
    sqlite3_bind_int64(st, 1, current);
    BindText(st, 2, level);
    BindText(st, 3, folded);
    if (!Step(st, row)) return false;
    current = sqlite3_last_insert_rowid(FDb);
  }
  FKeyIds.emplace(std::move(path), current);
  id = current;
  return true;
}

// Runs the listing statement list on the key keyPath names, calling row for each row.
template <class Row>
bool ListRows(Store& store, Statement list, const std::string& keyPath, Row&& row) {
  std::vector<std::string_view> levels;
  if (!SplitKeyPath(keyPath, levels)) return false;
  return store.Read([&] {
    int64_t key = 0;
    if (!store.Resolve(levels, false, key)) return false;
    sqlite3_stmt* st = store.Use(list);
    if (!st) return false;
    sqlite3_bind_int64(st, 1, key);
    for (bool more = true;;) {
      if (!store.Step(st, more)) return false;
      if (!more) return true;
      row(st);
    }
  });
}

bool ListNames(Store& store, Statement list, const std::string& keyPath,
               std::vector<std::string>& names) {
  std::vector<std::string> found;
  const bool ok = ListRows(store, list, keyPath,
                           [&](sqlite3_stmt* st) { found.push_back(ColumnText(st, 0)); });
  if (ok) names = std::move(found);
  return ok;
}

} // namespace

std::string RegistryFileName() {
  const char* chosen = std::getenv("VESK_REGISTRY");
  if (chosen && *chosen) return chosen;
  const std::string folder = ConfigDir();
  return folder.empty() ? std::string() : folder + "/registry.db";
}

bool RegSetKeyValue(HKEY root, const std::string& keyPath, const std::string& valueName,
                    std::uint32_t type, const void* data, std::uint32_t size) {
  std::vector<std::string_view> levels;
  if (root != HKEY_CURRENT_USER || !SplitKeyPath(keyPath, levels) || !ValidName(valueName) ||
      (!data && size > 0))
    return false;
  Store& store = TheStore();
  std::lock_guard lock(store.Mutex);
  return store.Write(Store::Need::Create, [&] {
    int64_t key = 0;
    if (!store.Resolve(levels, true, key)) return false;
    sqlite3_stmt* st = store.Use(kSetValue);
    if (!st) return false;
    static const char empty = 0;
    const std::string folded = Fold(valueName);
    sqlite3_bind_int64(st, 1, key);
    BindText(st, 2, valueName);
    BindText(st, 3, folded);
    sqlite3_bind_int64(st, 4, type);
    // Bound without a copy: the statement is done with it before this call returns.
    sqlite3_bind_blob64(st, 5, size ? data : &empty, size, SQLITE_STATIC);
    bool row = false;
    const bool ok = store.Step(st, row);
    if (ok) sqlite3_reset(st); // lets go of the caller's bytes
    return ok;
  });
}

bool RegGetValue(HKEY root, const std::string& keyPath, const std::string& valueName,
                 std::uint32_t& type, std::vector<std::uint8_t>& data) {
  std::vector<std::string_view> levels;
  if (root != HKEY_CURRENT_USER || !SplitKeyPath(keyPath, levels) || !ValidName(valueName))
    return false;
  Store& store = TheStore();
  std::lock_guard lock(store.Mutex);
  std::uint32_t foundType = 0;
  std::vector<std::uint8_t> found;
  const bool ok = store.Read([&] {
    int64_t key = 0;
    if (!store.Resolve(levels, false, key)) return false;
    sqlite3_stmt* st = store.Use(kFindValue);
    if (!st) return false;
    sqlite3_bind_int64(st, 1, key);
    BindText(st, 2, Fold(valueName));
    bool row = false;
    if (!store.Step(st, row) || !row) return false;
    foundType = static_cast<std::uint32_t>(sqlite3_column_int64(st, 0));
    const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(st, 1));
    found.assign(bytes, bytes + sqlite3_column_bytes(st, 1));
    return true;
  });
  if (ok) {
    type = foundType;
    data = std::move(found);
  }
  return ok;
}

bool RegDeleteKey(HKEY root, const std::string& keyPath, const std::string& subKey) {
  std::vector<std::string_view> levels;
  if (root != HKEY_CURRENT_USER || !SplitKeyPath(keyPath, levels) ||
      !SplitKeyPath(subKey, levels) || levels.empty())
    return false;
  Store& store = TheStore();
  std::lock_guard lock(store.Mutex);
  return store.Write(Store::Need::Change, [&] {
    int64_t key = 0;
    if (!store.Resolve(levels, false, key)) return false;
    bool row = false;
    sqlite3_stmt* st = store.Use(kHasSubKey);
    if (!st) return false;
    sqlite3_bind_int64(st, 1, key);
    if (!store.Step(st, row) || row) return false;
    store.ForgetKeys();
    for (Statement drop : {kDropValues, kDropKey}) {
      st = store.Use(drop);
      if (!st) return false;
      sqlite3_bind_int64(st, 1, key);
      if (!store.Step(st, row)) return false;
    }
    return true;
  });
}

bool RegEnumKeyNames(HKEY root, const std::string& keyPath, std::vector<std::string>& names) {
  if (root != HKEY_CURRENT_USER) return false;
  Store& store = TheStore();
  std::lock_guard lock(store.Mutex);
  return ListNames(store, kListKeys, keyPath, names);
}

bool RegEnumValueNames(HKEY root, const std::string& keyPath, std::vector<std::string>& names) {
  if (root != HKEY_CURRENT_USER) return false;
  Store& store = TheStore();
  std::lock_guard lock(store.Mutex);
  return ListNames(store, kListValues, keyPath, names);
}

bool RegEnumValues(HKEY root, const std::string& keyPath, std::vector<RegValue>& values) {
  if (root != HKEY_CURRENT_USER) return false;
  Store& store = TheStore();
  std::lock_guard lock(store.Mutex);
  std::vector<RegValue> found;
  const bool ok = ListRows(store, kListValueData, keyPath, [&](sqlite3_stmt* st) {
    RegValue& value = found.emplace_back();
    value.name = ColumnText(st, 0);
    value.type = static_cast<std::uint32_t>(sqlite3_column_int64(st, 1));
    value.data = ColumnText(st, 2);
  });
  if (ok) values = std::move(found);
  return ok;
}

RegistryBatch::RegistryBatch() : FLock(TheStore().Mutex) {
  Store& store = TheStore();
  // A nested batch joins the outer one.
  FActive = store.BatchDepth++ > 0 ? store.InBatch() : store.BeginBatch();
}

RegistryBatch::~RegistryBatch() {
  Commit();
}

bool RegistryBatch::Commit() {
  if (FEnded) return FResult;
  FEnded = true;
  Store& store = TheStore();
  FResult = --store.BatchDepth > 0 ? FActive && store.InBatch() : FActive && store.EndBatch();
  FLock.unlock();
  return FResult;
}

} // namespace os
