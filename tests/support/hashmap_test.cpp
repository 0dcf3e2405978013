// The string map and its fail-fast iterators: states and their transitions, what invalidates an
// iterator, the case rules, the walk order of a patch-list-like map, and who frees what.
#include "support/StringHash.h"
#include "tests/support/hashfixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <typeinfo>

namespace {

using namespace hashtest;

// Opens a fresh iterator, so the walk starts at the first entry whatever other iterators have
// done, and it changes nothing in the map.
std::vector<std::string> Walk(tStringHash& map) {
  auto it = map.GetIterator();
  return WalkKeys(*it);
}

// The cast is unchecked: it holds because the tests here store nothing but Counted values. The
// pointer returned points into the value's own Name and is good for as long as that value lives.
// Nil stays nil, which EXPECT_STREQ accepts as an expected value.
const char* NameOf(vcl::TObject* value) {
  return value ? static_cast<Counted*>(value)->Name.c_str() : nullptr;
}

// Three keys in buckets 5, 6 and 7 of 10, so that the walk is A, B, C.
struct ThreeEntries {
  // The order of the members matters. They are destroyed from last to first, so the map goes
  // before the values it points to, and the values go before the tally their destructors count
  // down.
  Tally values;
  std::vector<std::unique_ptr<Counted>> owned;
  tStringHash map{false, 10};
  explicit ThreeEntries(const std::vector<std::string>& keys = {"A", "B", "C"}) {
    for (const auto& k : keys) {
      // The value is named after its key, so a test can check both the key and the value of an
      // entry against one expected string.
      owned.push_back(std::make_unique<Counted>(values, k));
      map.Put(k, owned.back().get());
    }
  }
};

// Runs each scenario on a map of its own and checks the whole visible state after every step. The
// state to watch is the one after Remove: there is no current entry, but HasNext still tells
// whether Next will find one. From A, B, C, removing A leaves the iterator between entries with a
// count of 2, and Next then lands on B without skipping it.
TEST(HashIterator, StatesAndTransitions) {
  enum class Op { Start, Next, Remove };
  struct Step {
    Op op;
    const char* value; // nil: no current entry
    bool hasNext, entryValid;
    int32_t count;
  };
  struct Scenario {
    const char* what;
    std::vector<std::string> keys;
    std::vector<Step> steps;
  } scenarios[] = {
      {"empty map: at the end from the start, and Next and Remove change nothing",
       {},
       {{Op::Start, nullptr, false, false, 0},
        {Op::Next, nullptr, false, false, 0},
        {Op::Remove, nullptr, false, false, 0}}},
      {"one entry: no next, and stepping past the end stays there",
       {"A"},
       {{Op::Start, "A", false, true, 1},
        {Op::Next, nullptr, false, false, 1},
        {Op::Next, nullptr, false, false, 1},
        {Op::Remove, nullptr, false, false, 1}}},
      {"a plain walk",
       {"A", "B", "C"},
       {{Op::Start, "A", true, true, 3},
        {Op::Next, "B", true, true, 3},
        {Op::Next, "C", false, true, 3},
        {Op::Next, nullptr, false, false, 3}}},
      {"removing the first entry; a second Remove removes nothing",
       {"A", "B", "C"},
       {{Op::Start, "A", true, true, 3},
        {Op::Remove, nullptr, true, false, 2},
        {Op::Remove, nullptr, true, false, 2},
        {Op::Next, "B", true, true, 2},
        {Op::Next, "C", false, true, 2},
        {Op::Next, nullptr, false, false, 2}}},
      {"removing the middle entry",
       {"A", "B", "C"},
       {{Op::Start, "A", true, true, 3},
        {Op::Next, "B", true, true, 3},
        {Op::Remove, nullptr, true, false, 2},
        {Op::Next, "C", false, true, 2},
        {Op::Next, nullptr, false, false, 2}}},
      {"removing the last entry leaves nothing to step to",
       {"A", "B", "C"},
       {{Op::Start, "A", true, true, 3},
        {Op::Next, "B", true, true, 3},
        {Op::Next, "C", false, true, 3},
        {Op::Remove, nullptr, false, false, 2},
        {Op::Next, nullptr, false, false, 2},
        {Op::Remove, nullptr, false, false, 2}}},
      {"alternating Remove and Next empties the map",
       {"A", "B", "C"},
       {{Op::Start, "A", true, true, 3},
        {Op::Remove, nullptr, true, false, 2},
        {Op::Next, "B", true, true, 2},
        {Op::Remove, nullptr, true, false, 1},
        {Op::Next, "C", false, true, 1},
        {Op::Remove, nullptr, false, false, 0},
        {Op::Next, nullptr, false, false, 0}}},
  };
  for (const auto& s : scenarios) {
    ThreeEntries f(s.keys);
    std::unique_ptr<tStrHashIterator> it;
    int n = 0;
    for (const auto& step : s.steps) {
      switch (step.op) {
      case Op::Start:
        // Start has to be the first step of a scenario, as the iterator is nil until then.
        it = f.map.GetIterator();
        break;
      case Op::Next:
        it->Next();
        break;
      case Op::Remove:
        it->Remove();
        break;
      }
      const std::string where = std::string(s.what) + ", step " + std::to_string(n++);
      // This is an ASSERT and comes first because the accessors below throw on an invalid
      // iterator, which would hide the step that went wrong.
      ASSERT_TRUE(it->StampValid()) << where << ": its own Remove keeps an iterator valid";
      const char* value = NameOf(it->Value());
      EXPECT_STREQ(value, step.value) << where;
      if (step.value)
        EXPECT_EQ(KeyText(it->Key()), step.value) << where;
      else
        EXPECT_EQ(it->Key(), nullptr) << where;
      EXPECT_EQ(it->HasNext(), step.hasNext) << where;
      EXPECT_EQ(it->IsEntryValid(), step.entryValid) << where;
      EXPECT_EQ(f.map.Count(), step.count) << where;
    }
    // The iterator's Remove takes the entry out of the map but leaves its value to the owner, so
    // the number alive stays at the number of keys even when the map ends up empty.
    EXPECT_EQ(f.values.live, static_cast<int>(s.keys.size())) << s.what << ": no value freed";
  }
}

// An open iterator becomes invalid when an entry is added or taken out by someone else. Replacing
// a value, looking something up or removing an absent key leaves it valid. The keys "b" and "c" in
// the changes are lower case and still hit B and C, as the map ignores case.
TEST(HashIterator, WhatInvalidatesAnOpenIterator) {
  using Change = std::function<void(tStringHash&, tStrHashIterator & other, Counted & spare)>;
  struct Case {
    const char* what;
    Change change;
    bool invalidates;
  } cases[] = {
      {"Put of a new key", [](auto& m, auto&, auto& v) { m.Put("D", &v); }, true},
      {"Put over the stored key under the iterator",
       [](auto& m, auto&, auto& v) { m.Put("b", &v); }, false},
      {"SetValue over a stored key", [](auto& m, auto&, auto& v) { m.SetValue("B", &v); }, false},
      {"Remove through the map that finds its key", [](auto& m, auto&, auto&) { m.Remove("c"); },
       true},
      {"Remove of an absent key", [](auto& m, auto&, auto&) { m.Remove("Z"); }, false},
      {"lookups",
       [](auto& m, auto&, auto& v) {
         m.Get("B");
         m.Get("Z");
         m.ContainsKey("A");
         m.ContainsKey("Z");
         m.ContainsValue(&v);
         m.Count();
       },
       false},
      {"Clear", [](auto& m, auto&, auto&) { m.Clear(); }, true},
      {"another iterator's Remove", [](auto&, auto& other, auto&) { other.Remove(); }, true},
      {"another iterator's SetValue", [](auto&, auto& other, auto& v) { other.SetValue(&v); },
       false},
  };
  for (const auto& c : cases) {
    ThreeEntries f;
    // Declared after the fixture and so destroyed before it, while the tally still exists. The map
    // may then still hold a pointer to it, which relies on the map not touching its values when it
    // is freed.
    Counted spare(f.values, "spare");
    auto it = f.map.GetIterator();
    it->Next(); // on B
    // The second iterator stays on A while the first stands on B, so its Remove takes out a
    // different entry. The first iterator must become invalid all the same.
    auto other = f.map.GetIterator();
    c.change(f.map, *other, spare);
    // Taken after the change, which may itself alter the count: a new key makes it 4 and Clear
    // makes it 0. The comparison further down then shows just what the failed operations did.
    const int32_t count = f.map.Count();
    EXPECT_EQ(it->StampValid(), !c.invalidates) << c.what;
    if (!c.invalidates) {
      // Standing on B, the iterator sees a value that was put over B.
      EXPECT_EQ(it->Value(), f.map.Get("B")) << c.what;
      EXPECT_TRUE(it->IsEntryValid()) << c.what;
      continue;
    }
    // Every one of these must throw, the plain queries included. StampValid is the exception: it
    // can be asked of an invalid iterator and answers false.
    const std::function<void()> uses[] = {
        [&] { it->Next(); },           [&] { it->Remove(); },
        [&] { it->HasNext(); },        [&] { it->Key(); },
        [&] { it->Value(); },          [&] { it->IsEntryValid(); },
        [&] { it->SetValue(&spare); },
    };
    for (const auto& use : uses) {
      try {
        use();
        ADD_FAILURE() << c.what << ": an operation passed";
      } catch (const vcl::Exception& e) {
        EXPECT_EQ(e.Message(), "Iterator no longer valid") << c.what;
      }
    }
    EXPECT_EQ(f.map.Count(), count) << c.what << ": a failed Remove removes nothing";
    EXPECT_FALSE(it->StampValid()) << c.what << ": the invalid state is final";
  }
}

// Here the map does free its values, so the iterator must throw rather than hand out a pointer to
// a freed object.
TEST(HashIterator, ClearAndFreeValuesInvalidates) {
  tStringHash map(false, 10);
  Tally values;
  map.Put("a", new Counted(values, "a"));
  auto it = map.GetIterator();
  map.ClearAndFreeValues();
  EXPECT_FALSE(it->StampValid());
  EXPECT_THROW(it->Value(), vcl::Exception);
  EXPECT_EQ(values.live, 0);
}

// The walk at the end still reads A, B, C and not B2, because it lists the keys, and SetValue
// changes neither the key nor its place. The four objects alive are the three first values and the
// replacement.
TEST(HashIterator, SetValueReplacesInPlace) {
  ThreeEntries f;
  Counted replacement(f.values, "B2");
  auto it = f.map.GetIterator();
  auto watcher = f.map.GetIterator();
  it->Next();
  it->SetValue(&replacement);
  EXPECT_EQ(f.map.Get("B"), &replacement);
  EXPECT_EQ(it->Value(), &replacement);
  EXPECT_TRUE(watcher->StampValid()) << "a replaced value is no change of the map";
  EXPECT_EQ(f.map.Count(), 3);
  EXPECT_EQ(f.values.live, 4) << "the old value is not freed";
  EXPECT_EQ(Walk(f.map), (std::vector<std::string>{"A", "B", "C"}));
}

// In these cases the iterator itself is valid but stands on no entry, hence a message of its own.
// After Remove of A, B is still ahead, and SetValue must not reach forward and write to it.
TEST(HashIterator, SetValueWithoutAnEntry) {
  struct Case {
    const char* what;
    std::vector<std::string> keys;
    std::function<void(tStrHashIterator&)> place;
  } cases[] = {
      {"over an empty map", {}, [](auto&) {}},
      {"at the end", {"A"}, [](auto& it) { it.Next(); }},
      {"after Remove", {"A", "B"}, [](auto& it) { it.Remove(); }},
  };
  for (const auto& c : cases) {
    ThreeEntries f(c.keys);
    Counted value(f.values, "x");
    auto it = f.map.GetIterator();
    c.place(*it);
    try {
      it->SetValue(&value);
      ADD_FAILURE() << c.what;
    } catch (const vcl::Exception& e) {
      EXPECT_EQ(e.Message(), "The entry is not valid") << c.what;
    }
    EXPECT_FALSE(f.map.ContainsValue(&value)) << c.what;
  }
}

// The system's own loop over the patch list: every value once, Count of them, even across
// several growths.
TEST(HashIterator, FullWalkYieldsEveryValueOnce) {
  Tally values;
  tStringHash map(false, 10);
  std::vector<std::unique_ptr<Counted>> owned;
  for (int n = 0; n < 1000; ++n) {
    const std::string name =
        "Data\\Maps\\Zone" + std::to_string(n % 37) + "\\tile" + std::to_string(n) + ".dat";
    owned.push_back(std::make_unique<Counted>(values, name));
    map.Put(name, owned.back().get());
  }
  std::set<vcl::TObject*> seen;
  int walked = 0;
  auto it = map.GetIterator();
  // A nil value marks the end here, so this form of loop works only for maps that hold no nil
  // values; one would stop the walk early.
  while (it->Value() != nullptr) {
    seen.insert(it->Value());
    ++walked;
    it->Next();
  }
  // Both checks are needed. The number of steps alone would miss one value seen twice in place of
  // another, and the set alone would miss a repeated value.
  EXPECT_EQ(walked, map.Count());
  EXPECT_EQ(seen.size(), owned.size());
}

// The second Put decides the rest. If the probe is the same key, v2 takes the place of v1, Put
// returns false and the count stays 1; removing the probe then leaves nothing under the stored
// name. If not, there are two entries and v1 survives the Remove.
TEST(HashStringMap, CaseRules) {
  struct Case {
    bool caseSensitive;
    std::string stored, probe;
    bool sameKey;
  } cases[] = {
      {false, "Data\\A.dat", "DATA\\a.DAT", true},
      {true, "Data\\A.dat", "DATA\\a.DAT", false},
      {false, "Readme.TXT", "README.txt", true},
      {false, "\xE4.dat", "\xC4.dat", false}, // bytes 128..255 are not folded
      {false, "\xE4.dat", "\xE4.DAT", true},
      {true, "abc", "abc", true},
  };
  for (const auto& c : cases) {
    const std::string what =
        (c.caseSensitive ? "with case: " : "without case: ") + c.stored + " / " + c.probe;
    Tally values;
    Counted v1(values, "v1"), v2(values, "v2");
    tStringHash map(c.caseSensitive, 10);
    ASSERT_TRUE(map.Put(c.stored, &v1));
    EXPECT_EQ(map.Get(c.probe), c.sameKey ? &v1 : nullptr) << what;
    EXPECT_EQ(map.ContainsKey(c.probe), c.sameKey) << what;
    EXPECT_EQ(map.Put(c.probe, &v2), !c.sameKey) << what;
    EXPECT_EQ(map.Count(), c.sameKey ? 1 : 2) << what;
    auto it = map.GetIterator();
    ASSERT_NE(it->Key(), nullptr);
    // Dereferencing inside typeid gives the class of the actual key object. It would throw on a
    // nil pointer, so the line above has to stop the test first.
    EXPECT_EQ(typeid(*it->Key()), c.caseSensitive ? typeid(tString) : typeid(tStringNoCase));
    std::vector<std::string> texts = WalkKeys(*it);
    it.reset();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), c.stored), 1)
        << what << ": the stored key keeps the text of the first insertion";
    EXPECT_EQ(map.Remove(c.probe), &v2) << what;
    EXPECT_EQ(map.Get(c.stored), c.sameKey ? nullptr : &v1) << what;
    EXPECT_EQ(values.live, 2) << what;
  }
}

