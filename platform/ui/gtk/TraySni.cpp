// The notification-area icon as a StatusNotifierItem: an object of our own on the session bus
// (org.kde.StatusNotifierItem at /StatusNotifierItem, under a bus name owned while the icon is
// shown) registered with the desktop's org.kde.StatusNotifierWatcher. KDE shows such items, and
// GNOME through its AppIndicator extension; a left click arrives as Activate.
#include "platform/ui/Gtk.h"
#include "platform/ui/gtk/GtkInternal.h"

#include <gio/gio.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace ui::gtk {

namespace {

// Exports a tray icon as a D-Bus object whose properties the desktop reads whenever it wants to
// draw it. Showing the icon takes a bus name; once the name is acquired, the item is registered
// with the watcher, and the reply tells whether the icon counts as embedded. Updates store the new
// picture and text and then send signals that make the desktop read the properties again. FOwner
// is the shared switch: it is nonzero exactly while the icon is meant to be shown. The callbacks
// arrive through the GLib main loop, so it must be running.
constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";

// GDBus checks calls and property reads against this description, so the types here must match
// what OnGetProperty returns.
constexpr const char* kItemXml = R"(<node>
  <interface name='org.kde.StatusNotifierItem'>
    <property name='Category' type='s' access='read'/>
    <property name='Id' type='s' access='read'/>
    <property name='Title' type='s' access='read'/>
    <property name='Status' type='s' access='read'/>
    <property name='WindowId' type='i' access='read'/>
    <property name='IconName' type='s' access='read'/>
    <property name='IconPixmap' type='a(iiay)' access='read'/>
    <property name='ToolTip' type='(sa(iiay)ss)' access='read'/>
    <property name='ItemIsMenu' type='b' access='read'/>
    <method name='ContextMenu'><arg name='x' type='i' direction='in'/><arg name='y' type='i' direction='in'/></method>
    <method name='Activate'><arg name='x' type='i' direction='in'/><arg name='y' type='i' direction='in'/></method>
    <method name='SecondaryActivate'><arg name='x' type='i' direction='in'/><arg name='y' type='i' direction='in'/></method>
    <method name='Scroll'><arg name='delta' type='i' direction='in'/><arg name='orientation' type='s' direction='in'/></method>
    <signal name='NewTitle'/>
    <signal name='NewIcon'/>
    <signal name='NewToolTip'/>
    <signal name='NewStatus'><arg name='status' type='s'/></signal>
  </interface>
</node>)";

// The session bus, where there is one. A bus is looked for only where a desktop session puts it
// (the address in the environment, or the bus socket in the runtime folder): GIO would otherwise
// start a bus of its own for the display.
GDBusConnection* SessionBus() {
  // Looked up once; the connection, or null if there was none, serves for the rest of the process.
  static GDBusConnection* bus = []() -> GDBusConnection* {
    const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
    const char* runtime = g_getenv("XDG_RUNTIME_DIR");
    const bool socket = runtime && *runtime &&
                        g_file_test((std::string(runtime) + "/bus").c_str(), G_FILE_TEST_EXISTS);
    if (!(address && *address) && !socket) return nullptr;
    return g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  }();
  return bus;
}

// Asks the bus itself and not the watcher, so an absent watcher is a plain false and is not
// started by the question. Blocks for up to a second; an error or timeout also counts as absent.
bool WatcherOnBus(GDBusConnection* bus) {
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", kWatcher), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr,
      nullptr);
  if (!reply) return false;
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned;
}

