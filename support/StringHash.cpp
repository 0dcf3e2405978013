// The string map: each string operation makes one key object and hands it to the table, which
// stores it or frees it; lookups free theirs themselves.
#include "support/StringHash.h"

std::unique_ptr<tString> _StringObjectFactory::CreateKey(const std::string& S) const {
  if (FCaseSensitive) return std::make_unique<tString>(S);
  return std::make_unique<tStringNoCase>(S);
}

tStringHash::tStringHash(bool CaseSensitive, int32_t InitialCapacity)
    : FKeyFactory(std::make_unique<_StringObjectFactory>(CaseSensitive)),
      FTable(std::make_unique<tHashTable>(InitialCapacity, 0.75, nullptr, true)) {}

void tStringHash::SetValue(const std::string& Key, vcl::TObject* Value) {
  Put(Key, Value);
}

std::unique_ptr<tStrHashIterator> tStringHash::GetIterator() {
  return std::make_unique<tStrHashIterator>(FTable.get());
}

bool tStringHash::ContainsKey(const std::string& Key) const {
  return FTable->ContainsKey(FKeyFactory->CreateKey(Key).get());
}

bool tStringHash::ContainsValue(const vcl::TObject* Value) const {
  return FTable->ContainsValue(Value);
}

vcl::TObject* tStringHash::Get(const std::string& Key) const {
  return FTable->Get(FKeyFactory->CreateKey(Key).get());
}

bool tStringHash::Put(const std::string& Key, vcl::TObject* Value) {
  // The table owns its keys: it stores this one or frees it, whatever happens.
  return FTable->Put(FKeyFactory->CreateKey(Key).release(), Value);
}

vcl::TObject* tStringHash::Remove(const std::string& Key) {
  return FTable->Remove(FKeyFactory->CreateKey(Key).release());
}

int32_t tStringHash::Count() const {
  return FTable->Count();
}

void tStringHash::Clear() {
  FTable->Clear();
}

void tStringHash::ClearAndFreeValues() {
  FTable->ClearAndFreeValues();
}
