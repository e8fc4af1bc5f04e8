// The session bus connection that outlives its bus (session_bus.h).

#include "shell/runtime/session_bus.h"

namespace shell {

GObjectPtr<GDBusConnection> session_bus(GError** error) {
  GObjectPtr<GDBusConnection> connection(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error));
  // Set on every look: after a bus has gone, g_bus_get makes a new connection with the default.
  if (connection) g_dbus_connection_set_exit_on_close(connection.get(), FALSE);
  return connection;
}

}  // namespace shell
