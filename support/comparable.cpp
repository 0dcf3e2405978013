// Key comparison and the string keys' hash and ordering.
#include "support/comparable.h"

#include <algorithm>
#include <cstdlib>
#include <cxxabi.h>
#include <memory>

namespace {

// Plain ASCII arithmetic, independent of the locale: 'k' (107) becomes 'K' (75).
unsigned char Fold(unsigned char B) noexcept {
  return B >= 'a' && B <= 'z' ? static_cast<unsigned char>(B - ('a' - 'A')) : B;
}

// h = h * 31 + b over the unsigned bytes, modulo 2^32, read as signed.
template <class Map> int32_t HashWith(const std::string& S, Map map) noexcept {
  uint32_t h = 0; // unsigned, so that the wrap modulo 2^32 is defined
  for (char c : S)
    h = h * 31u + map(static_cast<unsigned char>(c));
  // A sum of 2^31 or more comes out negative, so callers must accept hashes below zero.
  return static_cast<int32_t>(h);
}

// The first pair of mapped bytes that differs decides; if one text is a prefix of the other, the
// lengths do: "ab" against "abc" gives -1.
template <class Map> int32_t CompareWith(const std::string& A, const std::string& B, Map map) {
  const size_t common = std::min(A.size(), B.size());
  for (size_t i = 0; i < common; ++i) {
    const int a = map(static_cast<unsigned char>(A[i]));
    const int b = map(static_cast<unsigned char>(B[i]));
    if (a != b) return a - b;
  }
  // Lengths beyond the 32-bit range only keep their sign.
  const auto diff = static_cast<long long>(A.size()) - static_cast<long long>(B.size());
  return static_cast<int32_t>(std::clamp<long long>(diff, INT32_MIN, INT32_MAX));
}

unsigned char Same(unsigned char B) noexcept {
  return B;
}

} // namespace

std::string ClassNameOf(const std::type_info& Class) {
  int status = 0;
  // __cxa_demangle returns a malloc'ed buffer, hence std::free as the deleter.
  std::unique_ptr<char, decltype(&std::free)> name(
      abi::__cxa_demangle(Class.name(), nullptr, nullptr, &status), &std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(Class.name());
}

void RaiseNotComparable(const std::type_info& ExpectedClass, const vcl::TObject* Obj) {
  // typeid of a dereferenced null pointer would throw std::bad_typeid, so nil is tested first.
  throw ECompareException(ClassNameOf(ExpectedClass) + " cannot be compared with " +
                          (Obj != nullptr ? ClassNameOf(typeid(*Obj)) : std::string("nil")));
}

int32_t tString::CompareTo(const tComparable* Other) const {
  // Must precede the static_cast; nil fails the check too and raises.
  CheckComparable<tString>(Other);
  return CompareWith(FValue, static_cast<const tString*>(Other)->FValue, Same);
}

void tString::SetValue(const std::string& S) {
  FValue = S;
  FHash = HashWith(S, Same);
}

// Folds both sides whatever class Other has: "a" here equals a tString "A", though the reverse
// call gives -32.
int32_t tStringNoCase::CompareTo(const tComparable* Other) const {
  CheckComparable<tString>(Other);
  return CompareWith(FValue, static_cast<const tString*>(Other)->GetValue(), Fold);
}

void tStringNoCase::SetValue(const std::string& S) {
  FValue = S;
  // Must fold as CompareTo does, or equal keys could land in different buckets.
  FHash = HashWith(S, Fold);
}

int32_t CompareKeys(const tComparable* A, const tComparable* B) {
  if (A == B) return 0;
  // The same -1 whichever side is nil, so it means unequal, not less.
  if (A == nullptr || B == nullptr) return -1;
  return A->CompareTo(B);
}

bool KeysEqual(const vcl::TObject* A, const vcl::TObject* B) {
  const auto* a = dynamic_cast<const tComparable*>(A);
  const auto* b = dynamic_cast<const tComparable*>(B);
  // The class test comes first: an object that is no key is unequal even to itself.
  if ((A != nullptr && a == nullptr) || (B != nullptr && b == nullptr)) return false;
  if (a == b) return true;
  if (a == nullptr || b == nullptr) return false;
  // Keeps tString and tStringNoCase apart, whose CompareTo and hashes disagree about case.
  if (typeid(*a) != typeid(*b)) return false;
  return a->CompareTo(b) == 0;
}
