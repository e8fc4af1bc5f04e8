// The session bus connection that outlives its bus (session_bus.h).

#include "shell/runtime/session_bus.h"

#include <memory>

namespace shell {

namespace {

// Set on every look: after a bus has gone, g_bus_get makes a new connection with the default.
GObjectPtr<GDBusConnection> outliving(GDBusConnection* connection) {
  if (connection) g_dbus_connection_set_exit_on_close(connection, FALSE);
  return GObjectPtr<GDBusConnection>(connection);
}

}  // namespace

GObjectPtr<GDBusConnection> session_bus(GError** error) {
  return outliving(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error));
}

void session_bus_async(GCancellable* cancellable,
                       std::function<void(GObjectPtr<GDBusConnection>)> done) {
  struct Asked {
    std::function<void(GObjectPtr<GDBusConnection>)> done;
    GObjectPtr<GCancellable> cancellable;
  };
  if (cancellable) g_object_ref(cancellable);
  g_bus_get(
      G_BUS_TYPE_SESSION, cancellable,
      [](GObject*, GAsyncResult* result, gpointer data) {
        const std::unique_ptr<Asked> asked(static_cast<Asked*>(data));
        GObjectPtr<GDBusConnection> connection = outliving(g_bus_get_finish(result, nullptr));
        // A bus that came just as the asker cancelled is not handed over either.
        if (asked->cancellable && g_cancellable_is_cancelled(asked->cancellable.get())) return;
        // No exception may cross into GLib.
        try {
          asked->done(std::move(connection));
        } catch (...) {
        }
      },
      new Asked{std::move(done), GObjectPtr<GCancellable>(cancellable)});
}

}  // namespace shell
