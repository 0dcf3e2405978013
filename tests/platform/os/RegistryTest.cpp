/*
 * Checks the os registry calls against a real store file: what they keep, how they order and match
 * names, what they refuse, and how writers in several threads and processes share one store. Set,
 * Get, Values and SubKeys wrap the calls so that a test can compare plain strings. StoreTest
 * points VESK_REGISTRY at a file in a temporary folder before each test, and the calls find their
 * store through that variable, so a test that repoints it switches this whole process to another
 * store. What really reached the file is checked through a second process, started with Helper or
 * RunHelper.
 */
#include "platform/os/Registry.h"
#include "tests/platform/os/RegistryTestKit.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using namespace os;
using regtest::Helper;
using regtest::RunHelper;
using Bytes = std::vector<uint8_t>;

// Passes exactly text.size() bytes, so embedded NULs are written and no terminator is added. A
// test that wants a stored terminator has to put it into the text.
bool Set(const std::string& key, const std::string& name, const std::string& text,
         uint32_t type = REG_SZ) {
  return RegSetKeyValue(HKEY_CURRENT_USER, key, name, type, text.data(),
                        static_cast<uint32_t>(text.size()));
}

// An empty value comes back as "", while nullopt means that the call failed, for a missing key as
// well as a missing value. The type is dropped, so tests that care about it call RegGetValue
// themselves.
std::optional<std::string> Get(const std::string& key, const std::string& name) {
  uint32_t type = 0;
  Bytes data;
  if (!RegGetValue(HKEY_CURRENT_USER, key, name, type, data)) return std::nullopt;
  return std::string(data.begin(), data.end());
}

// The result of the call is ignored on purpose: a failed listing leaves the vector alone, so the
// placeholder survives and tells a missing key from one without values, which gives an empty list.
std::vector<std::string> Values(const std::string& key) {
  std::vector<std::string> names{"<key missing>"};
  RegEnumValueNames(HKEY_CURRENT_USER, key, names);
  return names;
}

// Lists one level only, with the same placeholder for a missing key as in Values. An empty key
// name lists the top of the store.
std::vector<std::string> SubKeys(const std::string& key) {
  std::vector<std::string> names{"<key missing>"};
  RegEnumKeyNames(HKEY_CURRENT_USER, key, names);
  return names;
}

using Registry = regtest::StoreTest;
using Strings = std::vector<std::string>;

TEST_F(Registry, ValuesKeepTheirTypeAndEveryByte) {
  struct Case {
    std::string name;
    uint32_t type;
    // Entries with NULs give their length explicitly, since a plain literal would end at the first
    // NUL: "\0\0a\0" with length 4 keeps all four bytes.
    std::string bytes;
  } cases[] = {
      {"text", REG_SZ, std::string("abc\0", 4)},
      {"", REG_SZ, std::string("default\0", 8)},
      {"empty", REG_BINARY, ""},
      {"zeros", REG_BINARY, std::string("\0\0a\0", 4)},
      {"number", REG_DWORD, std::string("\x2a\0\0\0", 4)},
      {"high bytes \xe4\xff", 0xFFFFFFFFu, "\xff\xfe\x80"},
      {"large", REG_BINARY, std::string(300000, 'x')},
  };
  // All values are written before the first is read, so a write that disturbed another name in the
  // same key would show.
  for (const auto& c : cases)
    ASSERT_TRUE(Set("Software\\Types", c.name, c.bytes, c.type)) << c.name;
  for (const auto& c : cases) {
    // Both outputs start with junk, so a call that reports success without filling them is caught.
    // For "empty" the three old bytes must disappear.
    uint32_t type = 12345;
    Bytes data{1, 2, 3};
    ASSERT_TRUE(RegGetValue(HKEY_CURRENT_USER, "Software\\Types", c.name, type, data)) << c.name;
    EXPECT_EQ(type, c.type) << c.name;
    EXPECT_EQ(std::string(data.begin(), data.end()), c.bytes) << c.name;
  }
  // A replaced value takes the new type and bytes.
  ASSERT_TRUE(Set("Software\\Types", "number", "now text", REG_SZ));
  uint32_t type = 0;
  Bytes data;
  ASSERT_TRUE(RegGetValue(HKEY_CURRENT_USER, "Software\\Types", "number", type, data));
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(std::string(data.begin(), data.end()), "now text");
}

