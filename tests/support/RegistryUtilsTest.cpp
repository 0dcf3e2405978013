/*
 * Checks the registry helpers, which keep keys and typed values in a store file, and the small
 * text helpers that go with them. A path is split at its last backslash into key and value name,
 * and most tests write through the public routines and read back through ReadString and
 * ValueNames. Tests that need another store point VESK_REGISTRY at its file. Once the routines
 * have used a store, ReleaseStore is called before the file's bytes are compared or altered.
 * Failure is checked by result and by output: the outputs are filled beforehand with marker
 * values, which show whether a failed call wrote to them.
 */
#include "support/RegistryUtils.h"
#include "tests/platform/os/RegistryTestKit.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using regtest::FileBytes;
using regtest::Helper;
using Strings = std::vector<std::string>;
using Bytes = std::vector<uint8_t>;
const HKEY HKCU = HKEY_CURRENT_USER;

// Positions count from 1, which leaves 0 free to mean "not found". In Software\A\B the backslashes
// stand at 9 and 11, so the answer is 11. Characters are compared as plain bytes: a zero byte can
// be searched for, and \xe4 does not match \xc4.
TEST(LastCharPos, FindsTheLastOccurrence) {
  struct Case {
    char ch;
    std::string s;
    int32_t pos;
  } cases[] = {
      {'\\', "Software\\A\\B", 11},
      {'/', "dir/sub/list.xml", 8},
      {'x', "abc", 0},
      {'\\', "", 0},
      {'\\', "\\", 1},
      {'\0', std::string("a\0b", 3), 2},
      {'\xe4', "\xe4\xc4", 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(LastCharPos(c.ch, c.s), c.pos) << c.s;
}

// The first element is the whole text and the pieces follow, so n separators give n + 2 elements:
// archive|a.txt||5 has three and yields five. Callers can therefore take piece k at index k. An
// empty text still gives two elements.
TEST(SplitByChar, KeepsEmptyPiecesAfterTheWholeText) {
  struct Case {
    std::string s;
    Strings parts;
  } cases[] = {
      {"archive|a.txt||5", {"archive|a.txt||5", "archive", "a.txt", "", "5"}},
      {"", {"", ""}},
      {"|", {"|", "", ""}},
      {"plain", {"plain", "plain"}},
      {"|a|", {"|a|", "", "a", ""}},
      {std::string("a\0|b", 4), {std::string("a\0|b", 4), std::string("a\0", 2), "b"}},
  };
  for (const auto& c : cases) {
    // Starts with old content to show that the list is replaced, not appended to.
    Strings parts{"old", "content"};
    SplitByChar('|', c.s, parts);
    EXPECT_EQ(parts, c.parts) << c.s;
  }
}

TEST(IsHttpUrl, OnlyThePlainSchemeInAnyCase) {
  struct Case {
    std::string s;
    bool passes;
  } cases[] = {
      {"http://example.com/list.xml", true},
      {"HTTP://X", true},
      {"http://", true},
      {"hTtP://x", true},
      {"https://x", false},
      {" http://x", false},
      {"", false},
      {"http:/", false},
      {"http:\\\\x", false},
      {"ftp://x", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsHttpUrl(c.s), c.passes) << '"' << c.s << '"';
}

TEST(BackslashesToSlashes, TurnsEveryBackslashAndNothingElse) {
  struct Case {
    std::string s, result;
  } cases[] = {
      {"data\\maps\\a.bin", "data/maps/a.bin"},
      {"", ""},
      {"\\\\x\\", "//x/"},
      {std::string("a\0\\/", 4), std::string("a\0//", 4)},
  };
  for (const auto& c : cases) {
    std::string result = "stale";
    BackslashesToSlashes(c.s, result);
    EXPECT_EQ(result, c.result);
  }
  // Source and result may be the same string, so the routine must not empty its result before it
  // has read the source.
  std::string same = "a\\b";
  BackslashesToSlashes(same, same);
  EXPECT_EQ(same, "a/b");
}

using RegistryUtils = regtest::StoreTest;

// Returns nullopt for a failed read, which keeps it apart from a value that is an empty text. Each
// failure also checks that ReadRegistryString has emptied its output, since the variable goes in
// as "stale".
std::optional<std::string> ReadString(const std::string& path) {
  std::string value = "stale";
  if (!ReadRegistryString(HKCU, path, value)) {
    EXPECT_EQ(value, "") << path;
    return std::nullopt;
  }
  return value;
}

// nullopt means that the listing failed, as for a missing key; an empty list means that the key is
// there but has no values to show.
std::optional<Strings> ValueNames(const std::string& key) {
  Strings names;
  if (!EnumRegistryValueNames(HKCU, key, names)) return std::nullopt;
  return names;
}

TEST_F(RegistryUtils, StringsReadBackAsWritten) {
  const std::string texts[] = {"", "C:\\Games\\Vesk\\", std::string("a\0b", 3), "\xff\x01",
                               std::string(5000, 'z')};
  for (const std::string& text : texts) {
    // Each pass writes over the value of the one before, so the texts also test replacement by
    // longer and shorter data.
    ASSERT_TRUE(WriteRegistryString(HKCU, "Software\\Vesk\\v", text));
    EXPECT_EQ(ReadString("Software\\Vesk\\v"), text);
    // Stored with its terminating zero.
    Bytes data;
    uint32_t size = 0;
    ASSERT_TRUE(ReadRegistryValue(HKCU, "Software\\Vesk\\v", REG_SZ, data, size));
    // The size counts the terminating zero: the empty text takes 1 byte and the one of 5000
    // letters 5001. A zero byte inside a text does not end it.
    EXPECT_EQ(size, text.size() + 1);
    Bytes expected(text.begin(), text.end());
    expected.push_back(0);
    EXPECT_EQ(data, expected);
  }
}

TEST_F(RegistryUtils, ATextIsTheStoredBytesWithoutTheLastOne) {
  struct Case {
    std::string stored, text;
  } cases[] = {
      {"", ""},      // no byte at all
      {"abc", "ab"}, // no terminating zero: the last letter goes
      {std::string("a\0b\0", 4), std::string("a\0b", 3)},
      {std::string(1, '\0'), ""},
  };
  for (const auto& c : cases) {
    // Written as raw bytes, because WriteRegistryString would add a terminating zero and the cases
    // without one could not be set up.
    ASSERT_TRUE(WriteRegistryValue(HKCU, "K\\v", REG_SZ, c.stored.data(),
                                   static_cast<uint32_t>(c.stored.size())));
    EXPECT_EQ(ReadString("K\\v"), c.text) << c.stored;
  }
}

TEST_F(RegistryUtils, FailedReadsLeaveTheirOutputs) {
  const uint32_t number = 42;
  ASSERT_TRUE(WriteRegistryValue(HKCU, "K\\number", REG_DWORD, &number, sizeof number));
  ASSERT_TRUE(WriteRegistryString(HKCU, "K\\text", "t"));
  // In order: a missing value, a missing key, a value of another type and a missing subkey. A
  // number is not converted to text; it counts as a failed read.
  for (const char* path : {"K\\missing", "Missing\\text", "K\\number", "K\\Sub\\text"})
    EXPECT_EQ(ReadString(path), std::nullopt) << path; // ReadString checks Value is emptied

  // Unlike ReadRegistryString, which empties its output on failure, ReadRegistryValue leaves both
  // the data and the size as they were.
  Bytes data{7, 7};
  uint32_t size = 99;
  EXPECT_FALSE(ReadRegistryValue(HKCU, "K\\number", REG_SZ, data, size)) << "wrong type";
  EXPECT_FALSE(ReadRegistryValue(HKCU, "K\\missing", REG_DWORD, data, size));
  EXPECT_EQ(data, (Bytes{7, 7}));
  EXPECT_EQ(size, 99u);
  ASSERT_TRUE(ReadRegistryValue(HKCU, "K\\number", REG_DWORD, data, size));
  EXPECT_EQ(size, 4u);
  // The value comes back as the bytes that were in memory when it was written, lowest byte first
  // on a little-endian machine.
  EXPECT_EQ(data, (Bytes{42, 0, 0, 0}));
}

TEST_F(RegistryUtils, APathWithoutABackslashTouchesNothing) {
  // On a missing store: nothing is created.
  const uint32_t one = 1;
  Bytes data{5};
  uint32_t size = 5;
  EXPECT_FALSE(WriteRegistryString(HKCU, "HomeDir", "x"));
  EXPECT_FALSE(WriteRegistryValue(HKCU, "HomeDir", REG_DWORD, &one, 4));
  EXPECT_FALSE(std::filesystem::exists(Store));

  // On a store holding a key of that name: nothing is read, changed or deleted.
  ASSERT_TRUE(WriteRegistryString(HKCU, "\\HomeDir", "root value"));
  // The literal holds two backslashes. The split falls at the second, which leaves an empty value
  // name and a key path ending in a backslash. That path names the same key as HomeDir, so the
  // read with a single backslash at the end of this test finds the value.
  ASSERT_TRUE(WriteRegistryString(HKCU, "HomeDir\\\\", "default"));
  EXPECT_FALSE(WriteRegistryString(HKCU, "HomeDir", "x"));
  EXPECT_FALSE(WriteRegistryValue(HKCU, "HomeDir", REG_DWORD, &one, 4));
  EXPECT_EQ(ReadString("HomeDir"), std::nullopt);
  EXPECT_FALSE(ReadRegistryValue(HKCU, "HomeDir", REG_SZ, data, size));
  EXPECT_FALSE(DeleteRegistryKey(HKCU, "HomeDir"));
  EXPECT_FALSE(DeleteRegistryKey(HKCU, ""));
  EXPECT_EQ(data, Bytes{5});
  EXPECT_EQ(size, 5u);
  // The root now has both a value and a key called HomeDir. They do not clash, and the key is not
  // listed among the values.
  EXPECT_EQ(ValueNames(""), Strings{"HomeDir"});
  EXPECT_EQ(ReadString("\\HomeDir"), "root value");
  EXPECT_EQ(ReadString("HomeDir\\"), "default");
}

TEST_F(RegistryUtils, TheLastBackslashSplitsKeyFromName) {
  // A trailing backslash: the key's default value, and the key itself for a deletion.
  ASSERT_TRUE(WriteRegistryString(HKCU, "App\\Inst\\", "default"));
  ASSERT_TRUE(WriteRegistryString(HKCU, "App\\Inst\\HomeDir", "home"));
  EXPECT_EQ(ReadString("App\\Inst\\"), "default");
  EXPECT_EQ(ValueNames("App\\Inst"), (Strings{"", "HomeDir"}));
  // The only backslash first: a value of the root key.
  ASSERT_TRUE(WriteRegistryString(HKCU, "\\Top", "root"));
  EXPECT_EQ(ValueNames(""), Strings{"Top"});
  // Written as Top and read as top: value names are matched without regard to letter case.
  EXPECT_EQ(ReadString("\\top"), "root");
  // The key path keeps its own backslashes; a trailing one in an enumeration changes nothing.
  EXPECT_EQ(ValueNames("App\\Inst\\"), (Strings{"", "HomeDir"}));

  // The installation's own sequence: the cache key in its two spellings, then the key.
  const std::string inst = "Software\\Quenmoor\\VeskUpdater\\uid";
  // The whole sequence runs once for each spelling of the cache key. Both must delete the same
  // key, and the second pass also shows that deleted keys can be made again.
  for (const std::string& cache : {inst + "\\PatchList", inst + "\\PatchList\\"}) {
    ASSERT_TRUE(WriteRegistryString(HKCU, inst + "\\HomeDir", "h"));
    ASSERT_TRUE(WriteRegistryString(HKCU, inst + "\\PatchList\\1", "entry"));
    // A key that has a subkey is not deleted, and the refused deletion must leave its values and
    // those below it in place.
    EXPECT_FALSE(DeleteRegistryKey(HKCU, inst)) << "PatchList is still there";
    EXPECT_EQ(ReadString(inst + "\\PatchList\\1"), "entry");
    EXPECT_EQ(ReadString(inst + "\\HomeDir"), "h");
    EXPECT_TRUE(DeleteRegistryKey(HKCU, cache)) << cache;
    EXPECT_FALSE(DeleteRegistryKey(HKCU, cache)) << "gone already";
    EXPECT_EQ(ValueNames(inst + "\\PatchList"), std::nullopt);
    // HomeDir is still in the key at this point: values do not stop a deletion and go with the
    // key, only subkeys do.
    EXPECT_TRUE(DeleteRegistryKey(HKCU, inst));
    EXPECT_EQ(ReadString(inst + "\\HomeDir"), std::nullopt);
  }
  Strings keys;
  // The parent key outlives its last subkey, so listing it succeeds and gives no names. The final
  // argument true asks for subkeys instead of values.
  ASSERT_TRUE(EnumRegistryNames(HKCU, "Software\\Quenmoor\\VeskUpdater", keys, true));
  EXPECT_EQ(keys, Strings{});
}

TEST_F(RegistryUtils, EnumeratingNames) {
  Strings names{"untouched"};
  EXPECT_FALSE(EnumRegistryValueNames(HKCU, "Missing", names));
  EXPECT_EQ(names, Strings{"untouched"});

  // Writing a value makes the keys on its path, so Empty comes into being with a subkey but no
  // value of its own.
  ASSERT_TRUE(WriteRegistryString(HKCU, "Empty\\Sub\\v", "x"));
  EXPECT_EQ(ValueNames("Empty"), Strings{});
  ASSERT_TRUE(EnumRegistryNames(HKCU, "Empty", names, true));
  EXPECT_EQ(names, Strings{"Sub"});

  // The names are handed over in a buffer of 1024 characters: one of 1023 fits, one of 1024
  // ends the listing where it stands.
  const std::string fits(1023, 'f'), tooLong(1024, 'L');
  for (const std::string& name : {std::string("first"), fits, tooLong, std::string("after")})
    ASSERT_TRUE(WriteRegistryString(HKCU, "Long\\" + name, "x"));
  // The name "after" is missing because it was written after the one that ends the listing. Names
  // come in the order of writing; sorted, "after" would have stood first.
  EXPECT_EQ(ValueNames("Long"), (Strings{"first", fits}));
  ASSERT_TRUE(WriteRegistryString(HKCU, "Long\\Sub\\" + tooLong, "x"));
  ASSERT_TRUE(WriteRegistryString(HKCU, "Long\\" + tooLong + "\\v", "x"));
  ASSERT_TRUE(EnumRegistryNames(HKCU, "Long", names, true));
  EXPECT_EQ(names, Strings{"Sub"});
  // The only value name here is too long, so the listing ends before its first entry. That still
  // counts as success with an empty list, not as a failure.
  EXPECT_EQ(ValueNames("Long\\Sub"), Strings{});
}

// Every routine against a store it cannot use: each gives its failure result, leaves its
// outputs, and raises nothing. The writes come last, so that a missing store is still missing
// when the reads have run.
struct Outcome {
  bool read, readValue, deleted, listed, listedKeys, wrote, wroteValue;
  std::string value;
  Strings names;
};

// Calls each routine once and collects the results. With writesToo false, wrote and wroteValue
// stay false from the initialisation of o, so ExpectAllFailed can be used in that case too.
Outcome TryEveryRoutine(bool writesToo = true) {
  Outcome o{};
  o.value = "stale";
  o.read = ReadRegistryString(HKCU, "App\\Inst\\HomeDir", o.value);
  Bytes data{3};
  uint32_t size = 3;
  o.readValue = ReadRegistryValue(HKCU, "App\\Inst\\HomeDir", REG_SZ, data, size);
  // Checked only after a failure, because on a read-only store the reads succeed and fill these
  // variables.
  if (!o.readValue) {
    EXPECT_EQ(data, Bytes{3});
    EXPECT_EQ(size, 3u);
  }
  o.deleted = DeleteRegistryKey(HKCU, "App\\Inst\\PatchList\\");
  o.names = {"untouched"};
  o.listed = EnumRegistryValueNames(HKCU, "App\\Inst", o.names);
  Strings keys{"untouched"};
  o.listedKeys = EnumRegistryNames(HKCU, "App", keys, true);
  if (!o.listedKeys) {
    EXPECT_EQ(keys, Strings{"untouched"});
  }
  if (writesToo) {
    o.wrote = WriteRegistryString(HKCU, "App\\Inst\\New", "n");
    const uint32_t one = 1;
    o.wroteValue = WriteRegistryValue(HKCU, "App\\Inst\\Num", REG_DWORD, &one, 4);
  }
  return o;
}

// The two outputs differ by design of the routines: a failed string read empties its text, while a
// failed listing leaves the list as it was.
void ExpectAllFailed(const Outcome& o, const std::string& what) {
  EXPECT_FALSE(o.wrote || o.wroteValue || o.read || o.readValue || o.deleted || o.listed ||
               o.listedKeys)
      << what;
  EXPECT_EQ(o.value, "") << what;
  EXPECT_EQ(o.names, Strings{"untouched"}) << what;
}

void FillStore() {
  ASSERT_TRUE(WriteRegistryString(HKCU, "App\\Inst\\HomeDir", "home"));
  // The batch spans the 300 writes and ends with this function, before a caller goes on to release
  // the store and look at its file.
  os::RegistryBatch batch;
  for (int i = 0; i < 300; ++i) // enough for several pages
    ASSERT_TRUE(WriteRegistryString(HKCU, "App\\Inst\\PatchList\\" + std::to_string(i),
                                    std::string(100, 'p')));
}

TEST_F(RegistryUtils, AMissingStoreFailsEveryReadAndIsMadeByTheFirstWrite) {
  // No writes here, since the first of them would create the file whose absence is checked next.
  ExpectAllFailed(TryEveryRoutine(false), "missing");
  EXPECT_FALSE(std::filesystem::exists(Store)) << "created by a read";
  EXPECT_TRUE(WriteRegistryString(HKCU, "App\\Inst\\HomeDir", "home"));
  EXPECT_EQ(ReadString("App\\Inst\\HomeDir"), "home");
}

TEST_F(RegistryUtils, ACorruptOrForeignStoreIsNeverTouched) {
  struct Case {
    const char* what;
    std::function<void(const std::string&)> make;
  } cases[] = {
      {"text file", [](const std::string& p) { regtest::PutFile(p, "HomeDir=/games\n"); }},
      {"random bytes",
       [](const std::string& p) {
         std::string bytes(20000, '\0');
         // A fixed formula instead of a random source, so that the file is the same in each run.
         for (size_t i = 0; i < bytes.size(); ++i)
           bytes[i] = static_cast<char>(i * 2654435761u >> 7);
         regtest::PutFile(p, bytes);
       }},
      {"damaged page",
       [](const std::string& p) {
         // A real store is built at p with the ordinary routines, so the variable must name p
         // before FillStore runs. The store is released before its bytes are read and put back
         // altered.
         setenv("VESK_REGISTRY", p.c_str(), 1);
         FillStore();
         regtest::ReleaseStore();
         auto bytes = FileBytes(p);
         // The 300 entries alone hold 30000 bytes of text against the 16384 asked for, so the page
         // overwritten next lies far from the start of the file.
         ASSERT_TRUE(bytes && bytes->size() > 4 * 4096);
         bytes->replace(bytes->size() - 4096, 4096, 4096, '\xaa'); // the last leaf page
         regtest::PutFile(p, *bytes);
       }},
      {"truncated",
       [](const std::string& p) {
         setenv("VESK_REGISTRY", p.c_str(), 1);
         FillStore();
         regtest::ReleaseStore();
         auto bytes = FileBytes(p);
         ASSERT_TRUE(bytes);
         // The first half stays intact, so the file still begins like a real store.
         bytes->resize(bytes->size() / 2);
         regtest::PutFile(p, *bytes);
       }},
      {"someone else's database",
       [](const std::string& p) {
         ASSERT_EQ(regtest::RunHelper({"foreign", p}).second, 0);
       }},
  };
  for (const auto& c : cases) {
    const std::string path = Dir(std::string(c.what) + ".db");
    c.make(path);
    const auto before = FileBytes(path);
    // An ASSERT that fails inside make or FillStore leaves only that function, so this check stops
    // the test if no file came of it.
    ASSERT_TRUE(before) << c.what;
    setenv("VESK_REGISTRY", path.c_str(), 1);
    ExpectAllFailed(TryEveryRoutine(), c.what);
    {
      // A batch on such a store does not become active, and a write inside it must fail just like
      // one outside.
      os::RegistryBatch batch;
      EXPECT_FALSE(batch.Active()) << c.what;
      EXPECT_FALSE(WriteRegistryString(HKCU, "App\\x", "x")) << c.what;
    }
    regtest::ReleaseStore();
    EXPECT_EQ(FileBytes(path), before) << c.what << ": the file changed";
  }
}

TEST_F(RegistryUtils, AReadOnlyStoreReadsButIsNeverWritten) {
  FillStore();
  regtest::ReleaseStore();
  if (!MakeReadOnly(Store)) GTEST_SKIP() << "cannot make a file read-only here";
  const auto before = FileBytes(Store);
  const Outcome o = TryEveryRoutine();
  EXPECT_FALSE(o.wrote || o.wroteValue || o.deleted);
  // Listing and reading work without write access; only the two writes and the deletion fail.
  EXPECT_TRUE(o.read && o.readValue && o.listed && o.listedKeys);
  EXPECT_EQ(o.value, "home");
  EXPECT_EQ(o.names, Strings{"HomeDir"});
  regtest::ReleaseStore();
  EXPECT_EQ(FileBytes(Store), before);
}

// Each failing call below first waits out the store's busy time-out of a few seconds.
TEST_F(RegistryUtils, WhileAnotherProcessWritesOnlyTheWritesFail) {
  FillStore();
  Helper writer({"hold", Store});
  // Waiting for this line makes sure that the other process has its lock before the first write is
  // tried.
  ASSERT_EQ(writer.ReadLine(), "held");
  EXPECT_FALSE(WriteRegistryString(HKCU, "App\\Inst\\New", "n"));
  EXPECT_FALSE(DeleteRegistryKey(HKCU, "App\\Inst\\PatchList\\"));
  // Readers are not held up: they see the committed state.
  EXPECT_EQ(ReadString("App\\Inst\\HomeDir"), "home");
  EXPECT_EQ(ValueNames("App\\Inst"), Strings{"HomeDir"});
  writer.CloseInput();
  EXPECT_EQ(writer.Wait(), 0);
  // All 300 entries are still there, so the deletion that failed above removed none of them.
  EXPECT_EQ(ValueNames("App\\Inst\\PatchList")->size(), 300u);
  EXPECT_TRUE(WriteRegistryString(HKCU, "App\\Inst\\New", "n")) << "free again";
}

TEST_F(RegistryUtils, AStoreLockedAgainstEveryoneFailsEveryRoutine) {
  FillStore();
  // Released before the helper starts, unlike in the test above, because here the helper wants the
  // store to itself.
  regtest::ReleaseStore();
  Helper owner({"hold", Store, "exclusive"});
  ASSERT_EQ(owner.ReadLine(), "held");
  EXPECT_EQ(ReadString("App\\Inst\\HomeDir"), std::nullopt);
  Strings names{"untouched"};
  EXPECT_FALSE(EnumRegistryValueNames(HKCU, "App\\Inst", names));
  EXPECT_EQ(names, Strings{"untouched"});
  EXPECT_FALSE(WriteRegistryString(HKCU, "App\\Inst\\New", "n"));
  owner.CloseInput();
  EXPECT_EQ(owner.Wait(), 0);
  EXPECT_EQ(ReadString("App\\Inst\\HomeDir"), "home") << "usable once the lock is gone";
  // The write that failed under the lock is not kept and carried out later.
  EXPECT_EQ(ReadString("App\\Inst\\New"), std::nullopt);
}

} // namespace
