#include "shell/runtime/single_instance.h"

#include <gio/gio.h>

#include <cstdlib>

#include "shell/runtime/gobject_ptr.h"
#include "shell/runtime/session_bus.h"

namespace shell {
namespace {

constexpr const char* kInterface = "org.freedesktop.Application";
constexpr const char* kIntrospection = R"(
<node>
  <interface name="org.freedesktop.Application">
    <method name="Activate"><arg type="a{sv}" name="platform_data" direction="in"/></method>
    <method name="Open">
      <arg type="as" name="uris" direction="in"/>
      <arg type="a{sv}" name="platform_data" direction="in"/>
    </method>
    <method name="ActivateAction">
      <arg type="s" name="action_name" direction="in"/>
      <arg type="av" name="parameter" direction="in"/>
      <arg type="a{sv}" name="platform_data" direction="in"/>
    </method>
  </interface>
</node>)";

// RequestName's flag and answers, as the D-Bus daemon defines them.
constexpr guint32 kDoNotQueue = 4;
constexpr guint32 kPrimaryOwner = 1;
constexpr guint32 kAlreadyOwner = 4;

std::string message_of(GError* error) {
  const GErrorPtr owned(error);
  return owned ? owned->message : "unknown error";
}

// The token in an activation's platform data; GTK's own applications send both keys.
std::string token_of(GVariant* platform_data) {
  for (const char* key : {"activation-token", "desktop-startup-id"}) {
    const char* value = nullptr;
    if (g_variant_lookup(platform_data, key, "&s", &value) && value && *value) return value;
  }
  return {};
}

// The process that owns `name`, as the bus daemon reports it, so that a start that hands over
// to it can name what answered (any process of the user may own the name first); 0 when the bus
// cannot tell.
guint32 process_owning(GDBusConnection* c, const std::string& name) {
  const GVariantPtr reply(g_dbus_connection_call_sync(
      c, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "GetConnectionUnixProcessID", g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr));
  guint32 pid = 0;
  if (reply) g_variant_get(reply.get(), "(u)", &pid);
  return pid;
}

}  // namespace

struct SingleInstance::Bus {
  GObjectPtr<GDBusConnection> connection;
  std::string name;
  guint registration = 0;
  Activate on_activate;
};

namespace {

void on_method_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                    GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  auto* bus = static_cast<SingleInstance::Bus*>(data);
  // Open and ActivateAction raise the window too: the program opens no files and has no actions.
  GVariant* platform_data = nullptr;
  if (g_str_equal(method, "Activate")) {
    g_variant_get_child(parameters, 0, "@a{sv}", &platform_data);
  } else if (g_str_equal(method, "Open")) {
    g_variant_get_child(parameters, 1, "@a{sv}", &platform_data);
  } else {
    g_variant_get_child(parameters, 2, "@a{sv}", &platform_data);
  }
  const GVariantPtr owned(platform_data);
  const std::string token = token_of(platform_data);
  g_dbus_method_invocation_return_value(invocation, nullptr);
  // No exception may cross into GLib.
  try {
    if (bus->on_activate) bus->on_activate(token);
  } catch (...) {
  }
}

const GDBusInterfaceVTable kVTable = {on_method_call, nullptr, nullptr, {}};

}  // namespace

std::string startup_token_from_environment() {
  for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
    const char* value = std::getenv(name);
    if (value && *value) return value;
  }
  return {};
}

std::string application_object_path(std::string_view identifier) {
  std::string path = "/";
  for (const char c : identifier) {
    const bool plain =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    path += c == '.' ? '/' : plain ? c : '_';
  }
  return path;
}

SingleInstance::SingleInstance(std::string_view identifier, const std::string& token,
                               Activate on_activate) {
  GError* error = nullptr;
  GObjectPtr<GDBusConnection> connection = session_bus(&error);
  if (!connection) {
    why_alone_ = "no session bus (" + message_of(error) + ")";
    return;
  }
  auto bus = std::make_unique<Bus>();
  bus->name = std::string(identifier);
  bus->on_activate = std::move(on_activate);
  const std::string path = application_object_path(identifier);

  // The object is there before the name, so that no activation finds the name without it.
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  bus->registration = g_dbus_connection_register_object(
      connection.get(), path.c_str(), g_dbus_node_info_lookup_interface(node, kInterface), &kVTable,
      bus.get(), nullptr, &error);
  g_dbus_node_info_unref(node);
  if (!bus->registration) {
    why_alone_ = "cannot serve " + path + " on the session bus (" + message_of(error) + ")";
    return;
  }
  bus->connection = std::move(connection);
  GDBusConnection* c = bus->connection.get();
  GVariantPtr reply(g_dbus_connection_call_sync(
      c, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", bus->name.c_str(), kDoNotQueue), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error));
  if (!reply) {
    why_alone_ = "cannot own the name " + bus->name + " (" + message_of(error) + ")";
    g_dbus_connection_unregister_object(c, bus->registration);
    return;
  }
  guint32 answer = 0;
  g_variant_get(reply.get(), "(u)", &answer);
  if (answer == kPrimaryOwner || answer == kAlreadyOwner) {
    role_ = Role::Primary;
    bus_ = std::move(bus);
    return;
  }

  // Another start owns the name: it raises its window with this start's token.
  g_dbus_connection_unregister_object(c, bus->registration);
  GVariantBuilder data;
  g_variant_builder_init(&data, G_VARIANT_TYPE_VARDICT);
  if (!token.empty()) {
    g_variant_builder_add(&data, "{sv}", "activation-token", g_variant_new_string(token.c_str()));
    g_variant_builder_add(&data, "{sv}", "desktop-startup-id", g_variant_new_string(token.c_str()));
  }
  reply.reset(g_dbus_connection_call_sync(c, bus->name.c_str(), path.c_str(), kInterface,
                                          "Activate", g_variant_new("(a{sv})", &data), nullptr,
                                          G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error));
  if (!reply) {
    // The owner does not answer: better a second window than none.
    why_alone_ = "the running instance did not answer (" + message_of(error) + ")";
    return;
  }
  role_ = Role::Secondary;
  owner_ = process_owning(c, bus->name);
}

SingleInstance::~SingleInstance() {
  if (!bus_) return;
  GDBusConnection* c = bus_->connection.get();
  g_dbus_connection_unregister_object(c, bus_->registration);
  // The bus connection stays open with the process: give the name back, so that a later run in
  // this process, or another start, can own it.
  const GVariantPtr reply(g_dbus_connection_call_sync(
      c, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
      g_variant_new("(s)", bus_->name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
      nullptr));
}

}  // namespace shell
