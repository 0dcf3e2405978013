// File masks as the class library knows them: "*" for any run of characters (path delimiters
// included), "?" for exactly one, "[...]" for one character of a set with ranges "a-z" and "!"
// for its complement; every other character stands for itself. ASCII letters match without
// regard to case, in sets as well. A mask always matches the whole name.
#pragma once

#include "platform/vcl/SysUtils.h"

#include <bitset>
#include <string>
#include <vector>

namespace vcl {

class TMask : public TObject {
public:
  // Raises EMaskException "'%s' is an invalid mask at position %d" (1-based) when a set is
  // not closed, holds no character, or has a range without a first character.
  explicit TMask(const std::string& MaskValue);
  bool Matches(const std::string& FileName) const;

private:
  struct TStep {
    enum TKind : unsigned char { skLiteral, skAny, skStar, skSet } Kind;
    unsigned char Char; // skLiteral, folded to upper case
    int SetIndex;       // skSet, into FSets
  };
  bool StepMatches(const TStep& Step, unsigned char C) const;

  std::vector<TStep> FSteps;
  std::vector<std::bitset<256>> FSets; // the characters each set matches, complement applied
};

bool MatchesMask(const std::string& FileName, const std::string& Mask);

} // namespace vcl
