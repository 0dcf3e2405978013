// The separately chained hash table of the hash-map library (tHashTable) with its entries, its
// entry factory and its fail-fast iterators (tMapIterator, tHashTableIterator). The order of a
// walk follows from the keys' hashes, the bucket count and the order of insertion alone.
#pragma once

#include "support/comparable.h"

#include <cstdint>
#include <memory>
#include <vector>

class tHashTable;

// One link of a bucket chain. The entry owns nothing but the rest of its chain: its key belongs
// to the table (when the table owns keys) and its value to the caller.
class tHashEntry : public tComparable {
public:
  tHashEntry(tComparable* Key, vcl::TObject* Value) : FKey(Key), FValue(Value) {}

  // Entries compare by their keys; Other must be an entry of this entry's class.
  int32_t CompareTo(const tComparable* Other) const override;
  int32_t HashCode() const override { return FKey->HashCode(); }

  tComparable* GetKey() const noexcept { return FKey; }
  vcl::TObject* GetValue() const noexcept { return FValue; }
  // Replaces the value and frees nothing.
  void SetValue(vcl::TObject* Value) noexcept { FValue = Value; }

protected:
  // Raises ECompareException unless Other is an instance of this entry's own class. An entry
  // class derived from this one overrides it with CheckComparable<the derived class>.
  virtual void CheckEntryClass(const tComparable* Other) const;

private:
  friend class tHashTable;
  friend class tHashTableIterator;

  tComparable* FKey;
  vcl::TObject* FValue;
  std::unique_ptr<tHashEntry> FNext;
};

// How a factory names the entry class it makes: a function that creates one.
using tHashEntryClass = std::unique_ptr<tHashEntry> (*)(tComparable* Key, vcl::TObject* Value);

template <class Entry>
std::unique_ptr<tHashEntry> NewHashEntry(tComparable* Key, vcl::TObject* Value) {
  return std::make_unique<Entry>(Key, Value);
}

class tHashEntryFactory : public vcl::TObject {
public:
  explicit tHashEntryFactory(tHashEntryClass EntryClass = &NewHashEntry<tHashEntry>)
      : FEntryClass(EntryClass) {}

  // A new entry of the factory's class holding Key and Value, at the end of no chain.
  virtual std::unique_ptr<tHashEntry> CreateEntry(tComparable* Key, vcl::TObject* Value) {
    return FEntryClass(Key, Value);
  }

private:
  tHashEntryClass FEntryClass;
};

// The heads of the chains; an empty pointer is an empty chain.
using tHashEntryTable = std::vector<std::unique_ptr<tHashEntry>>;

class tHashTableIterator;

// Keys are non-nil tComparable objects, compared with KeysEqual; values are any objects or nil
// and are never freed except by ClearAndFreeValues. With OwnsKeys, every key passed to Put or
// Remove is the table's from then on: stored, or freed before the call returns.
class tHashTable : public vcl::TObject {
public:
  // InitialCapacity is at least 1. A nil Factory means plain tHashEntry objects.
  tHashTable(int32_t InitialCapacity, double LoadFactor, std::unique_ptr<tHashEntryFactory> Factory,
             bool OwnsKeys);
  // Clears (freeing owned keys, never values), then frees the buckets and the factory.
  ~tHashTable() override;

  // Grows to 2 * capacity + 1 buckets and relinks every entry.
  virtual void Rehash();
  // Put with its result dropped.
  virtual void SetValue(tComparable* Key, vcl::TObject* Value);
  // A new iterator standing on the first entry; it must be freed before the table.
  virtual std::unique_ptr<tHashTableIterator> GetIterator();
  virtual bool ContainsKey(const tComparable* Key) const;
  // Compares with KeysEqual, so nil finds a stored nil and an object that is no tComparable is
  // never found.
  virtual bool ContainsValue(const vcl::TObject* Value) const;
  // Nil when absent, and also for a stored nil.
  virtual vcl::TObject* Get(const tComparable* Key) const;
  // TRUE for a new key. For a stored key only the value is replaced: the stored key object
  // stays, the old value is neither freed nor handed back, and open iterators stay valid.
  virtual bool Put(tComparable* Key, vcl::TObject* Value);
  // The removed value (not freed), or nil when no equal key is stored.
  virtual vcl::TObject* Remove(tComparable* Key);
  virtual int32_t Count() const;
  // Removes every entry, keeps the values and the bucket count.
  virtual void Clear();
  // Removes every entry and frees each non-nil value. A value stored under two keys must not be
  // freed this way.
  virtual void ClearAndFreeValues();

  // 0..capacity-1: the unsigned magnitude of the key's hash modulo the bucket count.
  int32_t BucketIndex(const tComparable* Key) const;
  int32_t Capacity() const noexcept { return FCapacity; }
  // Round(capacity * load factor); a new key grows the table while Count exceeds it.
  int32_t Threshold() const noexcept { return FThreshold; }

protected:
  void ClearEntries(bool FreeValues);

private:
  friend class tHashTableIterator;

  void Touch() noexcept;
  // The link (a chain head or an entry's FNext) that holds the first entry equal to Key, or nil.
  std::unique_ptr<tHashEntry>* FindLink(const tComparable* Key);
  const tHashEntry* Find(const tComparable* Key) const;
  // Frees a key the table has taken over, when it owns keys.
  void DisposeKey(tComparable* Key) const noexcept;

  tHashEntryTable FBuckets;
  std::unique_ptr<tHashEntryFactory> FFactory;
  int32_t FModCount = 0;
  int32_t FCapacity = 0;
  int32_t FThreshold = 0;
  double FLoadFactor;
  int32_t FCount = 0;
  bool FOwnsKeys;
};

// The iterator of the library. A new iterator already stands on the first entry; a map is walked
// with `for (auto it = map.GetIterator(); it->Value() != nullptr; it->Next())`.
class tMapIterator : public vcl::TObject {
public:
  virtual void Next() = 0;
  // Removes the current entry from the map; this iterator stays valid, every other one fails.
  virtual void Remove() = 0;
  virtual bool HasNext() = 0;
  virtual tComparable* Key() = 0;
  virtual vcl::TObject* Value() = 0;
  virtual bool IsEntryValid() = 0;
  // Replaces the current entry's value without freeing the old one.
  virtual void SetValue(vcl::TObject* Value) = 0;
  // The map is unchanged since this iterator last knew it. Never raises.
  virtual bool StampValid() = 0;
};

// Walks a tHashTable in place, bucket by bucket and each chain from its head. Once the table is
// changed other than through this iterator's own Remove, every operation but StampValid raises
// "Iterator no longer valid" and changes nothing.
class tHashTableIterator : public tMapIterator {
public:
  explicit tHashTableIterator(tHashTable* Table);

  void Next() override;
  void Remove() override;
  bool HasNext() override;
  tComparable* Key() override;
  vcl::TObject* Value() override;
  bool IsEntryValid() override;
  void SetValue(vcl::TObject* Value) override;
  bool StampValid() override;

private:
  void CheckStamp();
  // Moves FCurrent to the entry after it in the walk, or to nil.
  void Advance();

  int32_t FBucketIndex = 0;
  tHashEntry* FCurrent = nullptr;
  int32_t FExpectedModCount;
  bool FRemoved = false;
  int32_t FPosition = 0;
  tHashTable* FTable;
};
