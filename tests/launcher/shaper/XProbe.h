// Asking the X server what it shows, and giving it real pointer input, for the skin tests: the
// shape of a window, the colour of a screen pixel, a screenshot, and XTest pointer moves and
// button presses. Everything waits by handling the application's messages meanwhile. Xlib's
// headers stay in XProbe.cpp: their macros clash with everything else.
#pragma once

#include "platform/ui/Types.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace xprobe {

// Handles messages until Done() holds or Ms milliseconds have passed; answers Done().
bool PumpUntil(const std::function<bool()>& Done, int Ms = 3000);
void PumpFor(int Ms);

struct Rect {
  int X, Y, Width, Height;
};

// A connection of its own to the display the program shows its windows on.
class Server {
public:
  Server();
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;
  bool Connected() const { return FDisplay != nullptr; }

  bool Viewable(ui::HWND Hwnd);
  // The bounding shape of the window's X window, as the server reports it.
  std::vector<Rect> Shape(ui::HWND Hwnd);
  // What the screen shows in a rectangle, as 0x00BBGGRR colours row by row.
  std::vector<uint32_t> Grab(int X, int Y, int Width, int Height);
  uint32_t PixelAt(int X, int Y);

  // Real input: the server moves its pointer and presses its left button as a mouse would.
  void MoveTo(int X, int Y);
  void LeftButton(bool Down);

private:
  void* FDisplay;
};

} // namespace xprobe