// A watcher can run with no panel to show its items, and this property tells the two apart. Like
// WatcherOnBus, it may block for up to a second.
bool HostRegistered(GDBusConnection* bus) {
  GVariant* reply = g_dbus_connection_call_sync(
      bus, kWatcher, kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", kWatcher, "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
  if (!reply) return false;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  // The value comes wrapped in a variant that could hold any type, so the type is checked before
  // it is read as a boolean.
  const bool yes =
      value && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
  if (value) g_variant_unref(value);
  g_variant_unref(reply);
  return yes;
}

class SniTray final : public TrayPeer {
public:
  SniTray(GDBusConnection* bus, std::function<void()> clicked)
      : FBus(G_DBUS_CONNECTION(g_object_ref(bus))), FClicked(std::move(clicked)) {
    static GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kItemXml, nullptr);
    // GDBus keeps using the table after the registration, so it is static, as is the parsed
    // description; both serve every tray.
    static const GDBusInterfaceVTable vtable = {OnMethod, OnGetProperty, nullptr, {}};
    // Exported before any bus name is taken, so that the desktop finds the object as soon as it
    // hears of the name. The result is 0 on failure, which the destructor checks.
    FObject = g_dbus_connection_register_object(FBus, kItemPath, info->interfaces[0], &vtable, this,
                                                nullptr, nullptr);
  }

  ~SniTray() override {
    // First, because it cancels a registration still under way, whose callback would otherwise use
    // this object after its end.
    SetVisible(false);
    if (FObject) g_dbus_connection_unregister_object(FBus, FObject);
    g_cancellable_cancel(FCancel);
    g_object_unref(FCancel);
    g_object_unref(FBus);
  }

  void Update(const uint8_t* rgba, int width, int height, const std::string& tooltip) override {
    // IconPixmap is ARGB32 in network byte order; ours is straight RGBA.
    FPixels.clear();
    FWidth = rgba ? width : 0;
    FHeight = rgba ? height : 0;
    if (rgba)
      for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) {
        const uint8_t* p = rgba + i * 4;
        // Alpha moves to the front: the RGBA bytes 11 22 33 FF become FF 11 22 33.
        FPixels.insert(FPixels.end(), {p[3], p[0], p[1], p[2]});
      }
    std::string storage;
    // D-Bus strings must be valid UTF-8.
    FTooltip = ToolkitText(tooltip, storage);
    // The signals carry no values. The desktop answers them by reading the properties, so the
    // fields above must be set first.
    Emit("NewIcon");
    Emit("NewToolTip");
    Emit("NewTitle");
  }

  void SetVisible(bool visible) override {
    // Nothing to do when the state is already as asked; a second show would otherwise take a
    // second name and lose the first one's id.
    if (visible == (FOwner != 0)) return;
    if (visible) {
      // A name of our own while shown: the watcher forgets the item as soon as it goes.
      static int counter = 0;
      // Process 4321 gets org.kde.StatusNotifierItem-4321-1 for its first show and -2 for the
      // next, so no two shows or trays share a name.
      FName = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" +
              std::to_string(++counter);
      // Returns before the name is ours; the registration follows in OnNameAcquired.
      FOwner = g_bus_own_name_on_connection(FBus, FName.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
                                            OnNameAcquired, nullptr, this, nullptr);
    } else {
      g_bus_unown_name(FOwner);
      FOwner = 0;
      FRegistered = false;
      // A registration still on its way belongs to the name just given up.
      g_cancellable_cancel(FCancel);
      g_object_unref(FCancel);
      // A cancelled GCancellable stays cancelled, so the next show needs a new one or its
      // registration would fail at once.
      FCancel = g_cancellable_new();
    }
  }

  // True only after the watcher has accepted the item and said that a host is there to show it.
  bool Embedded() const override { return FRegistered && FHost; }
  bool ScreenArea(int&, int&, int&, int&) const override { return false; }
  void ShowBalloon(const std::string& title, const std::string& text, int timeoutMs) override {
    FBalloon.Show(title, text, timeoutMs);
  }
  bool BalloonOpen() const override { return FBalloon.Open(); }

