#!/usr/bin/python3
# A stand-in for the desktop's notification server (org.freedesktop.Notifications) on the test's
# own session bus: it takes every notification, prints its summary, and a second after each one
# reports a click on it (the "default" action), as a person clicking the bubble would.
import sys

from gi.repository import Gio, GLib

XML = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  </interface>
</node>
"""

PATH = "/org/freedesktop/Notifications"
IFACE = "org.freedesktop.Notifications"
last_id = 0


def click(connection, notification):
    connection.emit_signal(None, PATH, IFACE, "ActionInvoked",
                           GLib.Variant("(us)", (notification, "default")))
    print("clicked", notification, flush=True)
    return GLib.SOURCE_REMOVE


def on_call(connection, sender, path, iface, method, params, invocation):
    global last_id
    if method == "GetCapabilities":
        invocation.return_value(GLib.Variant("(as)", (["actions", "body"],)))
    elif method == "GetServerInformation":
        invocation.return_value(GLib.Variant("(ssss)", ("stand-in", "test", "1", "1.2")))
    elif method == "Notify":
        last_id += 1
        print("notify", params[3], params[5], flush=True)
        invocation.return_value(GLib.Variant("(u)", (last_id,)))
        GLib.timeout_add(1000, click, connection, last_id)
    else:
        invocation.return_value(None)


def on_bus(connection, name):
    node = Gio.DBusNodeInfo.new_for_xml(XML)
    connection.register_object(PATH, node.interfaces[0], on_call, None, None)


def on_name(connection, name):
    print("ready", flush=True)


Gio.bus_own_name(Gio.BusType.SESSION, IFACE, Gio.BusNameOwnerFlags.NONE, on_bus, on_name,
                 lambda *a: sys.exit(1))
GLib.timeout_add_seconds(60, lambda: sys.exit(0))  # never outlives its test for long
GLib.MainLoop().run()
