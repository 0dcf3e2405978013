// The application's icon as GTK's default icon of every window.
#include "platform/ui/gtk/GtkInternal.h"

#include <gtk/gtk.h>

namespace ui::gtk {

void SetDefaultIcon(const uint8_t* rgba, int width, int height) {
  if (!rgba || width <= 0 || height <= 0) {
    gtk_window_set_default_icon_list(nullptr);
    return;
  }
  // GTK keeps its own copy; the default icon also reaches the windows already shown.
  GBytes* bytes = g_bytes_new(rgba, static_cast<gsize>(width) * height * 4);
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, width, height, width * 4);
  g_bytes_unref(bytes);
  gtk_window_set_default_icon(pixbuf);
  g_object_unref(pixbuf);
}

} // namespace ui::gtk
