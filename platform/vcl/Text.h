// The class library's ASCII text helpers: letter case and trimming, the same in every locale.
// Only 'a'..'z' and 'A'..'Z' change or fold; bytes 128-255 stay as they are.
#pragma once

#include <string>
#include <string_view>

namespace vcl {

char UpCase(char C);
char LoCase(char C);
std::string UpperCase(std::string_view S);
std::string LowerCase(std::string_view S);
// Equal but for letter case.
bool SameText(std::string_view A, std::string_view B);

// Without the characters at or below the blank at either end, at the front, at the back.
std::string Trim(std::string_view S);
std::string TrimLeft(std::string_view S);
std::string TrimRight(std::string_view S);
// Without blanks and tabs at either end: the optional white space around an Internet message
// header's value.
std::string TrimBlanks(std::string_view S);

} // namespace vcl
