// The application's icon for its top-level windows: the desktop shows it in the title bar, the
// task list and the window switcher. Main thread; without the toolkit backend it does nothing.
#pragma once

#include <cstdint>

namespace ui {

// The picture, as 32-bit RGBA rows (straight alpha) of width × height pixels, for every
// top-level window, those that exist and those still to come; empty: the desktop's generic one.
void SetApplicationIcon(const uint8_t* rgba, int width, int height);

} // namespace ui
