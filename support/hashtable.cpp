// The hash table: chained buckets, insertion at the head of a chain, growth to 2n + 1 buckets,
// and the iterator that walks the live buckets in place.
#include "support/hashtable.h"

#include <cmath>
#include <typeinfo>
#include <utility>

namespace {

// The library's one manual free: the keys a table owns, and the values that ClearAndFreeValues
// is asked to free. Everything else is held by unique_ptr.
void FreeObject(vcl::TObject* Obj) noexcept {
  delete Obj;
}

// Round(capacity * load factor), to the nearest integer with ties to even (7.5 gives 8, 4.5 gives
// 4): nearbyint under the default rounding mode.
int32_t ThresholdFor(int32_t Capacity, double LoadFactor) {
  return static_cast<int32_t>(std::nearbyint(Capacity * LoadFactor));
}

// KeysEqual for two objects already known to be keys, as every key of the table is: the same
// rule without the class test that cannot fail, which would cost two dynamic casts a probe.
bool SameKey(const tComparable* A, const tComparable* B) {
  if (A == B) return true;
  if (A == nullptr || B == nullptr || typeid(*A) != typeid(*B)) return false;
  return A->CompareTo(B) == 0;
}

const char* const IteratorInvalid = "Iterator no longer valid";

} // namespace

int32_t tHashEntry::CompareTo(const tComparable* Other) const {
  CheckEntryClass(Other);
  return CompareKeys(FKey, static_cast<const tHashEntry*>(Other)->FKey);
}

void tHashEntry::CheckEntryClass(const tComparable* Other) const {
  CheckComparable<tHashEntry>(Other);
}

tHashTable::tHashTable(int32_t InitialCapacity, double LoadFactor,
                       std::unique_ptr<tHashEntryFactory> Factory, bool OwnsKeys)
    : FFactory(Factory ? std::move(Factory) : std::make_unique<tHashEntryFactory>()),
      FLoadFactor(LoadFactor), FOwnsKeys(OwnsKeys) {
  FBuckets.resize(static_cast<size_t>(InitialCapacity));
  FCapacity = InitialCapacity;
  FThreshold = ThresholdFor(FCapacity, FLoadFactor);
}

tHashTable::~tHashTable() {
  Clear();
}

void tHashTable::Touch() noexcept {
  // Only a change of the stamp counts, so it may wrap; unsigned arithmetic keeps that defined.
  FModCount = static_cast<int32_t>(static_cast<uint32_t>(FModCount) + 1u);
}

void tHashTable::DisposeKey(tComparable* Key) const noexcept {
  if (FOwnsKeys) FreeObject(Key);
}

int32_t tHashTable::BucketIndex(const tComparable* Key) const {
  // The magnitude as an unsigned number, so that -2147483648 has one too.
  const auto h = static_cast<uint32_t>(Key->HashCode());
  const uint32_t magnitude = (h & 0x80000000u) != 0 ? 0u - h : h;
  return static_cast<int32_t>(magnitude % static_cast<uint32_t>(FCapacity));
}

std::unique_ptr<tHashEntry>* tHashTable::FindLink(const tComparable* Key) {
  for (auto* link = &FBuckets[static_cast<size_t>(BucketIndex(Key))]; *link; link = &(*link)->FNext)
    if (SameKey(Key, (*link)->FKey)) return link;
  return nullptr;
}

const tHashEntry* tHashTable::Find(const tComparable* Key) const {
  for (const tHashEntry* e = FBuckets[static_cast<size_t>(BucketIndex(Key))].get(); e != nullptr;
       e = e->FNext.get())
    if (SameKey(Key, e->FKey)) return e;
  return nullptr;
}

void tHashTable::Rehash() {
  const int32_t n = FCapacity;
  // Allocated before anything changes, so that running out of memory leaves the table whole.
  tHashEntryTable fresh(static_cast<size_t>(2 * n + 1));
  Touch();
  tHashEntryTable old = std::exchange(FBuckets, std::move(fresh));
  FCapacity = 2 * n + 1;
  FThreshold = ThresholdFor(FCapacity, FLoadFactor);
  // Each entry is pushed onto the front of its new chain in the order of the old walk, so
  // entries that meet in one chain come out reversed. Only the cached hashes are read.
  for (auto& head : old)
    while (head) {
      std::unique_ptr<tHashEntry> e = std::move(head);
      head = std::move(e->FNext);
      auto& target = FBuckets[static_cast<size_t>(BucketIndex(e->FKey))];
      e->FNext = std::move(target);
      target = std::move(e);
    }
}

void tHashTable::SetValue(tComparable* Key, vcl::TObject* Value) {
  Put(Key, Value);
}

std::unique_ptr<tHashTableIterator> tHashTable::GetIterator() {
  return std::make_unique<tHashTableIterator>(this);
}

bool tHashTable::ContainsKey(const tComparable* Key) const {
  return Find(Key) != nullptr;
}

bool tHashTable::ContainsValue(const vcl::TObject* Value) const {
  for (const auto& head : FBuckets)
    for (const tHashEntry* e = head.get(); e != nullptr; e = e->FNext.get())
      if (KeysEqual(Value, e->FValue)) return true;
  return false;
}

