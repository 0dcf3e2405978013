// Pointer input as the windows see it: the capture and the pointer's position. How the toolkit's
// pointer events become mouse messages is described in Input.cpp.
#pragma once

#include "platform/ui/Types.h"

namespace ui {

// Mouse capture: mouse messages go to the capture window wherever the pointer is, until
// ReleaseCapture. WM_CAPTURECHANGED tells the window that loses it.
HWND SetCapture(HWND hwnd);
HWND GetCapture();
BOOL ReleaseCapture();

// The pointer's position on the screen (the last one seen when there is no display).
BOOL GetCursorPos(POINT* point);

} // namespace ui
