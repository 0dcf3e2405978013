// What the window system's own source files share with each other; not for callers.
#pragma once

#include "platform/ui/Types.h"

namespace ui::detail {

// Queue (Queue.cpp).
// Queues input from the backend; hitTest is what the hook record reports for it.
void PostInput(const MSG& msg, UINT hitTest);
// Drops everything queued for a window that is being destroyed, and its timers.
void ForgetWindow(HWND hwnd);
// The last pointer position the queue has seen, in screen coordinates.
POINT LastPointerPos();
void SetLastPointerPos(POINT pt);

// Windows (Window.cpp).
// Runs the window's current procedure; 0 when the window does not exist.
LRESULT CallCurrentProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
bool WindowExists(HWND hwnd);

// Broadcasts (Broadcast.cpp): hands a registered message to the other updater processes of the
// user; false when msg is not a registered message.
bool BroadcastToPeers(UINT message, WPARAM wParam, LPARAM lParam);

} // namespace ui::detail

namespace ui::detail {

// Regions (Region.cpp).
bool IsRegion(HRGN region);
// Marks a region as a window's, so DeleteObject refuses it; FreeWindowRegion frees it.
void AdoptRegion(HRGN region);
void FreeWindowRegion(HRGN region);
// The cairo_region_t* behind a region, for the backend.
const void* CairoRegion(HRGN region);

} // namespace ui::detail
