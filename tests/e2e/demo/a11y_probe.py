#!/usr/bin/python3
# Reads the demo panel as a screen reader reads it, through AT-SPI: finds the window titled
# argv[1], walks its accessibility tree and prints one JSON line with every element that has a DOM
# id (its role, accessible name, live-region attributes and states) and the element that has the
# focus. Run by demo_panel_child inside the test's own session bus.

import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def children(obj):
    for i in range(obj.get_child_count()):
        child = obj.get_child_at_index(i)
        if child is not None:
            yield child


def walk(obj):
    stack = [obj]
    while stack:
        node = stack.pop()
        yield node
        stack.extend(reversed(list(children(node))))


def describe(obj):
    attributes = obj.get_attributes() or {}
    states = obj.get_state_set()
    return {
        "role": obj.get_role_name(),
        "name": obj.get_name(),
        "live": attributes.get("live") or attributes.get("container-live"),
        "atomic": attributes.get("atomic") or attributes.get("container-atomic"),
        "focused": states.contains(Atspi.StateType.FOCUSED),
        "enabled": states.contains(Atspi.StateType.ENABLED),
    }


def main():
    Atspi.init()
    desktop = Atspi.get_desktop(0)
    window = None
    for app in children(desktop):
        for frame in children(app):
            if frame.get_name() == sys.argv[1]:
                window = frame
    if window is None:
        print(json.dumps({"error": "no window titled " + sys.argv[1]}))
        return
    by_id = {}
    focused = None
    for node in walk(window):
        try:
            attributes = node.get_attributes() or {}
            if node.get_state_set().contains(Atspi.StateType.FOCUSED):
                focused = describe(node)
            if attributes.get("id"):
                by_id[attributes["id"]] = describe(node)
        except gi.repository.GLib.Error:
            continue  # an element that went away while the tree was read
    print(json.dumps({"window": window.get_name(), "ids": by_id, "focused": focused}))


main()
