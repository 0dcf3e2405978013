/*
 * Converts integers to and from text and fills in message templates. The four parsing functions
 * share ParseInteger, which reports bad input by returning false; the Try forms pass that on, and
 * StrToInt and StrToInt64 turn it into EConvertError.
 */
#include "platform/vcl/Strings.h"

#include "platform/vcl/SysUtils.h"

#include <limits>

namespace vcl {

namespace {

constexpr const char* HexDigits = "0123456789ABCDEF";

int HexValue(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  return -1;
}

// Shared by both widths: Bits is 32 or 64, Min and Max the decimal range of the result.
bool ParseInteger(std::string_view S, int Bits, int64_t Min, int64_t Max, int64_t& Value) {
  if (!S.empty() && S[0] == '$') {
    std::string_view Digits = S.substr(1);
    if (Digits.empty()) return false;
    uint64_t Pattern = 0;
    int Significant = 0;
    for (char C : Digits) {
      int V = HexValue(C);
      if (V < 0) return false;
      // Counting starts at the first nonzero digit, so "$00000000FF" still fits 32 bits while nine
      // significant digits do not.
      if (Significant > 0 || V != 0) ++Significant;
      if (Significant > Bits / 4) return false;
      Pattern = (Pattern << 4) | static_cast<uint64_t>(V);
    }
    // The narrowing to int32_t brings in the sign before widening: "$FFFFFFFF" becomes -1, not
    // 4294967295.
    Value = Bits == 32 ? static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(Pattern)))
                       : static_cast<int64_t>(Pattern);
    return true;
  }
  size_t I = 0;
  while (I < S.size() && S[I] == ' ')
    ++I;
  bool Negative = false;
  if (I < S.size() && (S[I] == '+' || S[I] == '-')) {
    Negative = S[I] == '-';
    ++I;
  }
  if (I == S.size()) return false;
  // Gathered as a magnitude so that the most negative value fits too.
  const uint64_t Limit =
      Negative ? static_cast<uint64_t>(-(Min + 1)) + 1 : static_cast<uint64_t>(Max);
  uint64_t Magnitude = 0;
  for (; I < S.size(); ++I) {
    char C = S[I];
    if (C < '0' || C > '9') return false;
    uint64_t D = static_cast<uint64_t>(C - '0');
    // Tests for overflow before multiplying. With Limit 2147483647 and Magnitude 214748364, a 7
    // passes because (Limit - 7) / 10 is 214748364, while an 8 gives 214748363 and is refused.
    if (Magnitude > (Limit - D) / 10) return false;
    Magnitude = Magnitude * 10 + D;
  }
  // Negating in unsigned arithmetic avoids signed overflow for the most negative value.
  Value = Negative ? static_cast<int64_t>(0 - Magnitude) : static_cast<int64_t>(Magnitude);
  return true;
}

[[noreturn]] void RaiseNotInteger(const std::string& S) {
  throw EConvertError(Format("'%s' is not a valid integer value", {S}));
}

} // namespace

std::string IntToStr(int64_t Value) {
  return std::to_string(Value);
}

std::string IntToHex(uint64_t Value, int Digits) {
  char Buffer[16];
  int N = 0;
  // Digits are gathered lowest first and read back in reverse; 16 places hold any 64-bit value.
  // The loop runs at least once, so zero gives "0". For 0x2F and Digits 4, two zeros go in front:
  // "002F".
  do {
    Buffer[N++] = HexDigits[Value & 0xF];
    Value >>= 4;
  } while (Value != 0);
  std::string Result;
  if (Digits > N) Result.assign(static_cast<size_t>(Digits - N), '0');
  while (N > 0)
    Result += Buffer[--N];
  return Result;
}

bool TryStrToInt(std::string_view S, int32_t& Value) {
  int64_t V;
  if (!ParseInteger(S, 32, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(),
                    V))
    return false;
  // Value is written only on success, so a failed call leaves the caller's variable alone.
  Value = static_cast<int32_t>(V);
  return true;
}

bool TryStrToInt64(std::string_view S, int64_t& Value) {
  return ParseInteger(S, 64, std::numeric_limits<int64_t>::min(),
                      std::numeric_limits<int64_t>::max(), Value);
}

int32_t StrToInt(const std::string& S) {
  int32_t V;
  if (!TryStrToInt(S, V)) RaiseNotInteger(S);
  return V;
}

int64_t StrToInt64(const std::string& S) {
  int64_t V;
  if (!TryStrToInt64(S, V)) RaiseNotInteger(S);
  return V;
}

std::string Format(std::string_view Fmt, std::initializer_list<std::string_view> Args) {
  std::string Result;
  Result.reserve(Fmt.size() + 32);
  auto Next = Args.begin();
  // Inserted arguments are not scanned again, so a "%s" inside one stays as text. A "%" at the end
  // or before another character is copied unchanged.
  for (size_t I = 0; I < Fmt.size(); ++I) {
    if (Fmt[I] == '%' && I + 1 < Fmt.size()) {
      if (Fmt[I + 1] == '%') {
        Result += '%';
        ++I;
        continue;
      }
      if (Fmt[I + 1] == 's') {
        if (Next != Args.end()) Result += *Next++;
        ++I;
        continue;
      }
    }
    Result += Fmt[I];
  }
  return Result;
}

} // namespace vcl