vcl::TObject* tHashTable::Get(const tComparable* Key) const {
  const tHashEntry* e = Find(Key);
  return e != nullptr ? e->FValue : nullptr;
}

bool tHashTable::Put(tComparable* Key, vcl::TObject* Value) {
  if (auto* link = FindLink(Key)) {
    tHashEntry& e = **link;
    e.FValue = Value;
    if (e.FKey != Key) DisposeKey(Key);
    return false;
  }
  try {
    Touch();
    // "Greater than", before the new entry counts: 10 buckets (threshold 8) hold 9 entries.
    if (FCount > FThreshold) Rehash();
    auto& head = FBuckets[static_cast<size_t>(BucketIndex(Key))];
    std::unique_ptr<tHashEntry> e = FFactory->CreateEntry(Key, Value);
    e->FNext = std::move(head);
    head = std::move(e);
  } catch (...) {
    // The key is not stored (the walk above would have met it), and it was handed over.
    DisposeKey(Key);
    throw;
  }
  ++FCount;
  return true;
}

vcl::TObject* tHashTable::Remove(tComparable* Key) {
  auto* link = FindLink(Key);
  if (link == nullptr) {
    DisposeKey(Key);
    return nullptr;
  }
  Touch();
  std::unique_ptr<tHashEntry> e = std::move(*link);
  *link = std::move(e->FNext);
  vcl::TObject* value = e->FValue;
  // An iterator passes the stored key object itself, which must be freed only once.
  if (Key != e->FKey) DisposeKey(Key);
  DisposeKey(e->FKey);
  --FCount;
  return value;
}

int32_t tHashTable::Count() const {
  return FCount;
}

void tHashTable::Clear() {
  ClearEntries(false);
}

void tHashTable::ClearAndFreeValues() {
  ClearEntries(true);
}

void tHashTable::ClearEntries(bool FreeValues) {
  for (auto& head : FBuckets)
    while (head) {
      // Unlinked one by one: a long chain must not free itself recursively.
      std::unique_ptr<tHashEntry> e = std::move(head);
      head = std::move(e->FNext);
      DisposeKey(e->FKey);
      if (FreeValues && e->FValue != nullptr) FreeObject(e->FValue);
    }
  FCount = 0;
  Touch();
}

tHashTableIterator::tHashTableIterator(tHashTable* Table)
    : FExpectedModCount(Table->FModCount), FTable(Table) {
  if (FTable->Count() > 0)
    for (int32_t i = 0; i < FTable->FCapacity; ++i)
      if (FTable->FBuckets[static_cast<size_t>(i)]) {
        FCurrent = FTable->FBuckets[static_cast<size_t>(i)].get();
        FBucketIndex = i;
        break;
      }
}

void tHashTableIterator::CheckStamp() {
  if (!StampValid()) throw vcl::Exception(IteratorInvalid);
}

void tHashTableIterator::Advance() {
  FCurrent = FCurrent->FNext.get();
  if (FCurrent != nullptr) return;
  for (int32_t i = FBucketIndex + 1; i < FTable->FCapacity; ++i)
    if (FTable->FBuckets[static_cast<size_t>(i)]) {
      FCurrent = FTable->FBuckets[static_cast<size_t>(i)].get();
      FBucketIndex = i;
      return;
    }
}

void tHashTableIterator::Next() {
  CheckStamp();
  if (FRemoved) {
    // The removal already stepped onto the following entry, which took the removed position.
    FRemoved = false;
    return;
  }
  if (FCurrent != nullptr && FPosition < FTable->Count()) {
    Advance();
    if (FCurrent != nullptr) ++FPosition;
  }
}

void tHashTableIterator::Remove() {
  CheckStamp();
  if (FRemoved || FCurrent == nullptr) return;
  tHashEntry* e = FCurrent;
  Advance();
  // The stored key object itself, so that an owning table frees it exactly once. The value is
  // the caller's.
  FTable->Remove(e->FKey);
  FRemoved = true;
  FExpectedModCount = FTable->FModCount;
}

bool tHashTableIterator::HasNext() {
  CheckStamp();
  const int32_t count = FTable->Count();
  if (FPosition < count - 1) return true;
  return FRemoved && FPosition < count;
}

tComparable* tHashTableIterator::Key() {
  CheckStamp();
  return FRemoved || FCurrent == nullptr ? nullptr : FCurrent->FKey;
}

vcl::TObject* tHashTableIterator::Value() {
  CheckStamp();
  return FRemoved || FCurrent == nullptr ? nullptr : FCurrent->FValue;
}

bool tHashTableIterator::IsEntryValid() {
  CheckStamp();
  return FCurrent != nullptr && FPosition < FTable->Count() && !FRemoved;
}

void tHashTableIterator::SetValue(vcl::TObject* Value) {
  if (!StampValid()) throw vcl::Exception(IteratorInvalid);
  if (!IsEntryValid()) throw vcl::Exception("The entry is not valid");
  FCurrent->FValue = Value;
}

bool tHashTableIterator::StampValid() {
  return FTable->FModCount == FExpectedModCount;
}
