// What the GTK backend's source files share; not for callers.
#pragma once

#include "platform/ui/Backend.h"

#include <functional>
#include <memory>
#include <string>

typedef struct _NotifyNotification NotifyNotification;

namespace ui::gtk {

// The application's icon (nullptr: none) for the windows shown and still to come.
void SetDefaultIcon(const uint8_t* rgba, int width, int height);

// The balloon of a tray icon, a libnotify notification; without a notification service it is
// simply not shown.
class Balloon {
public:
  Balloon() = default;
  ~Balloon();
  Balloon(const Balloon&) = delete;
  Balloon& operator=(const Balloon&) = delete;
  // Empty title and text remove the balloon.
  void Show(const std::string& title, const std::string& text, int timeoutMs);
  bool Open() const { return FNotification != nullptr; }

private:
  NotifyNotification* FNotification = nullptr;
};

// The notification-area icon: a StatusNotifierItem where the session bus has a watcher,
// else an XEmbed icon (GtkStatusIcon); each with its balloon.
std::unique_ptr<TrayPeer> MakeTray(std::function<void()> clicked);
// The StatusNotifierItem, or nullptr when no watcher runs on the session bus (TraySni.cpp).
std::unique_ptr<TrayPeer> MakeSniTray(std::function<void()> clicked);
// Whether a StatusNotifierItem host shows items, and whether an XEmbed tray runs.
bool SniHostPresent();
bool XEmbedTrayPresent();

} // namespace ui::gtk
