// Device contexts: what a window procedure paints into. A window's context exists while it
// paints (BeginPaint to EndPaint, or the wParam of WM_ERASEBKGND); the class library draws into
// it through its canvas (CairoDC.h gives the drawing surface behind it).
#pragma once

#include "platform/ui/Types.h"

namespace ui {

struct PAINTSTRUCT {
  HDC hdc = nullptr;
  BOOL fErase = FALSE; // TRUE when the background still needs erasing
  RECT rcPaint;        // the area being painted, client coordinates
};

// Within WM_PAINT: the context of the paint in progress, after WM_ERASEBKGND has been sent. A
// window painted outside the toolkit's drawing gets a context that draws nowhere.
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps);
// A context for measuring (text extents and the like); drawing into it shows nowhere.
HDC GetDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC hdc);
// Fills a rectangle of the context with a colour (0x00BBGGRR).
BOOL FillSolidRect(HDC hdc, const RECT& rect, COLORREF color);

} // namespace ui