// Case decides the hash and so the walk: "a" lies in bucket 7 with case and in bucket 5 without.
TEST(HashStringMap, CaseDecidesTheOrder) {
  Tally values;
  Counted v(values, "v");
  tStringHash withCase(true, 10), withoutCase(false, 10);
  for (auto* map : {&withCase, &withoutCase}) {
    map->Put("a", &v);
    map->Put("B", &v);
  }
  EXPECT_EQ(Walk(withCase), (std::vector<std::string>{"B", "a"}));
  EXPECT_EQ(Walk(withoutCase), (std::vector<std::string>{"a", "B"}));
}

// A patch list in miniature: 10 buckets without case, the tenth file growing it to 21.
TEST(HashStringMap, WalkOrderOfAPatchList) {
  const std::vector<std::string> files = {"Game.exe",
                                          "Data\\Maps\\Zone0001\\tile0001.dat",
                                          "Data\\Maps\\Zone0001\\tile0002.dat",
                                          "Data\\Sound\\music.ogg",
                                          "Readme.TXT",
                                          "data\\config.ini",
                                          "Data\\Maps\\Zone0002\\tile0001.dat",
                                          "Launcher.dll",
                                          "Data\\Fonts\\main.ttf",
                                          "Data\\Maps\\Zone0002\\tile0002.dat",
                                          "Data\\UI\\skin.png",
                                          "Patch\\notes.txt"};
  struct Case {
    // How many names to take from the front of the list: nine stay within the first 10 buckets,
    // twelve go past the growth.
    size_t files;
    std::vector<std::string> walk;
  } cases[] = {
      {9,
       {"Game.exe", "Data\\Sound\\music.ogg", "Launcher.dll", "Data\\Maps\\Zone0001\\tile0001.dat",
        "Data\\Maps\\Zone0001\\tile0002.dat", "data\\config.ini", "Readme.TXT",
        "Data\\Maps\\Zone0002\\tile0001.dat", "Data\\Fonts\\main.ttf"}},
      {12,
       {"Data\\Maps\\Zone0002\\tile0001.dat", "Launcher.dll", "Game.exe",
        "Data\\Maps\\Zone0002\\tile0002.dat", "Data\\Maps\\Zone0001\\tile0001.dat", "Readme.TXT",
        "data\\config.ini", "Data\\Maps\\Zone0001\\tile0002.dat", "Data\\Sound\\music.ogg",
        "Data\\UI\\skin.png", "Data\\Fonts\\main.ttf", "Patch\\notes.txt"}},
  };
  for (const auto& c : cases) {
    Tally values;
    tStringHash map(false, 10);
    for (size_t n = 0; n < c.files; ++n)
      map.Put(files[n], new Counted(values, files[n]));
    EXPECT_EQ(Walk(map), c.walk) << c.files << " files";
    // The values were made with new and have no other owner, so the map must free them here; Clear
    // or freeing the map would leave them alive.
    map.ClearAndFreeValues();
    EXPECT_EQ(values.live, 0);
  }
}

