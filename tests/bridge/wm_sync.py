#!/usr/bin/python3
"""wm_sync.py: a window manager's clipboard sync for the bridge's test, as KWin 6 does it under
Xwayland: it names itself the window manager (_NET_SUPPORTING_WM_CHECK), and whenever a program
sets itself as the X11 CLIPBOARD's owner (XFIXES tells it of each, the same owner again too), it
asks that owner for its text and makes it the Wayland clipboard
(through data-control, serving it as long as that copy is the clipboard's). A conversion the owner
refuses is left alone. Prints "ready" once it is the window manager.

Commands on standard input, each answered on standard output:
  hold      takes the X11 clipboard itself, refusing every request (as KWin does while an X11
            window has the focus, then serving the Wayland clipboard): "held"
  release   leaves the X11 clipboard without owner (KWin, once the focus is back on a Wayland
            window): "released"
It ends at the end of its input, taking its name as window manager away.
"""

import importlib.util
import os
import select
import struct
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
spec = importlib.util.spec_from_file_location(
    "clipboard_bridge", os.path.join(HERE, "..", "..", "desktop", "clipboard-bridge.py"))
bridge = importlib.util.module_from_spec(spec)
spec.loader.exec_module(bridge)

POLL_S = 0.02
READ_S = 1.0
WINDOW = 33  # the type of a property naming a window


def log(message):
    print(f"[wm_sync] {message}", file=sys.stderr, flush=True)


class Sync:
    def __init__(self):
        self.x = x = bridge.X11()
        self.wl = bridge.Wayland()
        if not self.wl.connect():
            raise SystemExit("the compositor offers no data-control")
        self.wl.on_send = self.send
        x.create_window()
        self.clipboard = x.atom("CLIPBOARD")
        self.targets = x.atom("TARGETS")
        self.utf8 = x.atom("UTF8_STRING")
        self.prop = x.atom("WL_SELECTION")
        self.check = x.atom("_NET_SUPPORTING_WM_CHECK")
        self.held_at = None
        self.text = None
        self.claims = []  # new owners of the X11 clipboard, as XFIXES tells them
        # Told of every SetSelectionOwner on the clipboard, a new owner or the same one again,
        # as KWin is (XFIXES: QueryExtension, QueryVersion, SelectSelectionInput).
        name = b"XFIXES"
        p = x.reply(struct.pack("<BxHH2x", 98, 2 + (len(name) + 3) // 4, len(name)) + bridge.pad(name))
        if not p or not p[8]:
            raise SystemExit("the X server has no XFIXES")
        major, self.xfixes_event = p[9], p[10]
        x.reply(struct.pack("<BBHII", major, 0, 3, 5, 0))
        x.send(struct.pack("<BBHIII", major, 2, 4, x.window, self.clipboard, 1))
        name = struct.pack("<I", x.window)
        for window in (x.window, x.root):
            x.change_property(window, self.check, WINDOW, 32, name)
        x.timestamp()

    def send(self, mime, fd):
        try:
            os.write(fd, self.text or b"")
        except OSError:
            pass
        os.close(fd)

    def convert(self, target):
        """The owner's answer for target, or None when it refused or did not answer."""
        self.x.convert(self.clipboard, target, self.prop)
        deadline = time.monotonic() + READ_S
        while time.monotonic() < deadline:
            for i, e in enumerate(self.x.events):
                if e[0] & 0x7F == bridge.SELECTION_NOTIFY and struct.unpack_from("<I", e, 8)[0] == self.x.window:
                    del self.x.events[i]
                    prop = struct.unpack_from("<I", e, 20)[0]
                    return self.x.get_property(self.prop)[1] if prop else None
            self.pump(deadline - time.monotonic())
        return None

    def pump(self, timeout):
        """Reads what came from either server, waiting up to timeout; refuses requests made to it."""
        ready = select.select([self.x.sock, self.wl.sock], [], [], max(0.0, timeout))[0]
        if self.x.sock in ready:
            self.x.events.append(self.x.packet())
        for e in [e for e in self.x.events if e[0] & 0x7F == bridge.SELECTION_REQUEST]:
            self.x.events.remove(e)
            when, _, requestor, selection, target, _ = struct.unpack_from("<IIIIII", e, 4)
            self.x.notify(when, requestor, selection, target, 0)
        for e in [e for e in self.x.events if e[0] & 0x7F == self.xfixes_event]:
            self.x.events.remove(e)
            self.claims.append(struct.unpack_from("<I", e, 8)[0])
        if self.wl.sock in ready:
            self.wl.read()
            self.wl.selection_events.clear()
        self.x.events = [e for e in self.x.events if e[0] & 0x7F == bridge.SELECTION_NOTIFY]

    def take_over(self):
        """Makes the newest owner's text the Wayland clipboard, as KWin 6 does with each."""
        if not self.claims:
            return
        owner = self.claims.pop(0)
        if owner in (0, self.x.window):
            return
        if self.convert(self.targets) is None:
            log(f"0x{owner:x} refused its targets: left alone")
            return
        text = self.convert(self.utf8)
        if text is None:
            log(f"0x{owner:x} refused its text: left alone")
            return
        self.text = text
        self.wl.set_selection([bridge.TEXT_TYPES[0]])
        log(f"took a text of {len(text)} bytes from 0x{owner:x} over to the Wayland clipboard")

    def command(self, line):
        if line == "hold":
            self.held_at = self.x.timestamp()
            self.x.set_owner(self.clipboard, self.x.window, self.held_at)
            print("held", flush=True)
        elif line == "release":
            self.x.set_owner(self.clipboard, 0, self.held_at or 0)
            print("released", flush=True)

    def leave(self):
        self.x.send(struct.pack("<BxHII", 19, 3, self.x.root, self.check))  # DeleteProperty
        self.x.reply(struct.pack("<BxH", 43, 1))  # GetInputFocus: the request has been carried out


def main():
    sync = Sync()
    print("ready", flush=True)
    stdin = sys.stdin.fileno()
    buf = b""
    try:
        while True:
            sync.take_over()
            if select.select([stdin], [], [], 0)[0]:
                chunk = os.read(stdin, 4096)
                if not chunk:
                    break
                buf += chunk
                while b"\n" in buf:
                    line, buf = buf.split(b"\n", 1)
                    sync.command(line.decode().strip())
            sync.pump(POLL_S)
    finally:
        sync.leave()
    return 0


if __name__ == "__main__":
    sys.exit(main())
