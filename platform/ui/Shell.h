// Opening a web address in the desktop's default handler (the user's browser).
#pragma once

#include <string>

namespace ui {

// Hands an http:// or https:// address to the desktop's default handler and returns whether it
// accepted it. Any other address (a file, a program, another scheme) is refused: the addresses
// come from web pages, and opening one must never start a local program.
bool OpenURL(const std::string& url);
// Whether OpenURL would hand the address on: http:// or https:// (any letter case), with no
// line break or NUL in it.
bool IsWebAddress(const std::string& url);

} // namespace ui
