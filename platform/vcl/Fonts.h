// The program's own font faces. The skin's texts are set in Tahoma, which a Linux desktop seldom
// has: Debian's fonts-wine ships a face with Tahoma's metrics that fontconfig does not index by
// itself, so the class library adds it for this process before it lays out any text. Without
// that file, Tahoma falls back to the desktop's sans face, as fontconfig maps it.
#pragma once

#include <string>

namespace vcl {

// Where fonts-wine puts its Tahoma (regular; the bold face lies beside it as tahomabd.ttf).
extern const char* const TahomaFontFile;

// Adds a font file to the faces that this process finds by name, and has text laid out
// afterwards see it. False when the file is missing or is no font.
bool AddProcessFontFile(const std::string& FileName);

// Adds the Tahoma faces once per process (later calls do nothing). True when the regular face
// is in place.
bool UseProcessFonts();

} // namespace vcl
