// File masks on any mask and name (the input's first line is the mask). A mask that builds
// matches exactly the names that a plain table walk over the same pattern matches, and the
// one-call form agrees with it; an invalid mask raises only EMaskException, naming a position
// inside the mask.
#include "platform/vcl/Masks.h"
#include "platform/vcl/SysUtils.h"
#include "tests/fuzz/FuzzSupport.h"

#include <bitset>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// One position of a mask, read by the syntax rules: '*', '?', a set, or a character.
struct TToken {
  enum { Star, Any, Set } Kind;
  std::bitset<256> Members; // Set, and a character as a set of one
};

// Letters without regard to case: a set that holds either form of a letter holds both (and
// a "!" then leaves out both).
void FoldCase(std::bitset<256>& Members) {
  for (unsigned Up = 'A'; Up <= 'Z'; ++Up) {
    const bool Either = Members.test(Up) || Members.test(Up + 32);
    Members.set(Up, Either);
    Members.set(Up + 32, Either);
  }
}

// The tokens of Mask; false where the syntax makes it invalid.
bool Tokens(const std::string& Mask, std::vector<TToken>& Out) {
  for (size_t I = 0; I < Mask.size(); ++I) {
    const unsigned char C = static_cast<unsigned char>(Mask[I]);
    TToken T{TToken::Set, {}};
    if (C == '*') {
      T.Kind = TToken::Star;
    } else if (C == '?') {
      T.Kind = TToken::Any;
    } else if (C == '[') {
      ++I;
      const bool Negate = I < Mask.size() && Mask[I] == '!';
      if (Negate) ++I;
      bool Any = false;
      for (;; ) {
        if (I >= Mask.size()) return false;
        const unsigned char A = static_cast<unsigned char>(Mask[I]);
        if (A == ']') break;
        const bool ClosesAfterMember = Any && I + 1 < Mask.size() && Mask[I + 1] == ']';
        if (A == '-' && !ClosesAfterMember) return false;
        if (I + 2 < Mask.size() && Mask[I + 1] == '-' && Mask[I + 2] != ']') {
          for (unsigned V = A; V <= static_cast<unsigned char>(Mask[I + 2]); ++V) {
            T.Members.set(V);
            Any = true;
          }
          I += 3;
        } else {
          T.Members.set(A);
          Any = true;
          ++I;
        }
      }
      if (!Any) return false;
      FoldCase(T.Members);
      if (Negate) T.Members.flip();
    } else {
      T.Members.set(C);
      FoldCase(T.Members);
    }
    Out.push_back(T);
  }
  return true;
}

bool TokenTakes(const TToken& T, unsigned char C) {
  return T.Kind == TToken::Any || T.Members.test(C);
}

// Which prefixes of the name the prefixes of the pattern match, row by row.
bool Walk(const std::vector<TToken>& Pattern, const std::string& Name) {
  std::vector<char> Row(Name.size() + 1, 0), Next(Name.size() + 1);
  Row[0] = 1;
  for (const TToken& T : Pattern) {
    std::fill(Next.begin(), Next.end(), 0);
    for (size_t J = 0; J <= Name.size(); ++J) {
      if (T.Kind == TToken::Star) {
        Next[J] = Row[J] || (J > 0 && Next[J - 1]);
      } else if (J > 0 && Row[J - 1]) {
        Next[J] = TokenTakes(T, static_cast<unsigned char>(Name[J - 1]));
      }
    }
    Row.swap(Next);
  }
  return Row[Name.size()];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string Input(reinterpret_cast<const char*>(Data), Size);
  const size_t Break = Input.find('\n');
  const std::string Mask = Input.substr(0, Break);
  const std::string Name = Break == std::string::npos ? std::string() : Input.substr(Break + 1);
  std::vector<TToken> Pattern;
  const bool Valid = Tokens(Mask, Pattern);
  try {
    const vcl::TMask M(Mask);
    FUZZ_CHECK(Valid, "only a mask of valid syntax builds");
    const bool Matches = M.Matches(Name);
    FUZZ_CHECK(Matches == Walk(Pattern, Name), "the mask matches what its pattern matches");
    FUZZ_CHECK(Matches == vcl::MatchesMask(Name, Mask), "both forms agree");
  } catch (const vcl::EMaskException& E) {
    FUZZ_CHECK(!Valid, "a mask of valid syntax builds");
    const std::string& Text = E.Message();
    const size_t At = Text.rfind("position ");
    FUZZ_CHECK(At != std::string::npos, "the message names a position");
    const long Position = std::strtol(Text.c_str() + At + 9, nullptr, 10);
    FUZZ_CHECK(Position >= 1 && static_cast<size_t>(Position) <= Mask.size(),
               "the position is inside the mask");
  }
  return 0;
}
