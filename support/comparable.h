// Keys of the hash-map library: the abstract tComparable, the two string keys with a cached hash
// (tString tells case apart, tStringNoCase folds 'a'..'z'), and the key comparison rules.
#pragma once

#include "platform/vcl/SysUtils.h"

#include <cstdint>
#include <string>
#include <typeinfo>

// A key compared with an object of a class it cannot be compared with.
class ECompareException : public vcl::Exception {
public:
  using Exception::Exception;
};

class tComparable : public vcl::TObject {
public:
  // 0 means equal; the table asks nothing more of the result.
  virtual int32_t CompareTo(const tComparable* Other) const = 0;
  virtual int32_t HashCode() const = 0;
};

// Raises ECompareException ("<Expected> cannot be compared with <class of Obj>") unless Obj is
// an instance of ExpectedClass or of a class derived from it.
[[noreturn]] void RaiseNotComparable(const std::type_info& ExpectedClass, const vcl::TObject* Obj);
template <class ExpectedClass> void CheckComparable(const vcl::TObject* Obj) {
  if (dynamic_cast<const ExpectedClass*>(Obj) == nullptr)
    RaiseNotComparable(typeid(ExpectedClass), Obj);
}

// The readable name of a class, as the exception texts show it ("tString").
std::string ClassNameOf(const std::type_info& Class);

// A string key: the text exactly as given, and its hash computed once when the text is set. The
// text must not change while the key is stored in a table.
class tString : public tComparable {
public:
  explicit tString(const std::string& S) { tString::SetValue(S); }

  // Byte for byte with case; any tString (a tStringNoCase too) may be the other side.
  int32_t CompareTo(const tComparable* Other) const override;
  int32_t HashCode() const override { return FHash; }
  virtual void SetValue(const std::string& S);

  const std::string& GetValue() const noexcept { return FValue; }

protected:
  tString() = default;

  std::string FValue;
  int32_t FHash = 0;
};

// A string key that treats 'a'..'z' as 'A'..'Z' in its hash and comparisons; every other byte,
// 128..255 included, stands for itself. The text keeps the case it was given.
class tStringNoCase : public tString {
public:
  // Sets the text through its own SetValue, so that the hash is the folded one.
  explicit tStringNoCase(const std::string& S) { SetValue(S); }

  int32_t CompareTo(const tComparable* Other) const override;
  void SetValue(const std::string& S) override;
};

// 0 when both are nil or the same object, -1 when either is nil, else A->CompareTo(B).
int32_t CompareKeys(const tComparable* A, const tComparable* B);

// The table's equality: only tComparable objects of the very same class can be equal (nil equals
// nil), and then when CompareTo answers 0. An object that is not a tComparable is unequal even to
// itself.
bool KeysEqual(const vcl::TObject* A, const vcl::TObject* B);
