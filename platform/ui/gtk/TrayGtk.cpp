// The notification-area icon over GtkStatusIcon (the XEmbed tray protocol, which is what the
// desktops' trays and `trayer` speak) and its balloon over libnotify.
#include "platform/ui/Gtk.h"
#include "platform/ui/gtk/GtkInternal.h"

#include <gtk/gtk.h>
#include <libnotify/notify.h>

#include <string>
#include <vector>

namespace ui::gtk {

G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace {

class GtkTray final : public TrayPeer {
public:
  explicit GtkTray(std::function<void()> clicked) : FClicked(std::move(clicked)) {}

  ~GtkTray() override {
    if (FBalloon) {
      notify_notification_close(FBalloon, nullptr);
      g_object_unref(FBalloon);
    }
    if (FIcon) {
      gtk_status_icon_set_visible(FIcon, FALSE);
      g_signal_handlers_disconnect_by_data(FIcon, this);
      g_object_unref(FIcon);
    }
  }

  void Update(const uint8_t* rgba, int width, int height, const std::string& tooltip) override {
    if (rgba)
      FPixels.assign(rgba, rgba + static_cast<size_t>(width) * height * 4);
    else
      FPixels.clear();
    FWidth = width;
    FHeight = height;
    FTooltip = tooltip;
    Apply();
  }

  void SetVisible(bool visible) override {
    if (!FIcon && visible) {
      FIcon = gtk_status_icon_new();
      g_signal_connect(FIcon, "button-press-event", G_CALLBACK(OnPress), this);
      g_signal_connect(FIcon, "button-release-event", G_CALLBACK(OnRelease), this);
      Apply();
    }
    if (FIcon) gtk_status_icon_set_visible(FIcon, visible);
  }

  bool Embedded() const override { return FIcon && gtk_status_icon_is_embedded(FIcon); }

  bool ScreenArea(int& x, int& y, int& width, int& height) const override {
    GdkRectangle area;
    if (!Embedded() || !gtk_status_icon_get_geometry(FIcon, nullptr, &area, nullptr)) return false;
    x = area.x;
    y = area.y;
    width = area.width;
    height = area.height;
    return true;
  }

  void ShowBalloon(const std::string& title, const std::string& text, int timeoutMs) override {
    if (FBalloon) {
      notify_notification_close(FBalloon, nullptr);
      g_object_unref(FBalloon);
      FBalloon = nullptr;
    }
    if (title.empty() && text.empty()) return;
    if (!notify_is_initted() && !notify_init("VeskUpdater")) return;
    std::string t, b;
    FBalloon = notify_notification_new(ToolkitText(title, t), ToolkitText(text, b), nullptr);
    notify_notification_set_timeout(FBalloon, timeoutMs);
    // Without a notification service this fails at once; the balloon is then simply not shown.
    notify_notification_show(FBalloon, nullptr);
  }

  bool BalloonOpen() const override { return FBalloon != nullptr; }

private:
  static gboolean OnPress(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
    auto* self = static_cast<GtkTray*>(data);
    if (event->button == 1 && event->type == GDK_BUTTON_PRESS) self->FPressed = true;
    return TRUE;
  }

  static gboolean OnRelease(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
    auto* self = static_cast<GtkTray*>(data);
    if (event->button != 1 || !self->FPressed) return TRUE;
    self->FPressed = false;
    if (self->FClicked) self->FClicked();
    return TRUE;
  }

  void Apply() {
    if (!FIcon) return;
    if (!FPixels.empty()) {
      GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(FPixels.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                   FWidth, FHeight, FWidth * 4, nullptr, nullptr);
      gtk_status_icon_set_from_pixbuf(FIcon, pixbuf);
      g_object_unref(pixbuf);
    } else {
      gtk_status_icon_set_from_icon_name(FIcon, "application-x-executable");
    }
    std::string storage;
    gtk_status_icon_set_tooltip_text(FIcon, ToolkitText(FTooltip, storage));
  }

  std::function<void()> FClicked;
  GtkStatusIcon* FIcon = nullptr;
  NotifyNotification* FBalloon = nullptr;
  bool FPressed = false;
  std::string FTooltip;
  std::vector<uint8_t> FPixels;
  int FWidth = 0, FHeight = 0;
};

} // namespace

std::unique_ptr<TrayPeer> MakeTray(std::function<void()> clicked) {
  return std::make_unique<GtkTray>(std::move(clicked));
}

G_GNUC_END_IGNORE_DEPRECATIONS

} // namespace ui::gtk
