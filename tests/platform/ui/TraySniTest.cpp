// The tray icon as a StatusNotifierItem, on a private session bus with a watcher of the test's
// own: registration, what the item shows, a click through Activate, hiding; and where no
// notification area of either kind runs, the desktop says so.
#include "platform/ui/Gtk.h"
#include "platform/ui/Queue.h"
#include "platform/ui/Tray.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace ui;

namespace {

constexpr const char* kWatcherXml = R"(<node>
  <interface name='org.kde.StatusNotifierWatcher'>
    <method name='RegisterStatusNotifierItem'><arg name='service' type='s' direction='in'/></method>
    <method name='RegisterStatusNotifierHost'><arg name='service' type='s' direction='in'/></method>
    <property name='RegisteredStatusNotifierItems' type='as' access='read'/>
    <property name='IsStatusNotifierHostRegistered' type='b' access='read'/>
    <property name='ProtocolVersion' type='i' access='read'/>
  </interface>
</node>)";

bool PumpUntil(const std::function<bool()>& done, int ms = 5000) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    if (MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT) == WAIT_OBJECT_0)
      ProcessPendingMessages();
  }
  return true;
}

// A watcher with a host, as a desktop runs one: a connection of its own, served by a thread of its
// own (the item asks it things synchronously from the main thread).
class Watcher {
public:
  Watcher() : FThread([this] { Run(); }) {
    std::unique_lock lock(FLock);
    FChanged.wait_for(lock, std::chrono::seconds(5), [&] { return FStarted; });
  }
  ~Watcher() {
    {
      std::lock_guard lock(FLock);
      if (FLoop) g_main_loop_quit(FLoop);
    }
    FThread.join();
  }
  bool Running() {
    std::lock_guard lock(FLock);
    return FAcquired;
  }
  std::vector<std::string> Items() {
    std::lock_guard lock(FLock);
    return FItems;
  }

  // A call from the test's main thread, answered while it pumps (the item lives there).
  GVariant* Call(const std::string& name, const char* path, const char* interface,
                 const char* method, GVariant* args) {
    struct Result {
      GVariant* reply = nullptr;
      bool done = false;
    } result;
    g_dbus_connection_call(
        FBus, name.c_str(), path, interface, method, args, nullptr, G_DBUS_CALL_FLAGS_NONE, 3000,
        nullptr,
        [](GObject* bus, GAsyncResult* r, gpointer data) {
          auto* out = static_cast<Result*>(data);
          out->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), r, nullptr);
          out->done = true;
        },
        &result);
    PumpUntil([&] { return result.done; });
    return result.reply;
  }
  bool HasOwner(const std::string& name) {
    GVariant* r = Call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                       "NameHasOwner", g_variant_new("(s)", name.c_str()));
    gboolean owned = FALSE;
    if (r) {
      g_variant_get(r, "(b)", &owned);
      g_variant_unref(r);
    }
    return owned;
  }
  // A property of the item registered under name, as a host reads it.
  GVariant* ItemProperty(const std::string& name, const char* property) {
    GVariant* r = Call(name, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                       g_variant_new("(ss)", "org.kde.StatusNotifierItem", property));
    if (!r) return nullptr;
    GVariant* v = nullptr;
    g_variant_get(r, "(v)", &v);
    g_variant_unref(r);
    return v;
  }
  // A left click on the item, as the host passes it on.
  void Activate(const std::string& name) {
    GVariant* r = Call(name, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate",
                       g_variant_new("(ii)", 10, 20));
    if (r) g_variant_unref(r);
  }

