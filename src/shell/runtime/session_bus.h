#pragma once
// The runtime's connection to the session bus. GDBus ends the whole process (SIGTERM) when the
// bus of a connection from g_bus_get closes; losing the bus must cost the shell only what needs
// the bus (the one-instance rule, the file manager's Show in folder), never the running window.

#include <gio/gio.h>

#include <functional>

#include "shell/runtime/gobject_ptr.h"

namespace shell {

// The process's shared session bus connection, told not to end the process when it closes; null
// (with `error` set) when there is no bus.
GObjectPtr<GDBusConnection> session_bus(GError** error);

// The same without waiting for a bus that is yet to be connected: `done` gets the connection, or
// null when there is no bus, from the main loop (the thread's default context). Not called once
// `cancellable` is cancelled.
void session_bus_async(GCancellable* cancellable,
                       std::function<void(GObjectPtr<GDBusConnection>)> done);

}  // namespace shell
