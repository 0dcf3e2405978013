// The string-keyed map of the hash-map library: tStringHash maps texts to objects over a
// tHashTable (load factor 0.75) that owns the key objects the map makes, but never the values.
#pragma once

#include "support/comparable.h"
#include "support/hashtable.h"

#include <cstdint>
#include <memory>
#include <string>

// The iterator that a tStringHash hands out; its Key() is the tString (or tStringNoCase) that
// holds the key text of the first insertion.
class tStrHashIterator : public tHashTableIterator {
public:
  using tHashTableIterator::tHashTableIterator;
};

// Turns a text into a key object: a tString when case counts, else a tStringNoCase.
class _StringObjectFactory : public vcl::TObject {
public:
  explicit _StringObjectFactory(bool CaseSensitive) : FCaseSensitive(CaseSensitive) {}

  std::unique_ptr<tString> CreateKey(const std::string& S) const;

private:
  bool FCaseSensitive;
};

// Without CaseSensitive, texts that differ only in the case of a..z are one key. Values stay the
// caller's: Put over an existing key, Remove and Clear leave them alive, and only
// ClearAndFreeValues frees them (so a value stored under two keys must not meet it).
class tStringHash : public vcl::TObject {
public:
  // InitialCapacity is at least 1.
  tStringHash(bool CaseSensitive, int32_t InitialCapacity);
  // Frees the entries and the key objects, never the values.
  ~tStringHash() override = default;

  virtual void SetValue(const std::string& Key, vcl::TObject* Value);
  // A new iterator standing on the first entry; it must be freed before the map.
  virtual std::unique_ptr<tStrHashIterator> GetIterator();
  virtual bool ContainsKey(const std::string& Key) const;
  virtual bool ContainsValue(const vcl::TObject* Value) const;
  virtual vcl::TObject* Get(const std::string& Key) const;
  // TRUE for a new key. Over an existing key only the value is replaced: the stored key keeps
  // the text of the first insertion, and the old value is neither freed nor returned.
  virtual bool Put(const std::string& Key, vcl::TObject* Value);
  // The removed value (not freed), or nil when the key is absent.
  virtual vcl::TObject* Remove(const std::string& Key);
  virtual int32_t Count() const;
  virtual void Clear();
  virtual void ClearAndFreeValues();

private:
  // Declared in this order so that the key factory is made first and the table freed first.
  std::unique_ptr<_StringObjectFactory> FKeyFactory;
  std::unique_ptr<tHashTable> FTable;
};
