// Small objects for the hash-map tests: values and keys that count how many of them are alive,
// and a key whose hash is whatever the test asks for.
#pragma once

#include "support/comparable.h"
#include "support/hashtable.h"

#include <string>
#include <vector>

namespace hashtest {

// How many objects of one test's making are alive.
struct Tally {
  int live = 0;
};

class Counted : public vcl::TObject {
public:
  Counted(Tally& tally, std::string name) : Name(std::move(name)), FTally(tally) { ++FTally.live; }
  ~Counted() override { --FTally.live; }
  std::string Name;

private:
  Tally& FTally;
};

// A key with a chosen hash, equal to another when the labels match.
class FixedKey : public tComparable {
public:
  FixedKey(int32_t hash, std::string label, Tally* tally = nullptr)
      : Label(std::move(label)), FHash(hash), FTally(tally) {
    if (FTally) ++FTally->live;
  }
  ~FixedKey() override {
    if (FTally) --FTally->live;
  }
  int32_t CompareTo(const tComparable* Other) const override {
    CheckComparable<FixedKey>(Other);
    return Label.compare(static_cast<const FixedKey*>(Other)->Label);
  }
  int32_t HashCode() const override { return FHash; }
  std::string Label;

private:
  int32_t FHash;
  Tally* FTally;
};

// A case-blind string key that counts itself, to see which key objects a table frees.
class CountedNoCase : public tStringNoCase {
public:
  CountedNoCase(Tally& tally, const std::string& s) : tStringNoCase(s), FTally(tally) {
    ++FTally.live;
  }
  ~CountedNoCase() override { --FTally.live; }

private:
  Tally& FTally;
};

// The text of a key of the kinds above.
inline std::string KeyText(const tComparable* key) {
  if (const auto* k = dynamic_cast<const FixedKey*>(key)) return k->Label;
  if (const auto* s = dynamic_cast<const tString*>(key)) return s->GetValue();
  return "?";
}

// The key texts in the order an iterator yields them.
inline std::vector<std::string> WalkKeys(tMapIterator& it) {
  std::vector<std::string> keys;
  for (; it.IsEntryValid(); it.Next())
    keys.push_back(KeyText(it.Key()));
  return keys;
}

} // namespace hashtest