TEST_F(Registry, NamesIgnoreAsciiCaseAndKeepTheirFirstSpelling) {
  ASSERT_TRUE(Set("Software\\Quenmoor", "HomeDir", "first"));
  // One trailing backslash is accepted and names the same key, so this replaces "first" instead of
  // adding a second value.
  ASSERT_TRUE(Set("SOFTWARE\\quenmoor\\", "HOMEDIR", "second"));
  ASSERT_TRUE(Set("software\\QUENMOOR\\Sub", "x", "y"));
  EXPECT_EQ(Get("sOfTwArE\\QuEnMoOr", "homedir"), "second");
  EXPECT_EQ(Values("Software\\Quenmoor"), Strings{"HomeDir"});
  EXPECT_EQ(SubKeys(""), Strings{"Software"});
  EXPECT_EQ(SubKeys("Software"), Strings{"Quenmoor"});
  EXPECT_EQ(SubKeys("Software\\Quenmoor"), Strings{"Sub"});

  // Only A-Z fold: Latin-1 letters and other bytes compare exactly.
  ASSERT_TRUE(Set("Software\\\xc4", "\xc4", "upper"));
  // In Latin-1, 0xE4 is the lower case of 0xC4. Folding by that table would merge the two keys,
  // and "lower" would replace "upper".
  ASSERT_TRUE(Set("Software\\\xe4", "\xe4", "lower"));
  EXPECT_EQ(Get("Software\\\xc4", "\xc4"), "upper");
  EXPECT_EQ(Get("Software\\\xe4", "\xe4"), "lower");
  EXPECT_EQ(Get("Software\\\xc4", "\xe4"), std::nullopt);
  EXPECT_EQ(SubKeys("Software"), (Strings{"Quenmoor", "\xc4", "\xe4"}));
}

TEST_F(Registry, NamesListInCreationOrder) {
  // The empty name is the key's default value, and it takes its place in the order like the
  // others.
  for (const char* name : {"zeta", "Alpha", "", "mid"})
    ASSERT_TRUE(Set("Order", name, "1"));
  ASSERT_TRUE(Set("Order", "ALPHA", "replaced")); // keeps its place
  EXPECT_EQ(Values("Order"), (Strings{"zeta", "Alpha", "", "mid"}));

  for (const char* key : {"Order\\b", "Order\\C", "Order\\a"})
    ASSERT_TRUE(Set(key, "v", "1"));
  EXPECT_EQ(SubKeys("Order"), (Strings{"b", "C", "a"}));
  // A key made again after its deletion comes last, and empty.
  ASSERT_TRUE(RegDeleteKey(HKEY_CURRENT_USER, "Order", "b"));
  // The capital B shows that deletion also forgets the old spelling: the key made again is listed
  // as "B", not as the earlier "b".
  ASSERT_TRUE(RegSetKeyValue(HKEY_CURRENT_USER, "Order\\B", "w", REG_SZ, "2", 1));
  EXPECT_EQ(SubKeys("Order"), (Strings{"C", "a", "B"}));
  EXPECT_EQ(Values("Order\\b"), Strings{"w"});
}

TEST_F(Registry, ValuesListWholeInCreationOrder) {
  ASSERT_TRUE(Set("Order", "zeta", "1"));
  ASSERT_TRUE(Set("Other", "x", "not listed"));
  ASSERT_TRUE(Set("Order\\Sub", "y", "not listed"));
  ASSERT_TRUE(Set("Order", "Alpha", std::string("a\0b", 3), REG_BINARY));
  ASSERT_TRUE(Set("Order", "", "default"));
  ASSERT_TRUE(Set("Order", "ALPHA", "replaced", REG_DWORD)); // keeps its place and spelling
  // The list starts with an entry that is not in the store. A successful call replaces the
  // contents, so three values must come back and not four.
  std::vector<RegValue> values{RegValue{"kept", REG_SZ, "x"}};
  ASSERT_TRUE(RegEnumValues(HKEY_CURRENT_USER, "order\\", values));
  ASSERT_EQ(values.size(), 3u);
  const struct {
    const char* name;
    uint32_t type;
    std::string data;
  } expected[] = {{"zeta", REG_SZ, "1"}, {"Alpha", REG_DWORD, "replaced"}, {"", REG_SZ, "default"}};
  for (size_t i = 0; i < values.size(); ++i) {
    EXPECT_EQ(values[i].name, expected[i].name) << i;
    EXPECT_EQ(values[i].type, expected[i].type) << i;
    EXPECT_EQ(values[i].data, expected[i].data) << i;
  }
  // A key without values lists none; a missing or malformed one fails and leaves the list.
  ASSERT_TRUE(Set("Empty\\Child", "v", "1"));
  // "Empty" was made only as the parent of "Child". It exists, so the call succeeds and clears the
  // list.
  EXPECT_TRUE(RegEnumValues(HKEY_CURRENT_USER, "Empty", values));
  EXPECT_TRUE(values.empty());
  // One entry is put back so that the failing calls below have something to leave untouched.
  values.assign(1, RegValue{});
  EXPECT_FALSE(RegEnumValues(HKEY_CURRENT_USER, "Missing", values));
  EXPECT_FALSE(RegEnumValues(HKEY_CURRENT_USER, "Order\\\\Sub", values));
  EXPECT_FALSE(RegEnumValues(HKEY_CURRENT_USER + 1, "Order", values));
  EXPECT_EQ(values.size(), 1u);
}

