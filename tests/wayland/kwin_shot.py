#!/usr/bin/python3
"""kwin_shot.py OUT.png: a screenshot of KWin's whole output, as the compositor shows it.

KWin's ScreenShot2 D-Bus interface writes the picture into a pipe it is handed, which needs
file-descriptor passing: GLib's D-Bus (python3-gi, Debian's own Python, hence the fixed
interpreter). KWin lets a program take it without asking when KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1
(tests/wayland/session.py starts it so). The raw picture becomes a PNG through ImageMagick.
"""

import os
import subprocess
import sys
import threading

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402


def main():
    out = sys.argv[1]
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    r, w = os.pipe()
    data = []
    reader = threading.Thread(target=lambda: data.append(os.fdopen(r, "rb").read()))
    reader.start()
    fds = Gio.UnixFDList.new()
    fds.append(w)
    os.close(w)
    reply, _ = bus.call_with_unix_fd_list_sync(
        "org.kde.KWin", "/org/kde/KWin/ScreenShot2", "org.kde.KWin.ScreenShot2", "CaptureScreen",
        GLib.Variant("(sa{sv}h)", ("Virtual-0", {"native-resolution": GLib.Variant("b", True)}, 0)),
        GLib.VariantType("(a{sv})"), Gio.DBusCallFlags.NONE, 10000, fds, None)
    # Ours of the pipe's write end go, so that the reader sees its end when KWin closes its own.
    for fd in fds.steal_fds():
        os.close(fd)
    reader.join(10)
    info = reply.unpack()[0]
    width, height, stride = info["width"], info["height"], info["stride"]
    raw = data[0]
    # QImage's 32-bit formats (ARGB32, RGB32, premultiplied) lie in memory as B, G, R, A here.
    rows = b"".join(raw[y * stride:y * stride + width * 4] for y in range(height))
    subprocess.run(["convert", "-size", f"{width}x{height}", "-depth", "8", "bgra:-", "-alpha", "off", out],
                   input=rows, check=True)


if __name__ == "__main__":
    main()
