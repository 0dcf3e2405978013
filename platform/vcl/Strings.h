// The class library's text routines: integers to and from text with the library's exact
// acceptance rules and message formatting; trimming and ASCII letter case come with Text.h.
#pragma once

#include "platform/vcl/Text.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace vcl {

// Decimal text of Value, "-" before a negative one, no leading zeros.
std::string IntToStr(int64_t Value);
// Upper-case hexadecimal digits of Value, at least Digits of them (zeros in front).
std::string IntToHex(uint64_t Value, int Digits);

// The text-to-integer conversion. Two forms are accepted:
//  - decimal: blanks in front skipped, an optional "+" or "-", one or more digits 0-9 and
//    nothing after them, within the range of the result;
//  - hexadecimal: "$" as the very first character, then one or more digits 0-9, A-F, a-f and
//    nothing else, at most as many significant digits (leading zeros do not count) as the result
//    has nibbles; the value is the bit pattern they spell, so "$FFFFFFFF" is -1 for StrToInt.
// Anything else raises EConvertError "'%s' is not a valid integer value" with S for %s.
int32_t StrToInt(const std::string& S);
int64_t StrToInt64(const std::string& S);
bool TryStrToInt(std::string_view S, int32_t& Value);
bool TryStrToInt64(std::string_view S, int64_t& Value);

// Fmt with each "%s" replaced by the next of Args (nothing when they are used up) and "%%" by
// "%". Every other character stands as it is.
std::string Format(std::string_view Fmt, std::initializer_list<std::string_view> Args);

} // namespace vcl