TEST_F(Registry, ReadsNeverCreateTheStoreAndTheFirstWriteDoes) {
  const std::string nested = Dir("new/folder/store.db");
  // Two folder levels are missing here, and the variable is changed before the first call so that
  // no call of this test touches the fixture's own store.
  setenv("VESK_REGISTRY", nested.c_str(), 1);
  uint32_t type = 7;
  Bytes data{9};
  std::vector<std::string> names{"kept"};
  EXPECT_FALSE(RegGetValue(HKEY_CURRENT_USER, "", "x", type, data));
  EXPECT_FALSE(RegEnumKeyNames(HKEY_CURRENT_USER, "", names));
  EXPECT_FALSE(RegEnumValueNames(HKEY_CURRENT_USER, "", names));
  EXPECT_FALSE(RegDeleteKey(HKEY_CURRENT_USER, "", "Software"));
  EXPECT_EQ(type, 7u);
  EXPECT_EQ(data, Bytes{9});
  EXPECT_EQ(names, Strings{"kept"});
  // Looking for the topmost missing folder also catches a read that made the folders but no file.
  EXPECT_FALSE(std::filesystem::exists(Dir("new")));

  ASSERT_TRUE(Set("Software\\Vesk", "HomeDir", "/games/"));
  EXPECT_TRUE(std::filesystem::is_regular_file(nested));
  EXPECT_EQ(Get("Software\\Vesk", "HomeDir"), "/games/");
  // The store is in the file, not only in this process.
  EXPECT_EQ(RunHelper({"count", nested, "Software\\Vesk"}).first, "1");
}

TEST_F(Registry, TheStoreLivesInTheUsersConfigFolderUnlessVeskRegistryNamesOne) {
  const std::string config = Dir("config"), home = Dir("home");
  struct Case {
    const char *registry, *xdg, *home;
    std::string file;
  } cases[] = {
      {nullptr, config.c_str(), home.c_str(), config + "/VeskUpdater/registry.db"},
      {nullptr, nullptr, home.c_str(), home + "/.config/VeskUpdater/registry.db"},
      {"", config.c_str(), home.c_str(), config + "/VeskUpdater/registry.db"},
      {Store.c_str(), config.c_str(), home.c_str(), Store},
  };
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  const char* homeNow = std::getenv("HOME");
  // The values are copied because setenv and unsetenv may invalidate the pointers that getenv
  // returned.
  const std::optional<std::string> savedXdg = xdg ? std::optional<std::string>(xdg) : std::nullopt;
  const std::optional<std::string> savedHome =
      homeNow ? std::optional<std::string>(homeNow) : std::nullopt;
  for (const auto& c : cases) {
    auto put = [](const char* name, const char* value) {
      // A null value removes the variable, which is a different case from setting it to an empty
      // string.
      value ? setenv(name, value, 1) : unsetenv(name);
    };
    put("VESK_REGISTRY", c.registry);
    put("XDG_CONFIG_HOME", c.xdg);
    put("HOME", c.home);
    EXPECT_EQ(RegistryFileName(), c.file);
    EXPECT_TRUE(Set("Software\\Where", "v", c.file));
    EXPECT_TRUE(std::filesystem::is_regular_file(c.file)) << c.file;
  }
  for (auto [name, value] : {std::pair{"XDG_CONFIG_HOME", savedXdg}, std::pair{"HOME", savedHome}})
    value ? setenv(name, value->c_str(), 1) : unsetenv(name);
  setenv("VESK_REGISTRY", Store.c_str(), 1);
}

