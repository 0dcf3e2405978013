/*
 * Works byte by byte and returns new strings, leaving the argument as it was. UpperCase and
 * SameText share UpCase, so two texts are the same exactly when their upper-case forms are equal.
 */
#include "platform/vcl/Text.h"

namespace vcl {

char UpCase(char C) {
  return (C >= 'a' && C <= 'z') ? static_cast<char>(C - 'a' + 'A') : C;
}

char LoCase(char C) {
  return (C >= 'A' && C <= 'Z') ? static_cast<char>(C - 'A' + 'a') : C;
}

std::string UpperCase(std::string_view S) {
  std::string R(S);
  for (char& C : R)
    C = UpCase(C);
  return R;
}

std::string LowerCase(std::string_view S) {
  std::string R(S);
  for (char& C : R)
    C = LoCase(C);
  return R;
}

bool SameText(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (size_t I = 0; I < A.size(); ++I)
    if (UpCase(A[I]) != UpCase(B[I])) return false;
  return true;
}

std::string TrimLeft(std::string_view S) {
  size_t B = 0;
  // Compared as unsigned, because in a signed char a byte such as 0xE9 would be -23 and be trimmed
  // like a blank.
  while (B < S.size() && static_cast<unsigned char>(S[B]) <= ' ')
    ++B;
  return std::string(S.substr(B));
}

std::string TrimRight(std::string_view S) {
  size_t E = S.size();
  while (E > 0 && static_cast<unsigned char>(S[E - 1]) <= ' ')
    --E;
  return std::string(S.substr(0, E));
}

std::string Trim(std::string_view S) {
  return TrimLeft(TrimRight(S));
}

std::string TrimBlanks(std::string_view S) {
  const size_t First = S.find_first_not_of(" \t");
  // Nothing but blanks and tabs: without this return npos would reach substr, which throws.
  if (First == std::string_view::npos) return {};
  return std::string(S.substr(First, S.find_last_not_of(" \t") - First + 1));
}

} // namespace vcl
