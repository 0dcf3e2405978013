// The application's icon and name for its top-level windows: the desktop shows them in the title
// bar, the task list and the window switcher. Main thread; without the toolkit backend it does nothing.
#pragma once

#include <cstdint>
#include <string>

namespace ui {

// The picture, as 32-bit RGBA rows (straight alpha) of width × height pixels, for every
// top-level window, those that exist and those still to come; empty: the desktop's generic one.
void SetApplicationIcon(const uint8_t* rgba, int width, int height);

// The application's name, which the desktop shows (title, task list, window switcher) for every
// top-level window whose own text is empty, those that exist and those still to come.
void SetApplicationTitle(const std::string& title);

} // namespace ui