private:
  void Emit(const char* signal, GVariant* args = nullptr) {
    if (!FOwner) {
      // A new GVariant is floating and emitting the signal would take it over. When nothing is
      // emitted, it has to be freed here.
      if (args) g_variant_unref(g_variant_ref_sink(args));
      return;
    }
    g_dbus_connection_emit_signal(FBus, nullptr, kItemPath, kItemInterface, signal, args, nullptr);
  }

  // Registers by bus name; the watcher then looks for the object at its standard path. The call
  // does not block, and its answer goes to OnRegistered.
  static void OnNameAcquired(GDBusConnection* bus, const char* name, gpointer data) {
    auto* self = static_cast<SniTray*>(data);
    g_dbus_connection_call(bus, kWatcher, kWatcherPath, kWatcher, "RegisterStatusNotifierItem",
                           g_variant_new("(s)", name), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
                           self->FCancel, OnRegistered, self);
  }

  static void OnRegistered(GObject* bus, GAsyncResult* result, gpointer data) {
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, nullptr);
    // After a cancel the tray may no longer exist, so data must not be touched before this check.
    if (!reply) return; // cancelled with the icon, or no watcher any more
    g_variant_unref(reply);
    auto* self = static_cast<SniTray*>(data);
    self->FRegistered = self->FOwner != 0;
    // Asked once per registration; a host that comes or goes later is noticed only at the next
    // show.
    self->FHost = HostRegistered(self->FBus);
  }

  static void OnMethod(GDBusConnection*, const char*, const char*, const char*, const char* method,
                       GVariant*, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<SniTray*>(data);
    // Answered before the click is handled, so the desktop does not wait while the callback runs.
    // Every method gets this empty reply.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    // A left click; the other buttons and the wheel do nothing, as on the classic tray.
    if (g_strcmp0(method, "Activate") == 0 && self->FClicked) self->FClicked();
  }

  static GVariant* OnGetProperty(GDBusConnection*, const char*, const char*, const char*,
                                 const char* property, GError**, gpointer data) {
    auto* self = static_cast<SniTray*>(data);
    const std::string p = property;
    if (p == "Category") return g_variant_new_string("ApplicationStatus");
    if (p == "Id") return g_variant_new_string("VeskUpdater");
    if (p == "Title") return g_variant_new_string(self->FTooltip.c_str());
    if (p == "Status") return g_variant_new_string(self->FOwner ? "Active" : "Passive");
    if (p == "WindowId") return g_variant_new_int32(0);
    if (p == "IconName")
      return g_variant_new_string(self->FPixels.empty() ? "application-x-executable" : "");
    if (p == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    if (p == "IconPixmap") return self->Pixmaps();
    if (p == "ToolTip")
      return g_variant_new("(s@a(iiay)ss)", "", self->Pixmaps(), self->FTooltip.c_str(), "");
    return nullptr;
  }

  // A list with one picture, or an empty list without pixels; the builder knows its type, so an
  // empty list is valid too. A 16 by 16 icon gives one entry with 1024 bytes.
  GVariant* Pixmaps() const {
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("a(iiay)"));
    if (!FPixels.empty()) {
      GVariant* bytes =
          g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, FPixels.data(), FPixels.size(), 1);
      g_variant_builder_add(&list, "(ii@ay)", FWidth, FHeight, bytes);
    }
    return g_variant_builder_end(&list);
  }

  GDBusConnection* FBus;
  std::function<void()> FClicked;
  // Belongs to the present show: SetVisible cancels and replaces it when the icon is hidden.
  GCancellable* FCancel = g_cancellable_new();
  guint FObject = 0;
  guint FOwner = 0;
  std::string FName;
  bool FRegistered = false;
  bool FHost = false;
  std::string FTooltip;
  std::vector<uint8_t> FPixels;
  int FWidth = 0, FHeight = 0;
  Balloon FBalloon;
};

} // namespace

// Null sends MakeTray to the XEmbed icon. Only a watcher is required here, not a host, so an item
// can be made and still not be embedded.
std::unique_ptr<TrayPeer> MakeSniTray(std::function<void()> clicked) {
  GDBusConnection* bus = SessionBus();
  if (!bus || !WatcherOnBus(bus)) return nullptr;
  return std::make_unique<SniTray>(bus, std::move(clicked));
}

bool SniHostPresent() {
  GDBusConnection* bus = SessionBus();
  // The checks run from cheap to costly, and the host is asked about only when a watcher is there
  // to answer.
  return bus && WatcherOnBus(bus) && HostRegistered(bus);
}

} // namespace ui::gtk