TEST_F(Registry, DeletingAKey) {
  ASSERT_TRUE(Set("App\\Inst", "HomeDir", "h"));
  ASSERT_TRUE(Set("App\\Inst\\PatchList", "1", "a"));
  ASSERT_TRUE(Set("App\\Inst\\PatchList", "2", "b"));

  // Only a leaf can be deleted. "Inst" still holds "PatchList", so the call must fail and leave
  // both keys with their values.
  EXPECT_FALSE(RegDeleteKey(HKEY_CURRENT_USER, "App", "Inst")) << "it still has a subkey";
  EXPECT_FALSE(RegDeleteKey(HKEY_CURRENT_USER, "App", "Missing"));
  EXPECT_FALSE(RegDeleteKey(HKEY_CURRENT_USER, "Missing", ""));
  EXPECT_FALSE(RegDeleteKey(HKEY_CURRENT_USER, "", "")) << "the root stays";
  EXPECT_EQ(Get("App\\Inst", "HomeDir"), "h");
  EXPECT_EQ(Values("App\\Inst\\PatchList"), (Strings{"1", "2"}));

  // The key itself (empty subkey), its values with it; then the parent, now a leaf.
  EXPECT_TRUE(RegDeleteKey(HKEY_CURRENT_USER, "APP\\inst\\patchlist", ""));
  EXPECT_EQ(Values("App\\Inst\\PatchList"), Strings{"<key missing>"});
  EXPECT_TRUE(RegDeleteKey(HKEY_CURRENT_USER, "App", "INST"));
  EXPECT_EQ(SubKeys("App"), Strings{});
  // Writing to the deepest key makes the deleted parent "Inst" again as well. The check on "Inst"
  // below shows that its old HomeDir did not return with it.
  ASSERT_TRUE(Set("App\\Inst\\PatchList", "3", "c"));
  EXPECT_EQ(Values("App\\Inst\\PatchList"), Strings{"3"}) << "no value came back";
  EXPECT_EQ(Values("App\\Inst"), Strings{});
}

TEST_F(Registry, MalformedCallsFailAndCreateNothing) {
  struct Case {
    const char* what;
    HKEY root;
    std::string key, name;
  } cases[] = {
      {"leading backslash", HKEY_CURRENT_USER, "\\Software", "v"},
      {"doubled backslash", HKEY_CURRENT_USER, "Software\\\\Vesk", "v"},
      {"two trailing backslashes", HKEY_CURRENT_USER, "Software\\\\", "v"},
      {"NUL in a key", HKEY_CURRENT_USER, std::string("Soft\0ware", 9), "v"},
      {"NUL in a name", HKEY_CURRENT_USER, "Software", std::string("v\0w", 3)},
      {"another root", 0x80000002u, "Software", "v"},
  };
  for (const auto& c : cases) {
    uint32_t type = 5;
    Bytes data{1};
    Strings names{"kept"};
    // Each bad key, name or root goes through four calls, and the outputs must stay as they were.
    // For RegDeleteKey the name serves as the subkey.
    EXPECT_FALSE(RegSetKeyValue(c.root, c.key, c.name, REG_SZ, "x", 1)) << c.what;
    EXPECT_FALSE(RegGetValue(c.root, c.key, c.name, type, data)) << c.what;
    EXPECT_FALSE(RegEnumValueNames(c.root, c.key, names)) << c.what;
    EXPECT_FALSE(RegDeleteKey(c.root, c.key, c.name)) << c.what;
    EXPECT_EQ(type, 5u);
    EXPECT_EQ(names, Strings{"kept"});
  }
  EXPECT_FALSE(RegSetKeyValue(HKEY_CURRENT_USER, "Software", "v", REG_BINARY, nullptr, 4))
      << "no bytes behind a size";
  // No write has succeeded so far, so the store file must not exist. A call that opened the store
  // before checking its arguments would leave one behind.
  EXPECT_FALSE(std::filesystem::exists(Store));
  // Null data with no size is the empty value.
  EXPECT_TRUE(RegSetKeyValue(HKEY_CURRENT_USER, "Software", "v", REG_BINARY, nullptr, 0));
  EXPECT_EQ(Get("Software", "v"), "");
}

