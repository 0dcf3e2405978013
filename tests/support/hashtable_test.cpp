// The hash table: threshold and growth, bucket index, walk order, and who frees what.
#include "support/hashtable.h"
#include "tests/support/hashfixtures.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>

namespace hashtest {

// An entry class of the test's own, to see that a table makes its entries through its factory.
class CountingEntry : public tHashEntry {
public:
  // The count is static because an entry is built from a key and a value alone, which leaves no
  // way to hand it a tally. It covers the whole program, so a test using it must start and end at
  // 0.
  CountingEntry(tComparable* key, vcl::TObject* value) : tHashEntry(key, value) { ++alive.live; }
  ~CountingEntry() override { --alive.live; }
  static inline Tally alive;

protected:
  // Narrows what an entry of this class may be compared with. The check works one way only: a
  // CountingEntry rejects a plain tHashEntry with ECompareException, while a plain entry accepts a
  // CountingEntry.
  void CheckEntryClass(const tComparable* other) const override {
    CheckComparable<CountingEntry>(other);
  }
};

} // namespace hashtest

namespace {

using namespace hashtest;

// The load factor is fixed at 0.75 and no factory is passed. The tests below rely on this: 10
// buckets give a threshold of 8. With ownsKeys left true, the keys put in must come from new,
// because the table frees them.
std::unique_ptr<tHashTable> NewTable(int32_t capacity, bool ownsKeys = true) {
  return std::make_unique<tHashTable>(capacity, 0.75, nullptr, ownsKeys);
}

// Takes a fresh iterator for each call, so the result shows the table as it is now, with the keys'
// texts in walk order.
std::vector<std::string> Walk(tHashTable& table) {
  auto it = table.GetIterator();
  return WalkKeys(*it);
}

// The ties are what matter here. 10 x 0.75 = 7.5 goes up to 8 and 6 x 0.75 = 4.5 goes down to 4,
// both to the even neighbour. Rounding halves up would give 5 for the second, and truncating would
// give 7 for the first. 21 x 0.75 = 15.75 is no tie and simply rounds to 16.
TEST(HashTable, ThresholdIsRoundedHalfToEven) {
  struct Case {
    int32_t capacity;
    double loadFactor;
    int32_t threshold;
  } cases[] = {
      {10, 0.75, 8}, {6, 0.75, 4}, {2, 0.75, 2}, {14, 0.75, 10},
      {1, 0.75, 1},  {5, 0.5, 2},  {3, 0.5, 2},  {21, 0.75, 16},
  };
  for (const auto& c : cases) {
    tHashTable table(c.capacity, c.loadFactor, nullptr, true);
    EXPECT_EQ(table.Threshold(), c.threshold) << c.capacity << " x " << c.loadFactor;
    EXPECT_EQ(table.Capacity(), c.capacity);
  }
}

// Each new key is checked against the growth steps: the table grows only at the listed
// insertions, to 2n + 1 buckets, and the threshold follows.
TEST(HashTable, GrowsAtTheListedInsertions) {
  // Each insertion after the first step is the previous threshold plus 2. The table grows when a
  // new key finds more keys stored than the threshold: with a threshold of 8, the ninth key finds
  // 8 and fits, and the tenth finds 9 and causes the growth.
  struct Step {
    int insertion; // the new key whose Put leaves the table at this size
    int32_t capacity, threshold;
  };
  struct Case {
    int32_t initial;
    std::vector<Step> steps;
  } cases[] = {
      {10,
       {{1, 10, 8},
        {10, 21, 16},
        {18, 43, 32},
        {34, 87, 65},
        {67, 175, 131},
        {133, 351, 263},
        {265, 703, 527}}},
      {6, {{1, 6, 4}, {6, 13, 10}, {12, 27, 20}, {22, 55, 41}}},
  };
  for (const auto& c : cases) {
    auto table = NewTable(c.initial);
    // Goes 20 keys past the last listed growth to show that no further one follows, and must stop
    // before the next is due. From 6 buckets that is key 42 under a threshold of 41, where key 43
    // would grow the table again.
    const int last = c.steps.back().insertion + 20;
    size_t step = 0;
    for (int n = 1; n <= last; ++n) {
      ASSERT_TRUE(table->Put(new tString("key" + std::to_string(n)), nullptr));
      // The step moves on after the Put and before the checks, because a step describes the table
      // once that insertion is done. The bound keeps the last step in force for the remaining
      // keys.
      if (step + 1 < c.steps.size() && c.steps[step + 1].insertion == n) ++step;
      ASSERT_EQ(table->Capacity(), c.steps[step].capacity)
          << "from " << c.initial << " buckets, after new key " << n;
      ASSERT_EQ(table->Threshold(), c.steps[step].threshold);
      ASSERT_EQ(table->Count(), n);
    }
  }
}

TEST(HashTable, PuttingStoredKeysNeverGrowsTheTable) {
  auto table = NewTable(10);
  // Nine keys are one more than the threshold of 8, so the table is at the point where the next
  // new key would make it grow. A Put that checked for growth before looking for the key would
  // show up in the loop below.
  for (int n = 0; n < 9; ++n)
    table->Put(new tString(std::to_string(n)), nullptr);
  for (int round = 0; round < 3; ++round)
    for (int n = 0; n < 9; ++n)
      EXPECT_FALSE(table->Put(new tString(std::to_string(n)), nullptr));
  EXPECT_EQ(table->Capacity(), 10);
  EXPECT_EQ(table->Count(), 9);
}

// The magnitude is taken before the remainder: -13 gives 13, so bucket 3 of 10 and bucket 13 of
// 21. INT32_MIN is the edge case, as its magnitude 2147483648 does not fit in int32_t; the
// expected buckets, such as 8 of 10 and 2 of 21, are those of the true magnitude.
TEST(HashTable, BucketIndexIsTheMagnitudeOfTheHash) {
  struct Case {
    int32_t hash;
    int32_t bucketOf10, bucketOf21, bucketOf43;
  } cases[] = {
      {INT32_MIN, 8, 2, 8}, {INT32_MAX, 7, 1, 7}, {-7, 7, 7, 7},
      {7, 7, 7, 7},         {-13, 3, 13, 13},     {0, 0, 0, 0},
  };
  auto table = NewTable(10);
  // The capacities must stay in this order, since each Rehash at the end of a round takes the
  // empty table one step on, from n to 2n + 1 buckets.
  for (int32_t capacity : {10, 21, 43}) {
    ASSERT_EQ(table->Capacity(), capacity);
    for (const auto& c : cases) {
      FixedKey key(c.hash, "k");
      const int32_t expected = capacity == 10   ? c.bucketOf10
                               : capacity == 21 ? c.bucketOf21
                                                : c.bucketOf43;
      EXPECT_EQ(table->BucketIndex(&key), expected) << c.hash << " in " << capacity;
    }
    table->Rehash();
  }
}

TEST(HashTable, WalkOrder) {
  struct Case {
    const char* what;
    std::vector<std::pair<int32_t, std::string>> puts; // hash and label, in insertion order
    std::vector<std::string> walk;
  } cases[] = {
      {"bucket by bucket, the latest key of a chain first; -3 shares the chain of 3",
       {{5, "d"}, {3, "a"}, {13, "b"}, {23, "c"}, {-3, "e"}, {INT32_MIN, "m"}},
       {"e", "c", "b", "a", "d", "m"}},
      {"nine keys: still 10 buckets",
       {{0, "h0"},
        {21, "h21"},
        {42, "h42"},
        {10, "h10"},
        {1, "h1"},
        {2, "h2"},
        {3, "h3"},
        {4, "h4"},
        {5, "h5"}},
       {"h10", "h0", "h1", "h21", "h2", "h42", "h3", "h4", "h5"}},
      // The tenth key grows the table to 21 buckets before it is stored. h0, h21 and h42 meet in
      // bucket 0 in the reverse of the old walk (h0, h21, h42); h10 moves to bucket 10.
      {"the tenth key: relinked into 21 buckets",
       {{0, "h0"},
        {21, "h21"},
        {42, "h42"},
        {10, "h10"},
        {1, "h1"},
        {2, "h2"},
        {3, "h3"},
        {4, "h4"},
        {5, "h5"},
        {6, "h6"}},
       {"h42", "h21", "h0", "h1", "h2", "h3", "h4", "h5", "h6", "h10"}},
  };
  for (const auto& c : cases) {
    auto table = NewTable(10);
    for (const auto& [hash, label] : c.puts)
      table->Put(new FixedKey(hash, label), nullptr);
    EXPECT_EQ(Walk(*table), c.walk) << c.what;
  }
}

TEST(HashTable, PutOfAStoredKeyReplacesOnlyTheValue) {
  Tally keys, values;
  auto table = NewTable(10);
  auto* first = new CountedNoCase(keys, "Readme.TXT");
  // The values live on the stack, so this test also depends on the table never freeing a value,
  // neither on replacement nor on removal.
  Counted v1(values, "v1"), v2(values, "v2");
  ASSERT_TRUE(table->Put(first, &v1));
  auto it = table->GetIterator();

  EXPECT_FALSE(table->Put(new CountedNoCase(keys, "README.txt"), &v2));
  EXPECT_EQ(keys.live, 1) << "the passed key is freed, the first one kept";
  EXPECT_EQ(table->Count(), 1);
  EXPECT_TRUE(it->StampValid()) << "replacing a value is no change of the table";
  EXPECT_EQ(it->Value(), &v2);
  // The iterator was taken before the second Put and still stands on the same entry. It shows the
  // new value beside the old key object, so the replacement happened inside the entry.
  EXPECT_EQ(it->Key(), first);
  EXPECT_EQ(KeyText(it->Key()), "Readme.TXT");

  // The stored key object itself may come back; it must not be freed.
  EXPECT_FALSE(table->Put(first, &v1));
  // Freeing the passed key without first comparing it with the stored one would leave the entry
  // with a dead key and bring this count to 0.
  EXPECT_EQ(keys.live, 1);
  EXPECT_EQ(table->Get(first), &v1);
  EXPECT_EQ(values.live, 2) << "no value is freed by a replacement";

  struct Lookup {
    std::string text;
    bool found;
  } lookups[] = {
      {"README.txt", true}, {"readme.txt", true}, {"Readme.TX", false}, {"Readme.TXT ", false}};
  for (const auto& l : lookups) {
    CountedNoCase probe(keys, l.text);
    EXPECT_EQ(table->ContainsKey(&probe), l.found) << l.text;
    EXPECT_EQ(table->Get(&probe), l.found ? &v1 : nullptr) << l.text;
  }
  EXPECT_EQ(keys.live, 1) << "lookups take no key over";
  it.reset();

  // The value comes back to the caller, who stays responsible for it.
  EXPECT_EQ(table->Remove(new CountedNoCase(keys, "readme.TXT")), &v1);
  EXPECT_EQ(keys.live, 0) << "both the passed and the stored key are freed";
  EXPECT_EQ(table->Count(), 0);
  EXPECT_EQ(values.live, 2);
}

TEST(HashTable, StringKeysOfDifferentClassesNeverMeet) {
  auto table = NewTable(10);
  // tString "ABC" and tStringNoCase "abc" share the hash 64578 and so a chain.
  EXPECT_TRUE(table->Put(new tString("abc"), nullptr));
  // Text that differs only in case makes two tString keys, but one tStringNoCase key. Together
  // with the class difference this leaves three entries after four Puts.
  EXPECT_TRUE(table->Put(new tString("ABC"), nullptr));
  EXPECT_TRUE(table->Put(new tStringNoCase("abc"), nullptr));
  EXPECT_FALSE(table->Put(new tStringNoCase("ABC"), nullptr));
  EXPECT_EQ(table->Count(), 3);
  tStringNoCase probe("Abc");
  EXPECT_EQ(table->Remove(new tString("Abc")), nullptr);
  EXPECT_TRUE(table->ContainsKey(&probe));
}

TEST(HashTable, RemoveOfAnAbsentKeyChangesNothing) {
  Tally keys;
  // The value is counted in the same tally as the keys, which is why 2 is expected below and not
  // 1.
  Counted value(keys, "value");
  auto table = NewTable(10);
  table->Put(new CountedNoCase(keys, "a"), &value);
  auto it = table->GetIterator();
  EXPECT_EQ(table->Remove(new CountedNoCase(keys, "b")), nullptr);
  EXPECT_EQ(keys.live, 2) << "the passed key is freed: the stored key and the value remain";
  EXPECT_EQ(table->Count(), 1);
  EXPECT_TRUE(it->StampValid());
  EXPECT_EQ(it->Value(), &value);
}

TEST(HashTable, NilValuesAndContainsValue) {
  Tally values;
  Counted plain(values, "plain");
  tString comparable("v");
  auto table = NewTable(10);
  table->Put(new tString("nil"), nullptr);
  table->Put(new tString("plain"), &plain);
  table->Put(new tString("comparable"), &comparable);

  tString nilKey("nil"), absent("absent");
  EXPECT_EQ(table->Get(&nilKey), nullptr);
  EXPECT_TRUE(table->ContainsKey(&nilKey)) << "ContainsKey tells a stored nil from an absent key";
  EXPECT_EQ(table->Get(&absent), nullptr);
  EXPECT_FALSE(table->ContainsKey(&absent));

  // These objects are never stored. They separate a match by comparison from a match by address:
  // sameText is found although only another object with the text "v" is in the table.
  tString sameText("v"), otherText("w");
  tStringNoCase otherClass("v");
  Counted unstored(values, "unstored");
  struct Case {
    const char* what;
    const vcl::TObject* value;
    bool found;
  } cases[] = {
      {"nil finds the stored nil", nullptr, true},
      {"a stored object that is no key is never found", &plain, false},
      {"nor an unstored one", &unstored, false},
      {"the stored key object", &comparable, true},
      {"an equal key of the same class", &sameText, true},
      {"a key of another text", &otherText, false},
      {"an equal text of another key class", &otherClass, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(table->ContainsValue(c.value), c.found) << c.what;

  table->Remove(new tString("nil"));
  EXPECT_FALSE(table->ContainsValue(nullptr)) << "no stored nil left";
}

TEST(HashTable, ClearKeepsValuesAndBuckets) {
  Tally keys, values;
  auto table = NewTable(10);
  // The table never frees values in this test, so they are owned here. This vector is destroyed
  // before the table, whose destructor must therefore leave the stored values untouched.
  std::vector<std::unique_ptr<Counted>> owned;
  for (int n = 0; n < 12; ++n) {
    owned.push_back(std::make_unique<Counted>(values, std::to_string(n)));
    table->Put(new CountedNoCase(keys, "f" + std::to_string(n)), owned.back().get());
  }
  // The tenth of the twelve keys made the table grow from 10 to 21, so the check after Clear can
  // tell a kept size from a return to the initial one.
  ASSERT_EQ(table->Capacity(), 21);
  auto it = table->GetIterator();
  table->Clear();
  EXPECT_EQ(table->Count(), 0);
  EXPECT_EQ(table->Capacity(), 21) << "the table never shrinks";
  EXPECT_EQ(keys.live, 0);
  EXPECT_EQ(values.live, 12);
  EXPECT_FALSE(it->StampValid());
  EXPECT_EQ(Walk(*table), std::vector<std::string>{});

  EXPECT_TRUE(table->Put(new CountedNoCase(keys, "f0"), owned[0].get()));
  EXPECT_EQ(table->Count(), 1);
}

TEST(HashTable, ClearAndFreeValuesFreesEachValueOnce) {
  Tally keys, values;
  auto table = NewTable(10);
  // Every third value is nil: 10 of the 30, which leaves 20 counted objects. The nil values check
  // that freeing copes with entries that have nothing to free.
  for (int n = 0; n < 30; ++n)
    table->Put(new CountedNoCase(keys, "f" + std::to_string(n)),
               n % 3 == 0 ? nullptr : new Counted(values, std::to_string(n)));
  ASSERT_EQ(values.live, 20);
  table->ClearAndFreeValues();
  EXPECT_EQ(values.live, 0);
  EXPECT_EQ(keys.live, 0);
  EXPECT_EQ(table->Count(), 0);
}

TEST(HashTable, DestroyFreesTheKeysButNoValue) {
  Tally keys, values;
  Counted value(values, "value");
  {
    // All 15 entries share one value on the stack, so a destructor that freed values would free it
    // repeatedly. The inner scope ends the table's life while the tallies can still be read.
    auto table = NewTable(10);
    for (int n = 0; n < 15; ++n)
      table->Put(new CountedNoCase(keys, std::to_string(n)), &value);
    ASSERT_EQ(keys.live, 15);
  }
  EXPECT_EQ(keys.live, 0);
  EXPECT_EQ(values.live, 1);
}

// A table that does not own its keys frees none of them: the keys here live on the stack, so a
// free would be caught at once.
TEST(HashTable, KeysNotOwnedAreLeftAlone) {
  Tally keys;
  // a and a2 are equal keys in separate objects, which tells the stored key from the passed one. b
  // has hash 11 and shares bucket 1 of 10 with a.
  FixedKey a(1, "a", &keys), a2(1, "a", &keys), b(11, "b", &keys);
  {
    auto table = NewTable(10, false);
    EXPECT_TRUE(table->Put(&a, nullptr));
    EXPECT_FALSE(table->Put(&a2, nullptr));
    EXPECT_TRUE(table->Put(&b, nullptr));
    EXPECT_EQ(table->Remove(&a2), nullptr);
    EXPECT_EQ(table->Remove(&a2), nullptr); // now absent
    auto it = table->GetIterator();
    // By now b is the only entry left, and the new iterator already stands on it. This covers
    // removal through the iterator as well as through the table.
    it->Remove();
    EXPECT_EQ(table->Count(), 0);
    // Leaves a key in the table so that its destructor, too, is checked for not freeing it.
    table->Put(&a, nullptr);
  }
  EXPECT_EQ(keys.live, 3);
}

TEST(HashTable, EntriesComeFromTheFactory) {
  Tally keys;
  ASSERT_EQ(CountingEntry::alive.live, 0);
  {
    tHashTable table(10, 0.75, std::make_unique<tHashEntryFactory>(&NewHashEntry<CountingEntry>),
                     true);
    // Twenty keys take the table through two growths, at the tenth and the eighteenth. The live
    // count of 20 then shows that growing leaves no additional entries behind.
    for (int n = 0; n < 20; ++n)
      table.Put(new CountedNoCase(keys, std::to_string(n)), nullptr);
    EXPECT_EQ(CountingEntry::alive.live, 20);
    table.Remove(new CountedNoCase(keys, "3"));
    EXPECT_EQ(CountingEntry::alive.live, 19);
  }
  EXPECT_EQ(CountingEntry::alive.live, 0);
  EXPECT_EQ(keys.live, 0);

  tString key("k");
  // Both entries refer to the same key on the stack, so the key is equal and only the entry class
  // can decide the comparisons.
  CountingEntry entry(&key, nullptr);
  tHashEntry plain(&key, nullptr);
  EXPECT_EQ(plain.CompareTo(&entry), 0) << "a derived entry is an entry";
  try {
    entry.CompareTo(&plain);
    ADD_FAILURE() << "a plain entry is no CountingEntry";
  } catch (const ECompareException& e) {
    EXPECT_EQ(e.Message(), "hashtest::CountingEntry cannot be compared with tHashEntry");
  }
}

} // namespace
