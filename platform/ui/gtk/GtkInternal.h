// What the GTK backend's source files share; not for callers.
#pragma once

#include "platform/ui/Backend.h"

#include <functional>
#include <memory>

namespace ui::gtk {

// The notification-area icon over GtkStatusIcon and its balloon over libnotify.
std::unique_ptr<TrayPeer> MakeTray(std::function<void()> clicked);

} // namespace ui::gtk
