// The notification-area icon over GtkStatusIcon (the XEmbed tray protocol, which is what the
// desktops' trays and `trayer` speak) and its balloon over libnotify.
#include "platform/ui/Gtk.h"
#include "platform/ui/Queue.h"
#include "platform/ui/Tray.h"

#include <gtk/gtk.h>
#include <libnotify/notify.h>

#include <memory>
#include <vector>

namespace ui {

G_GNUC_BEGIN_IGNORE_DEPRECATIONS

struct TrayIcon::Impl {
  TrayIcon* owner;
  GtkStatusIcon* icon = nullptr;
  NotifyNotification* balloon = nullptr;
  bool pressed = false;
  bool visible = false;
  std::string tooltip;
  std::vector<uint8_t> pixels;
  int width = 0, height = 0;
  // Lives as long as the icon: a click queued before the icon went finds it gone.
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

namespace {

gboolean OnPress(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
  auto* impl = static_cast<TrayIcon::Impl*>(data);
  if (event->button == 1 && event->type == GDK_BUTTON_PRESS) impl->pressed = true;
  return TRUE;
}

gboolean OnRelease(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
  auto* impl = static_cast<TrayIcon::Impl*>(data);
  if (event->button != 1 || !impl->pressed) return TRUE;
  impl->pressed = false;
  // The handler runs from the queue like any other window event, never inside the toolkit. The
  // icon may be destroyed before the call runs (its handler usually belongs to its owner, gone
  // with it): the click is then dropped.
  TrayIcon* owner = impl->owner;
  std::weak_ptr<bool> alive = impl->alive;
  QueueMainThreadCall([owner, alive] {
    if (alive.expired()) return;
    // A copy: the handler may destroy the icon.
    const std::function<void()> handler = owner->OnClick;
    if (handler) handler();
  });
  return TRUE;
}

void Apply(TrayIcon::Impl& impl) {
  if (!impl.icon) return;
  if (!impl.pixels.empty()) {
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_data(impl.pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8, impl.width,
                                 impl.height, impl.width * 4, nullptr, nullptr);
    gtk_status_icon_set_from_pixbuf(impl.icon, pixbuf);
    g_object_unref(pixbuf);
  } else {
    gtk_status_icon_set_from_icon_name(impl.icon, "application-x-executable");
  }
  std::string storage;
  gtk_status_icon_set_tooltip_text(impl.icon, ToolkitText(impl.tooltip, storage));
}

} // namespace

TrayIcon::TrayIcon() : FImpl(std::make_unique<Impl>()) {
  FImpl->owner = this;
}

TrayIcon::~TrayIcon() {
  if (FImpl->balloon) {
    notify_notification_close(FImpl->balloon, nullptr);
    g_object_unref(FImpl->balloon);
  }
  if (FImpl->icon) {
    gtk_status_icon_set_visible(FImpl->icon, FALSE);
    g_signal_handlers_disconnect_by_data(FImpl->icon, FImpl.get());
    g_object_unref(FImpl->icon);
  }
}

void TrayIcon::SetImage(const uint8_t* rgba, int width, int height) {
  if (rgba && width > 0 && height > 0) {
    FImpl->pixels.assign(rgba, rgba + static_cast<size_t>(width) * height * 4);
    FImpl->width = width;
    FImpl->height = height;
  } else {
    FImpl->pixels.clear();
  }
  Apply(*FImpl);
}

void TrayIcon::SetTooltip(const std::string& text) {
  FImpl->tooltip = text;
  Apply(*FImpl);
}

void TrayIcon::SetVisible(bool visible) {
  FImpl->visible = visible;
  if (!InitGtk()) return; // no display: nothing to show, silently
  if (!FImpl->icon && visible) {
    FImpl->icon = gtk_status_icon_new();
    g_signal_connect(FImpl->icon, "button-press-event", G_CALLBACK(OnPress), FImpl.get());
    g_signal_connect(FImpl->icon, "button-release-event", G_CALLBACK(OnRelease), FImpl.get());
    Apply(*FImpl);
  }
  if (FImpl->icon) gtk_status_icon_set_visible(FImpl->icon, visible);
}

bool TrayIcon::Visible() const {
  return FImpl->visible;
}

bool TrayIcon::Embedded() const {
  return FImpl->icon && gtk_status_icon_is_embedded(FImpl->icon);
}

bool TrayIcon::ScreenArea(int& x, int& y, int& width, int& height) const {
  GdkRectangle area;
  if (!Embedded() || !gtk_status_icon_get_geometry(FImpl->icon, nullptr, &area, nullptr))
    return false;
  x = area.x;
  y = area.y;
  width = area.width;
  height = area.height;
  return true;
}

void TrayIcon::ShowBalloon(const std::string& title, const std::string& text, int timeoutMs) {
  if (FImpl->balloon) {
    notify_notification_close(FImpl->balloon, nullptr);
    g_object_unref(FImpl->balloon);
    FImpl->balloon = nullptr;
  }
  if (title.empty() && text.empty()) return;
  if (!notify_is_initted() && !notify_init("VeskUpdater")) return;
  std::string t, b;
  FImpl->balloon = notify_notification_new(ToolkitText(title, t), ToolkitText(text, b), nullptr);
  notify_notification_set_timeout(FImpl->balloon, timeoutMs);
  // Without a notification service this fails at once; the balloon is then simply not shown.
  notify_notification_show(FImpl->balloon, nullptr);
}

bool TrayIcon::BalloonOpen() const {
  return FImpl->balloon != nullptr;
}

G_GNUC_END_IGNORE_DEPRECATIONS

} // namespace ui
