// Desktop notifications on the test environment's private session bus: a small notification
// service of our own owns org.freedesktop.Notifications and records every call that arrives.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shell/shell_desktop.hpp"

namespace {

using namespace std::chrono_literals;

constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kIntrospection = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg direction="in" type="s"/><arg direction="in" type="u"/><arg direction="in" type="s"/>
      <arg direction="in" type="s"/><arg direction="in" type="s"/><arg direction="in" type="as"/>
      <arg direction="in" type="a{sv}"/><arg direction="in" type="i"/><arg direction="out" type="u"/>
    </method>
    <method name="GetCapabilities"><arg direction="out" type="as"/></method>
    <method name="GetServerInformation">
      <arg direction="out" type="s"/><arg direction="out" type="s"/>
      <arg direction="out" type="s"/><arg direction="out" type="s"/>
    </method>
    <method name="CloseNotification"><arg direction="in" type="u"/></method>
  </interface>
</node>)";

struct Note {
  std::string app, summary, body;
};

bool name_has_owner() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  GVariant* r = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", kName), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  gboolean owned = FALSE;
  if (r) {
    g_variant_get(r, "(b)", &owned);
    g_variant_unref(r);
  }
  g_object_unref(bus);
  return owned;
}

// Runs on a connection and a main loop of its own, so the code under test sees it as any other
// service on the bus.
class FakeNotificationService {
 public:
  explicit FakeNotificationService(std::vector<std::string> capabilities)
      : capabilities_(std::move(capabilities)) {
    std::promise<bool> up;
    auto started = up.get_future();
    thread_ = std::thread([this, &up] { serve(up); });
    if (!started.get()) ADD_FAILURE() << "could not own " << kName << " on the session bus";
  }
  ~FakeNotificationService() {
    g_main_context_invoke(
        context_,
        [](gpointer loop) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_);
    thread_.join();
    // Gone from the bus before the next test's service asks for the name.
    for (int i = 0; i < 200 && name_has_owner(); ++i) std::this_thread::sleep_for(10ms);
  }

  // The notifications that arrived, once there are `count` of them (or the wait ends).
  std::vector<Note> wait_for(size_t count) {
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, 10s, [&] { return notes_.size() >= count; });
    return notes_;
  }

 private:
  void serve(std::promise<bool>& up) {
    context_ = g_main_context_new();
    g_main_context_push_thread_default(context_);
    loop_ = g_main_loop_new(context_, FALSE);
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    GDBusConnection* bus = address ? g_dbus_connection_new_for_address_sync(
                                         address,
                                         GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                         nullptr, nullptr, nullptr)
                                   : nullptr;
    g_free(address);
    bool owned = bus && export_on(bus) && request_name(bus);
    up.set_value(owned);
    if (owned) g_main_loop_run(loop_);
    if (bus) {
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
    }
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }

  bool export_on(GDBusConnection* bus) {
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    static const GDBusInterfaceVTable vtable = {&FakeNotificationService::on_call, nullptr, nullptr, {}};
    guint id = g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications", info->interfaces[0],
                                                 &vtable, this, nullptr, nullptr);
    g_dbus_node_info_unref(info);
    return id != 0;
  }

  static bool request_name(GDBusConnection* bus) {
    GVariant* r = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", kName, 4u /* do not queue */), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
        -1, nullptr, nullptr);
    if (!r) return false;
    guint32 answer = 0;
    g_variant_get(r, "(u)", &answer);
    g_variant_unref(r);
    return answer == 1;  // the primary owner
  }

  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                      GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<FakeNotificationService*>(data);
    std::string m = method;
    if (m == "GetCapabilities") {
      GVariantBuilder caps;
      g_variant_builder_init(&caps, G_VARIANT_TYPE("as"));
      for (const auto& c : self->capabilities_) g_variant_builder_add(&caps, "s", c.c_str());
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(as)", &caps));
    } else if (m == "GetServerInformation") {
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "fake", "tests", "1", "1.2"));
    } else if (m == "Notify") {
      const gchar *app = nullptr, *summary = nullptr, *body = nullptr;
      g_variant_get_child(params, 0, "&s", &app);
      g_variant_get_child(params, 3, "&s", &summary);
      g_variant_get_child(params, 4, "&s", &body);
      std::lock_guard lock(self->mutex_);
      self->notes_.push_back({app, summary, body});
      self->arrived_.notify_all();
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", guint32(self->notes_.size())));
    } else {
      g_dbus_method_invocation_return_value(invocation, nullptr);
    }
  }

  std::vector<std::string> capabilities_;
  std::thread thread_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<Note> notes_;
};

// The rule runs' event sink as the window provides it; notifications need no window.
shell::ShellDesktop& desktop() {
  static shell::ShellDesktop d(nullptr);
  return d;
}

TEST(Notifications, ArriveWithTitleAndBodyInTheOrderSent) {
  FakeNotificationService service({"body"});
  desktop().notify("Regra concluída", "Arquivo mensal: 3 120 e-mails · 4,2 GB libertados");
  desktop().notify("Regra concluída", "");
  desktop().notify("Anexos grandes", "12 anexos guardados");
  auto notes = service.wait_for(3);
  ASSERT_EQ(notes.size(), 3u);
  EXPECT_EQ(notes[0].app, "Molvara Mail");
  EXPECT_EQ(notes[0].summary, "Regra concluída");
  EXPECT_EQ(notes[0].body, "Arquivo mensal: 3 120 e-mails · 4,2 GB libertados");
  EXPECT_EQ(notes[1].body, "");
  EXPECT_EQ(notes[2].summary, "Anexos grandes");
  EXPECT_EQ(notes[2].body, "12 anexos guardados");
}

// A service that reads the body as markup is given the text escaped, so a rule's name or a
// subject with "&" or "<" shows as written instead of breaking the markup.
TEST(Notifications, BodyIsEscapedOnlyForAServiceThatReadsMarkup) {
  struct Case {
    std::vector<std::string> capabilities;
    std::string expected;
  };
  for (const Case& c : {Case{{"body", "body-markup"}, "Promoções &amp; &lt;b&gt;ofertas&lt;/b&gt; &lt; 2024"},
                        Case{{"body"}, "Promoções & <b>ofertas</b> < 2024"}}) {
    FakeNotificationService service(c.capabilities);
    desktop().notify("Regra", "Promoções & <b>ofertas</b> < 2024");
    auto notes = service.wait_for(1);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].body, c.expected);
  }
}

// No notification service: the call returns at once and reports nothing; one that appears later
// (a desktop whose daemon starts after the program) is reached by the next notification.
TEST(Notifications, WithoutAServiceAreDroppedAndLaterOnesStillArrive) {
  ASSERT_FALSE(name_has_owner()) << "the test bus already has a notification service";
  desktop().notify("Perdida", "sem serviço");
  desktop().notify("Perdida também", "");
  std::this_thread::sleep_for(200ms);  // let the dropped ones meet the empty bus
  FakeNotificationService service({"body"});
  desktop().notify("Entregue", "depois");
  auto notes = service.wait_for(1);
  ASSERT_FALSE(notes.empty());
  EXPECT_EQ(notes.back().summary, "Entregue");
}

}  // namespace
