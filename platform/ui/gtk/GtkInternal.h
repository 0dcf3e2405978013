// What the GTK backend's source files share; not for callers.
#pragma once

#include "platform/ui/Backend.h"

#include <functional>
#include <memory>

namespace ui::gtk {

// The application's icon (nullptr: none) for the windows shown and still to come.
void SetDefaultIcon(const uint8_t* rgba, int width, int height);

// The notification-area icon over GtkStatusIcon and its balloon over libnotify.
std::unique_ptr<TrayPeer> MakeTray(std::function<void()> clicked);

} // namespace ui::gtk
