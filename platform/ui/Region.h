// Regions: sets of pixels made of rectangles, combined with the usual operations, and a
// window's region, which shapes the window on screen (only the region's pixels show and take
// the mouse). Coordinates of a window region are relative to the window's top-left corner.
#pragma once

#include "platform/ui/Types.h"

#include <vector>

namespace ui {

// Region types, as results.
enum : int { ERROR = 0, NULLREGION = 1, SIMPLEREGION = 2, COMPLEXREGION = 3 };
// CombineRgn modes.
enum : int { RGN_AND = 1, RGN_OR = 2, RGN_XOR = 3, RGN_DIFF = 4, RGN_COPY = 5 };

// A new region (nullptr when out of memory). The caller owns it until DeleteObject, or until it
// hands it to SetWindowRgn.
HRGN CreateRectRgn(int left, int top, int right, int bottom);
HRGN CreateRectRgnIndirect(const RECT& rect);
// dest := src1 op src2 (src2 unused for RGN_COPY); dest may be one of the sources. The type of
// the result, or ERROR for a handle that is not a region.
int CombineRgn(HRGN dest, HRGN src1, HRGN src2, int mode);
int GetRgnBox(HRGN region, RECT* box);
BOOL PtInRegion(HRGN region, int x, int y);
BOOL EqualRgn(HRGN a, HRGN b);
int OffsetRgn(HRGN region, int dx, int dy);
// The region's rectangles, banded top to bottom and left to right.
std::vector<RECT> GetRegionRects(HRGN region);
// Frees a region (the only kind of drawing object handed out by handle here). FALSE for a
// handle that is not one, or a region that belongs to a window.
BOOL DeleteObject(HGDIOBJ object);

// The window takes region over (nullptr: no region, the whole window shows); the previous one is
// freed. Repaints when redraw is TRUE. 0 on failure, when the region stays the caller's.
int SetWindowRgn(HWND hwnd, HRGN region, BOOL redraw);
// Copies the window's region into region: its type, or ERROR when the window has none.
int GetWindowRgn(HWND hwnd, HRGN region);

} // namespace ui
