/*
 * Lists over vectors with checked indices, one of texts and one of object pointers. A bad index
 * throws before the list is touched. The object list reads its ownership flag when an item leaves,
 * so Delete, Remove and Clear free or spare it by the flag's current value, while Extract hands it
 * back undeleted.
 */
#include "platform/vcl/Lists.h"

#include "platform/vcl/Strings.h"

namespace vcl {

namespace {

[[noreturn]] void IndexError(int Index) {
  throw EListError(Format("List index out of bounds (%s)", {IntToStr(Index)}));
}

void CheckIndex(int Index, size_t Count) {
  if (Index < 0 || static_cast<size_t>(Index) >= Count) IndexError(Index);
}

} // namespace

const std::string& TStringList::Strings(int Index) const {
  CheckIndex(Index, FItems.size());
  return FItems[static_cast<size_t>(Index)];
}

void TStringList::Put(int Index, const std::string& S) {
  CheckIndex(Index, FItems.size());
  FItems[static_cast<size_t>(Index)] = S;
}

int TStringList::Add(const std::string& S) {
  FItems.push_back(S);
  return Count() - 1;
}

void TStringList::Insert(int Index, const std::string& S) {
  // Unlike CheckIndex this lets Index equal the count, which appends: with three items, 3 passes
  // and 4 throws.
  if (Index < 0 || static_cast<size_t>(Index) > FItems.size()) IndexError(Index);
  FItems.insert(FItems.begin() + Index, S);
}

void TStringList::Delete(int Index) {
  CheckIndex(Index, FItems.size());
  FItems.erase(FItems.begin() + Index);
}

int TStringList::IndexOf(const std::string& S) const {
  for (size_t I = 0; I < FItems.size(); ++I)
    if (SameText(FItems[I], S)) return static_cast<int>(I);
  return -1;
}

TObjectList::~TObjectList() {
  Clear();
}

TObject* TObjectList::Items(int Index) const {
  CheckIndex(Index, FItems.size());
  return FItems[static_cast<size_t>(Index)];
}

int TObjectList::Add(TObject* AObject) {
  // Growing the vector can throw; the object is then freed here, so the caller must not delete it
  // again.
  try {
    FItems.push_back(AObject);
  } catch (...) {
    if (FOwnsObjects) delete AObject;
    throw;
  }
  return Count() - 1;
}

void TObjectList::Delete(int Index) {
  CheckIndex(Index, FItems.size());
  TObject* Item = FItems[static_cast<size_t>(Index)];
  // Unlisted before it is freed, so a destructor that searches this list no longer finds the item.
  FItems.erase(FItems.begin() + Index);
  if (FOwnsObjects) delete Item;
}

int TObjectList::Remove(TObject* AObject) {
  int Index = IndexOf(AObject);
  if (Index >= 0) Delete(Index);
  return Index;
}

TObject* TObjectList::Extract(TObject* AObject) {
  int Index = IndexOf(AObject);
  // A listed nil also gives nullptr, so the result alone does not tell it from an absent object.
  if (Index < 0) return nullptr;
  FItems.erase(FItems.begin() + Index);
  return AObject;
}

int TObjectList::IndexOf(const TObject* AObject) const {
  for (size_t I = 0; I < FItems.size(); ++I)
    if (FItems[I] == AObject) return static_cast<int>(I);
  return -1;
}

void TObjectList::Clear() noexcept {
  // Taken out first, so that an item's destructor never sees itself still listed.
  std::vector<TObject*> Items;
  Items.swap(FItems);
  if (FOwnsObjects)
    for (TObject* Item : Items)
      delete Item;
}

} // namespace vcl
