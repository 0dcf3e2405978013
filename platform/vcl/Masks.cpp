#include "platform/vcl/Masks.h"

#include "platform/vcl/Strings.h"

namespace vcl {

namespace {

unsigned char Upper(unsigned char C) {
  return (C >= 'a' && C <= 'z') ? static_cast<unsigned char>(C - 'a' + 'A') : C;
}

unsigned char Lower(unsigned char C) {
  return (C >= 'A' && C <= 'Z') ? static_cast<unsigned char>(C - 'A' + 'a') : C;
}

[[noreturn]] void InvalidMask(const std::string& Mask, size_t Index) {
  throw EMaskException(Format("'%s' is an invalid mask at position %s",
                              {Mask, IntToStr(static_cast<int64_t>(Index) + 1)}));
}

} // namespace

TMask::TMask(const std::string& MaskValue) {
  const std::string& M = MaskValue;
  for (size_t I = 0; I < M.size(); ++I) {
    unsigned char C = static_cast<unsigned char>(M[I]);
    if (C == '*') {
      // Neighbouring stars match what one does.
      if (FSteps.empty() || FSteps.back().Kind != TStep::skStar)
        FSteps.push_back({TStep::skStar, 0, 0});
    } else if (C == '?') {
      FSteps.push_back({TStep::skAny, 0, 0});
    } else if (C == '[') {
      size_t Open = I++;
      bool Negate = I < M.size() && M[I] == '!';
      if (Negate) ++I;
      std::bitset<256> Set;
      bool AnyMember = false;
      for (;;) {
        if (I >= M.size()) InvalidMask(M, Open); // not closed
        unsigned char A = static_cast<unsigned char>(M[I]);
        if (A == ']') break;
        // A "-" opens a range that lacks its first character, unless it closes the set after
        // a member ("[a-]"), where it can only stand for itself.
        if (A == '-' && (!AnyMember || I + 1 >= M.size() || M[I + 1] != ']')) InvalidMask(M, I);
        // A "-" followed by the closing bracket is a plain member, not a range.
        if (I + 2 < M.size() && M[I + 1] == '-' && M[I + 2] != ']') {
          unsigned char B = static_cast<unsigned char>(M[I + 2]);
          for (unsigned V = A; V <= B; ++V) {
            Set.set(V);
            AnyMember = true;
          }
          I += 3;
        } else {
          Set.set(A);
          AnyMember = true;
          ++I;
        }
      }
      if (!AnyMember) InvalidMask(M, Open); // "[]", "[!]" or only reversed ranges
      for (unsigned V = 'A'; V <= 'Z'; ++V) {
        bool Either = Set.test(V) || Set.test(Lower(static_cast<unsigned char>(V)));
        Set.set(V, Either);
        Set.set(Lower(static_cast<unsigned char>(V)), Either);
      }
      if (Negate) Set.flip();
      FSets.push_back(Set);
      FSteps.push_back({TStep::skSet, 0, static_cast<int>(FSets.size() - 1)});
    } else {
      FSteps.push_back({TStep::skLiteral, Upper(C), 0});
    }
  }
}

bool TMask::StepMatches(const TStep& Step, unsigned char C) const {
  switch (Step.Kind) {
  case TStep::skLiteral:
    return Upper(C) == Step.Char;
  case TStep::skAny:
    return true;
  case TStep::skSet:
    return FSets[static_cast<size_t>(Step.SetIndex)].test(C);
  case TStep::skStar:
    break;
  }
  return false;
}

bool TMask::Matches(const std::string& FileName) const {
  // Greedy walk that, on a mismatch, lets the last star swallow one more character: linear in
  // practice and never worse than steps times characters, whatever the mask.
  size_t S = 0, N = 0;
  size_t StarStep = SIZE_MAX, StarName = 0;
  while (N < FileName.size()) {
    unsigned char C = static_cast<unsigned char>(FileName[N]);
    if (S < FSteps.size() && FSteps[S].Kind == TStep::skStar) {
      StarStep = S++;
      StarName = N;
    } else if (S < FSteps.size() && StepMatches(FSteps[S], C)) {
      ++S;
      ++N;
    } else if (StarStep != SIZE_MAX) {
      S = StarStep + 1;
      N = ++StarName;
    } else {
      return false;
    }
  }
  while (S < FSteps.size() && FSteps[S].Kind == TStep::skStar)
    ++S;
  return S == FSteps.size();
}

bool MatchesMask(const std::string& FileName, const std::string& Mask) {
  return TMask(Mask).Matches(FileName);
}

} // namespace vcl