TEST_F(Registry, TwoProcessesWritingAtOnceLoseNothing) {
  ASSERT_TRUE(Set("Before", "v", "1"));      // both writers open an existing store...
  const std::string other = Dir("fresh.db"); // ...and both race to create this one
  for (const std::string& store : {Store, other}) {
    // The constructors start the children, so all three run side by side before the first Wait.
    // The second puts its 400 values into one batch while the others commit one by one, and the
    // third spells the key differently.
    Helper one({"write", store, "Shared\\Key", "a", "400"});
    Helper two({"write", store, "Shared\\Key", "b", "400", "batch"});
    Helper three({"write", store, "shared\\KEY", "c", "400"});
    EXPECT_EQ(one.Wait(), 0) << store;
    EXPECT_EQ(two.Wait(), 0) << store;
    EXPECT_EQ(three.Wait(), 0) << store;
    // From here on this process reads the store the children wrote. The first one also holds
    // "Before", hence two top-level keys there and one in the fresh store.
    setenv("VESK_REGISTRY", store.c_str(), 1);
    // One key for all three, in the spelling of whichever made it first.
    EXPECT_EQ(SubKeys("").size(), store == Store ? 2u : 1u);
    EXPECT_EQ(SubKeys("shared").size(), 1u);
    // Three writers with 400 distinct names each make 1200 values. The helper stores each name as
    // its own text, which the loop below relies on.
    EXPECT_EQ(Values("Shared\\Key").size(), 1200u);
    for (const char* prefix : {"a", "b", "c"})
      for (int i = 0; i < 400; ++i) {
        const std::string name = prefix + std::to_string(i);
        ASSERT_EQ(Get("Shared\\Key", name), name) << store;
      }
  }
}

TEST_F(Registry, AnotherProcessesChangesShowInTheNextCall) {
  ASSERT_TRUE(Set("App\\Inst\\PatchList", "1", "old"));
  ASSERT_TRUE(Set("App\\Other", "x", "y")); // so that the remade key gets a new id
  // Reading first matters: this process has now used the old key, so anything it remembered about
  // it would be stale after the helper remakes it.
  EXPECT_EQ(Get("App\\Inst\\PatchList", "1"), "old");
  ASSERT_EQ(RunHelper({"remake", Store, "App\\Inst\\PatchList", "1", "new"}).second, 0);
  EXPECT_EQ(Get("App\\Inst\\PatchList", "1"), "new");
  ASSERT_TRUE(Set("App\\Inst\\PatchList", "2", "mine"));
  EXPECT_EQ(Values("App\\Inst\\PatchList"), (Strings{"1", "2"}));
  // Only the leaf "PatchList" was remade, so "Inst" keeps its place before "Other".
  EXPECT_EQ(SubKeys("App"), (Strings{"Inst", "Other"}));
}

TEST_F(Registry, ThreadsWritingAtOnceLoseNothing) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      // Lives until the thread function returns, so thread 0 keeps its batch open over all its 250
      // writes and the destructor commits them.
      std::optional<RegistryBatch> batch;
      if (t == 0) batch.emplace(); // the others wait for it, then go on one by one
      for (int i = 0; i < 250; ++i) {
        const std::string name = std::to_string(t) + "." + std::to_string(i);
        EXPECT_TRUE(Set("Threads\\" + std::to_string(i % 3), name, name));
      }
    });
  for (auto& t : threads)
    t.join();
  // Names are unique across threads, so 4 times 250 writes must give 1000 values over the three
  // keys. Value "3.1" lies in key 1, as 1 % 3 is 1, and "0.249" in key 0, as 249 % 3 is 0.
  size_t total = 0;
  for (const char* key : {"Threads\\0", "Threads\\1", "Threads\\2"})
    total += Values(key).size();
  EXPECT_EQ(total, 1000u);
  EXPECT_EQ(Get("Threads\\1", "3.1"), "3.1");
  EXPECT_EQ(Get("Threads\\0", "0.249"), "0.249");
}

using RegistryBatchTest = regtest::StoreTest;

