// The application's icon: set once by the program, shown by its windows and by every tray icon
// created afterwards.
#pragma once

#include <cstdint>
#include <vector>

namespace vcl {

struct TIconImage {
  int Width = 0;
  int Height = 0;
  std::vector<uint8_t> Rgba; // rows top to bottom, straight alpha
};

// Takes a copy of the RGBA picture and hands it to the windows. Main thread.
void SetApplicationIcon(const uint8_t* Rgba, int Width, int Height);
// The icon last set; nullptr until then.
const TIconImage* ApplicationIcon();

} // namespace vcl
