#!/usr/bin/python3
"""gnome_seat.py: gives a headless GNOME Shell's seat a keyboard and a pointer, and keeps them
until it is ended.

A headless mutter has no input devices, and Wayland clipboard clients (wl-copy) refuse to work
on a seat without a keyboard. A Mutter RemoteDesktop session adds virtual ones; it lasts as long
as the D-Bus connection that made it, hence this process. Prints "ready" once they are there.
GLib's D-Bus (python3-gi), so Debian's own Python.
"""

import signal
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402


def main():
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    path = bus.call_sync("org.gnome.Mutter.RemoteDesktop", "/org/gnome/Mutter/RemoteDesktop",
                         "org.gnome.Mutter.RemoteDesktop", "CreateSession", None,
                         GLib.VariantType("(o)"), Gio.DBusCallFlags.NONE, 10000, None).unpack()[0]
    bus.call_sync("org.gnome.Mutter.RemoteDesktop", path, "org.gnome.Mutter.RemoteDesktop.Session",
                  "Start", None, None, Gio.DBusCallFlags.NONE, 10000, None)
    # Mutter makes the virtual devices at their first event: a Shift pressed and released, and a
    # pointer moved by nothing.
    for pressed in (True, False):
        bus.call_sync("org.gnome.Mutter.RemoteDesktop", path, "org.gnome.Mutter.RemoteDesktop.Session",
                      "NotifyKeyboardKeysym", GLib.Variant("(ub)", (0xFFE1, pressed)), None,
                      Gio.DBusCallFlags.NONE, 10000, None)
    bus.call_sync("org.gnome.Mutter.RemoteDesktop", path, "org.gnome.Mutter.RemoteDesktop.Session",
                  "NotifyPointerMotionRelative", GLib.Variant("(dd)", (0.0, 0.0)), None,
                  Gio.DBusCallFlags.NONE, 10000, None)
    print("ready", flush=True)
    loop = GLib.MainLoop()
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
    loop.run()


if __name__ == "__main__":
    sys.exit(main())