private:
  void Run() {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
    const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
    GDBusConnection* bus =
        address ? g_dbus_connection_new_for_address_sync(
                      address,
                      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                      nullptr, nullptr, nullptr)
                : nullptr;
    guint owner = 0;
    if (bus) {
      static const GDBusInterfaceVTable vtable = {OnMethod, OnGetProperty, nullptr, {}};
      g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", info->interfaces[0], &vtable,
                                        this, nullptr, nullptr);
      owner = g_bus_own_name_on_connection(bus, "org.kde.StatusNotifierWatcher",
                                           G_BUS_NAME_OWNER_FLAGS_NONE, OnAcquired, nullptr, this,
                                           nullptr);
    }
    {
      std::lock_guard lock(FLock);
      FBus = bus;
      FLoop = loop;
      FStarted = true;
    }
    FChanged.notify_all();
    if (bus) g_main_loop_run(loop);
    {
      std::lock_guard lock(FLock);
      FLoop = nullptr;
    }
    if (owner) g_bus_unown_name(owner);
    if (bus) {
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
    }
    g_dbus_node_info_unref(info);
    g_main_loop_unref(loop);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  static void OnAcquired(GDBusConnection*, const char*, gpointer data) {
    auto* self = static_cast<Watcher*>(data);
    std::lock_guard lock(self->FLock);
    self->FAcquired = true;
  }
  static void OnMethod(GDBusConnection*, const char* sender, const char*, const char*,
                       const char* method, GVariant* params, GDBusMethodInvocation* invocation,
                       gpointer data) {
    auto* self = static_cast<Watcher*>(data);
    if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
      const char* service = nullptr;
      g_variant_get(params, "(&s)", &service);
      std::lock_guard lock(self->FLock);
      // A bus name, or an object path on the sender's connection.
      self->FItems.push_back(service[0] == '/' ? sender : service);
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
  static GVariant* OnGetProperty(GDBusConnection*, const char*, const char*, const char*,
                                 const char* property, GError**, gpointer data) {
    auto* self = static_cast<Watcher*>(data);
    const std::string p = property;
    if (p == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
    if (p == "ProtocolVersion") return g_variant_new_int32(0);
    if (p == "RegisteredStatusNotifierItems") {
      GVariantBuilder b;
      g_variant_builder_init(&b, G_VARIANT_TYPE("as"));
      std::lock_guard lock(self->FLock);
      for (auto& i : self->FItems)
        g_variant_builder_add(&b, "s", i.c_str());
      return g_variant_builder_end(&b);
    }
    return nullptr;
  }

  std::mutex FLock;
  std::condition_variable FChanged;
  bool FStarted = false;
  bool FAcquired = false;
  GDBusConnection* FBus = nullptr;
  GMainLoop* FLoop = nullptr;
  std::vector<std::string> FItems;
  std::thread FThread; // last: starts once the rest is made
};

struct TraySniTest : ::testing::Test {
  void SetUp() override {
    setenv("NO_AT_BRIDGE", "1", 1); // no accessibility bus on the private session bus
    ASSERT_TRUE(InitGtk()) << "no X display";
    ASSERT_NE(g_getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "no private session bus";
  }
};

TEST_F(TraySniTest, TheIconRegistersShowsItsPictureAndTooltipAndAClickComesThroughActivate) {
  Watcher watcher;
  ASSERT_TRUE(PumpUntil([&] { return watcher.Running(); }));
  TrayIcon icon;
  EXPECT_TRUE(icon.AreaPresent());
  const uint8_t pixels[] = {255, 0, 0, 255, 0, 0, 255, 128}; // red, half-transparent blue
  icon.SetImage(pixels, 2, 1);
  icon.SetTooltip("Vesk \xe9"); // Windows-1252 text arrives as UTF-8
  int clicks = 0;
  icon.OnClick = [&] { ++clicks; };
  icon.SetVisible(true);
  ASSERT_TRUE(PumpUntil([&] { return !watcher.Items().empty() && icon.Embedded(); }));
  const std::string item = watcher.Items().front();

  GVariant* status = watcher.ItemProperty(item, "Status");
  ASSERT_NE(status, nullptr);
  EXPECT_STREQ(g_variant_get_string(status, nullptr), "Active");
  g_variant_unref(status);

  GVariant* pixmaps = watcher.ItemProperty(item, "IconPixmap");
  ASSERT_NE(pixmaps, nullptr);
  ASSERT_EQ(g_variant_n_children(pixmaps), 1u);
  GVariant* first = g_variant_get_child_value(pixmaps, 0);
  gint32 w = 0, h = 0;
  GVariant* bytes = nullptr;
  g_variant_get(first, "(ii@ay)", &w, &h, &bytes);
  EXPECT_EQ(w, 2);
  EXPECT_EQ(h, 1);
  gsize n = 0;
  auto* argb = static_cast<const uint8_t*>(g_variant_get_fixed_array(bytes, &n, 1));
  // ARGB, network byte order.
  EXPECT_EQ(std::vector<uint8_t>(argb, argb + n),
            (std::vector<uint8_t>{255, 255, 0, 0, 128, 0, 0, 255}));
  g_variant_unref(bytes);
  g_variant_unref(first);
  g_variant_unref(pixmaps);

  GVariant* tooltip = watcher.ItemProperty(item, "ToolTip");
  ASSERT_NE(tooltip, nullptr);
  const char* title = nullptr;
  g_variant_get_child(tooltip, 2, "&s", &title);
  EXPECT_STREQ(title, "Vesk \xc3\xa9");
  g_variant_unref(tooltip);

  watcher.Activate(item);
  ASSERT_TRUE(PumpUntil([&] { return clicks == 1; }));
  PumpUntil([] { return false; }, 200);
  EXPECT_EQ(clicks, 1);

  // Hidden, the item leaves the bus, and the watcher with it.
  icon.SetVisible(false);
  EXPECT_FALSE(icon.Embedded());
  EXPECT_TRUE(PumpUntil([&] { return !watcher.HasOwner(item); }));
  // Shown again, it registers again.
  icon.SetVisible(true);
  EXPECT_TRUE(PumpUntil([&] { return watcher.Items().size() == 2 && icon.Embedded(); }));
}

TEST_F(TraySniTest, WithoutAWatcherOrATrayThereIsNoNotificationArea) {
  // The private X server runs no XEmbed tray, and nobody watches for items on the bus.
  TrayIcon icon;
  EXPECT_FALSE(icon.AreaPresent());
  icon.SetVisible(true);
  PumpUntil([] { return false; }, 300);
  EXPECT_FALSE(icon.Embedded());
  // A watcher that comes up later is seen.
  Watcher watcher;
  ASSERT_TRUE(PumpUntil([&] { return watcher.Running(); }));
  EXPECT_TRUE(icon.AreaPresent());
}

} // namespace
