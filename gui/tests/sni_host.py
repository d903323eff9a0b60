#!/usr/bin/python3
"""A tray for the status item's tests: the StatusNotifierWatcher and its host, on a private bus.

    sni_host.py ADDRESS

It owns org.kde.StatusNotifierWatcher, takes RegisterStatusNotifierItem calls and reads the
registered item as a tray does. Events, one JSON line each on standard output:
    {"event": "ready"}
    {"event": "registered", "service": "...", "sender": "..."}
    {"event": "signal", "name": "NewIcon"}                 (any signal of the item's interface)
    {"event": "reply", "id": N, "value": ...}              a command's answer
    {"event": "error", "id": N, "name": "...", "message": "..."}
Commands, one JSON line each on standard input, on the last registered item:
    {"id": N, "do": "get", "property": "ToolTip"}          byte arrays come back as hex
    {"id": N, "do": "set", "property": "Title", "value": "x"}
    {"id": N, "do": "activate", "x": 1, "y": 2}
    {"id": N, "do": "reopen"}                              the app's own Reopen, by its name
    {"id": N, "do": "own", "name": "..."}                  takes a bus name, serving nothing there
"""

import json
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

WATCHER = "org.kde.StatusNotifierWatcher"
ITEM = "org.kde.StatusNotifierItem"


def emit(event):
    sys.stdout.write(json.dumps(event, sort_keys=True) + "\n")
    sys.stdout.flush()


def plain(value):
    if isinstance(value, (bytes, bytearray, dbus.ByteArray)):
        return bytes(value).hex()
    if isinstance(value, (list, tuple, dbus.Array, dbus.Struct)):
        return [plain(v) for v in value]
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (int, dbus.Int32, dbus.UInt32, dbus.Int64, dbus.UInt64, dbus.Byte)):
        return int(value)
    if isinstance(value, (str, dbus.String, dbus.ObjectPath)):
        return str(value)
    return repr(value)


class Watcher(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/StatusNotifierWatcher")
        self.item = None

    @dbus.service.method(WATCHER, in_signature="s", out_signature="", sender_keyword="sender")
    def RegisterStatusNotifierItem(self, service, sender=None):
        path = service if service.startswith("/") else "/StatusNotifierItem"
        name = sender if service.startswith("/") else service
        self.item = (name, path)
        emit({"event": "registered", "service": str(service), "sender": str(sender)})


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.bus.BusConnection(sys.argv[1])
    watcher = Watcher(bus)
    _name = dbus.service.BusName(WATCHER, bus)
    bus.add_signal_receiver(lambda *args, **kw: emit({"event": "signal", "name": kw["member"]}),
                            dbus_interface=ITEM, member_keyword="member")

    owned = []

    def run(command):
        what = command["do"]
        if what == "own":
            owned.append(dbus.service.BusName(command["name"], bus, do_not_queue=True))
            return None
        if what == "reopen":
            proxy = bus.get_object("com.velmora.oculet-mcp.gui", "/com/velmora/OculetGui")
            proxy.Reopen(dbus_interface="com.velmora.OculetGui", timeout=5)
            return None
        if watcher.item is None:
            raise dbus.DBusException("no item registered", name="test.NoItem")
        proxy = bus.get_object(*watcher.item)
        props = "org.freedesktop.DBus.Properties"
        if what == "get":
            return plain(proxy.Get(ITEM, command["property"], dbus_interface=props,
                                   byte_arrays=True, timeout=5))
        if what == "set":
            proxy.Set(ITEM, command["property"], command["value"], dbus_interface=props, timeout=5)
            return None
        if what == "activate":
            proxy.Activate(dbus.Int32(command["x"]), dbus.Int32(command["y"]),
                           dbus_interface=ITEM, timeout=5)
            return None
        raise dbus.DBusException("unknown command " + what, name="test.Unknown")

    def on_input(source, _condition):
        line = source.readline()
        if not line:
            loop.quit()
            return False
        command = json.loads(line)
        try:
            emit({"event": "reply", "id": command.get("id"), "value": run(command)})
        except dbus.DBusException as e:
            emit({"event": "error", "id": command.get("id"), "name": e.get_dbus_name(),
                  "message": e.get_dbus_message()})
        return True

    loop = GLib.MainLoop()
    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, on_input)
    emit({"event": "ready"})
    loop.run()


if __name__ == "__main__":
    main()