// Three objects are alive throughout the inner block, whatever the map does with its pointers. At
// its end the two unique_ptrs free theirs, which leaves one.
TEST(HashStringMap, ValuesStayTheCallers) {
  Tally values;
  Counted kept(values, "kept");
  {
    tStringHash map(false, 10);
    auto replaced = std::make_unique<Counted>(values, "replaced");
    auto removed = std::make_unique<Counted>(values, "removed");
    map.Put("a", replaced.get());
    EXPECT_FALSE(map.Put("A", &kept));
    EXPECT_EQ(values.live, 3) << "Put over a key leaves the old value alive";
    map.Put("b", removed.get());
    EXPECT_EQ(map.Remove("B"), removed.get());
    EXPECT_EQ(map.Remove("B"), nullptr);
    EXPECT_EQ(values.live, 3) << "Remove hands the value back unfreed";
    map.Clear();
    EXPECT_EQ(values.live, 3) << "Clear frees no value";
    // Puts a value back after Clear, so that the map still holds one when it is freed and the last
    // check covers that case too.
    map.Put("c", &kept);
  }
  EXPECT_EQ(values.live, 1) << "freeing the map frees no value";
}

// A miss gives nil or false and throws nothing. The iterator is opened before the calls, so it
// would show it if a failed Remove counted as a change.
TEST(HashStringMap, AbsentKeys) {
  ThreeEntries f;
  auto it = f.map.GetIterator();
  EXPECT_EQ(f.map.Get("D"), nullptr);
  EXPECT_FALSE(f.map.ContainsKey("D"));
  EXPECT_EQ(f.map.Remove("D"), nullptr);
  EXPECT_EQ(f.map.Count(), 3);
  EXPECT_TRUE(it->StampValid());
}

} // namespace