TEST_F(RegistryBatchTest, WritesReachTheFileWhenTheOutermostBatchEnds) {
  ASSERT_TRUE(Set("Cache", "old", "1"));
  {
    RegistryBatch outer;
    ASSERT_TRUE(outer.Active());
    for (int i = 0; i < 100; ++i)
      ASSERT_TRUE(Set("Cache\\PatchList", std::to_string(i), "entry"));
    {
      RegistryBatch inner;
      EXPECT_TRUE(inner.Active());
      ASSERT_TRUE(Set("Cache", "inner", "2"));
      // Succeeds without making anything visible outside: the counts below still show the file as
      // it was before the outer batch.
      EXPECT_TRUE(inner.Commit());
    }
    // This process sees its own writes at once, another one only after the commit.
    EXPECT_EQ(Values("Cache\\PatchList").size(), 100u);
    // The helper prints -1 because for it the key does not exist yet. In "Cache" it sees only
    // "old", not "inner".
    EXPECT_EQ(RunHelper({"count", Store, "Cache\\PatchList"}).first, "-1");
    EXPECT_EQ(RunHelper({"count", Store, "Cache"}).first, "1");
    EXPECT_TRUE(outer.Commit());
    EXPECT_EQ(RunHelper({"count", Store, "Cache\\PatchList"}).first, "100");
    // After Commit, writes go on their own.
    ASSERT_TRUE(Set("Cache", "after", "3"));
    // The batch object is still in scope, yet the helper already counts "old", "inner" and
    // "after".
    EXPECT_EQ(RunHelper({"count", Store, "Cache"}).first, "3");
  }
  // Deleting and refilling inside one batch, as the cache's writer does.
  {
    RegistryBatch batch;
    ASSERT_TRUE(RegDeleteKey(HKEY_CURRENT_USER, "Cache\\PatchList", ""));
    ASSERT_TRUE(Set("Cache\\PatchList", "fresh", "x"));
    // "Cache" has a subkey again, so this is refused. The refusal must not undo the deletion and
    // the refill around it.
    EXPECT_FALSE(RegDeleteKey(HKEY_CURRENT_USER, "Cache", "")) << "fails alone";
    EXPECT_EQ(Values("Cache\\PatchList"), Strings{"fresh"});
  } // the destructor commits
  EXPECT_EQ(RunHelper({"count", Store, "Cache\\PatchList"}).first, "1");
  EXPECT_EQ(Values("Cache"), (Strings{"old", "inner", "after"}));
}

TEST_F(RegistryBatchTest, AProcessDyingInsideABatchLosesOnlyThatBatch) {
  ASSERT_TRUE(Set("Cache", "kept", "1"));
  // Drops this process's connection, so that the first read after the kill opens the store anew
  // and meets what the dead process left.
  regtest::ReleaseStore();
  Helper dying({"die-in-batch", Store, "Cache", "5000"});
  // The helper exits with 1 if its batch is not active or a write fails, so -1 also shows that all
  // 5000 writes had gone through before the kill.
  EXPECT_EQ(dying.Wait(), -1) << "killed, not exited";
  EXPECT_EQ(Values("Cache"), Strings{"kept"});
  ASSERT_TRUE(Set("Cache", "next", "2")) << "the store is still sound";
  EXPECT_EQ(Values("Cache"), (Strings{"kept", "next"}));
}

TEST_F(RegistryBatchTest, ABatchOnAStoreThatCannotBeWrittenLeavesEachWriteOnItsOwn) {
  ASSERT_TRUE(Set("Cache", "v", "1"));
  Helper holder({"hold", Store});
  // Waiting for this line makes sure that the other process has its write transaction before the
  // batch below tries to start.
  ASSERT_EQ(holder.ReadLine(), "held");
  {
    RegistryBatch batch; // waits out the busy time-out
    EXPECT_FALSE(batch.Active());
    holder.CloseInput();
    ASSERT_EQ(holder.Wait(), 0);
    // The holder has rolled back and ended, so the store is writable again. The batch does not
    // become active later, so this write commits by itself, and Commit at the end has nothing to
    // report but failure.
    EXPECT_TRUE(Set("Cache", "w", "2"));
    EXPECT_EQ(RunHelper({"count", Store, "Cache"}).first, "2") << "committed at once";
    EXPECT_FALSE(batch.Commit());
  }
}

} // namespace
