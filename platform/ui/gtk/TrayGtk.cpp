// The notification-area icon over GtkStatusIcon (the XEmbed tray protocol, which older desktops'
// trays and `trayer` speak) where no StatusNotifierItem watcher runs, and the balloon over
// libnotify for both kinds.
#include "platform/ui/Gtk.h"
#include "platform/ui/gtk/GtkInternal.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <libnotify/notify.h>

#include <string>
#include <vector>

namespace ui::gtk {

// Shows a tray icon through GtkStatusIcon, and balloons for either kind of tray. MakeTray chooses
// the kind once, when the tray is made. A GtkTray keeps the last picture and tooltip itself,
// because Update may come before SetVisible has created the GTK icon; Apply then carries them
// over. A click counts when a left press on the icon is followed by a left release.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

Balloon::~Balloon() {
  Show("", "", 0);
}

void Balloon::Show(const std::string& title, const std::string& text, int timeoutMs) {
  // A new balloon replaces the old one, which is closed first. With empty texts the work ends
  // there, and the destructor uses that to clean up.
  if (FNotification) {
    notify_notification_close(FNotification, nullptr);
    g_object_unref(FNotification);
    FNotification = nullptr;
  }
  if (title.empty() && text.empty()) return;
  if (!notify_is_initted() && !notify_init("VeskUpdater")) return;
  std::string t, b;
  FNotification = notify_notification_new(ToolkitText(title, t), ToolkitText(text, b), nullptr);
  notify_notification_set_timeout(FNotification, timeoutMs);
  // Without a notification service this fails at once; the balloon is then simply not shown.
  notify_notification_show(FNotification, nullptr);
}

bool XEmbedTrayPresent() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return false;
  Display* x = gdk_x11_display_get_xdisplay(display);
  // A running tray owns the selection named after its screen, such as _NET_SYSTEM_TRAY_S0 for
  // screen 0.
  const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(x));
  return XGetSelectionOwner(x, XInternAtom(x, name.c_str(), False)) != None;
}

namespace {

class GtkTray final : public TrayPeer {
public:
  explicit GtkTray(std::function<void()> clicked) : FClicked(std::move(clicked)) {}

  ~GtkTray() override {
    if (FIcon) {
      gtk_status_icon_set_visible(FIcon, FALSE);
      // The handlers carry this object as their data, so they go before it does, even if something
      // else still holds the icon.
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
    // Created on the first show and then kept; hiding only makes it invisible.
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
    FBalloon.Show(title, text, timeoutMs);
  }

  bool BalloonOpen() const override { return FBalloon.Open(); }

private:
  static gboolean OnPress(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
    auto* self = static_cast<GtkTray*>(data);
    // The extra event of a double click is left out; its two ordinary presses count as two clicks.
    if (event->button == 1 && event->type == GDK_BUTTON_PRESS) self->FPressed = true;
    return TRUE;
  }

  static gboolean OnRelease(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
    auto* self = static_cast<GtkTray*>(data);
    if (event->button != 1 || !self->FPressed) return TRUE;
    // Reset before the callback, so that one press gives at most one click.
    self->FPressed = false;
    if (self->FClicked) self->FClicked();
    return TRUE;
  }

  void Apply() {
    if (!FIcon) return;
    if (!FPixels.empty()) {
      // The pixbuf points into FPixels and copies nothing, so the pixels must stay in place while
      // the icon uses it. Update therefore calls Apply right after changing them.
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
  Balloon FBalloon;
  bool FPressed = false;
  std::string FTooltip;
  std::vector<uint8_t> FPixels;
  int FWidth = 0, FHeight = 0;
};

} // namespace

std::unique_ptr<TrayPeer> MakeTray(std::function<void()> clicked) {
  // Today's desktops show StatusNotifierItems; the XEmbed icon is for those that do not.
  if (auto item = MakeSniTray(clicked)) return item;
  return std::make_unique<GtkTray>(std::move(clicked));
}

G_GNUC_END_IGNORE_DEPRECATIONS

} // namespace ui::gtk
