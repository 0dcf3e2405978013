// The class library's lists: TStringList, an indexed list of texts, and TObjectList, an
// indexed list of objects that owns and frees its items unless told otherwise.
#pragma once

#include "platform/vcl/SysUtils.h"

#include <string>
#include <vector>

namespace vcl {

// Indices count from 0; one outside the list raises EListError "List index out of bounds (%d)".
class TStringList : public TObject {
public:
  int Count() const noexcept { return static_cast<int>(FItems.size()); }
  const std::string& Strings(int Index) const;
  void Put(int Index, const std::string& S);
  int Add(const std::string& S); // the new index
  void Insert(int Index, const std::string& S);
  void Delete(int Index);
  void Clear() noexcept { FItems.clear(); }
  // The first index of S, ASCII letters compared without regard to case; -1 when absent.
  int IndexOf(const std::string& S) const;

private:
  std::vector<std::string> FItems;
};

class TObjectList : public TObject {
public:
  explicit TObjectList(bool AOwnsObjects = true) : FOwnsObjects(AOwnsObjects) {}
  ~TObjectList() override;
  TObjectList(const TObjectList&) = delete;
  TObjectList& operator=(const TObjectList&) = delete;

  bool OwnsObjects() const noexcept { return FOwnsObjects; }
  void SetOwnsObjects(bool Value) noexcept { FOwnsObjects = Value; }

  int Count() const noexcept { return static_cast<int>(FItems.size()); }
  TObject* Items(int Index) const;
  // Appends AObject (nil allowed) and returns its index. An owning list owns it from here on,
  // even when the append itself fails.
  int Add(TObject* AObject);
  // Delete and Clear free the items of an owning list; Extract and Remove of a borrowed item
  // only take it out. Remove frees it in an owning list; both answer the index it had, or -1.
  void Delete(int Index);
  int Remove(TObject* AObject);
  TObject* Extract(TObject* AObject);
  int IndexOf(const TObject* AObject) const;
  void Clear() noexcept;

private:
  std::vector<TObject*> FItems;
  bool FOwnsObjects;
};

} // namespace vcl
