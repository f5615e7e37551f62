#!/usr/bin/python3
"""clipboard-bridge.py - offers each plain text copied in a Wayland program to X11 programs.

Some compositors (KWin, the wlroots ones such as Sway) hand the Wayland clipboard to Xwayland only
while an X11 window has the focus, so a word copied in a Wayland program never reaches Voltaro,
which runs under Wine on Xwayland. This watches the Wayland clipboard through the data-control
protocol (wlr or ext, which such compositors offer to clipboard tools) and puts each new plain
text on the X11 CLIPBOARD selection, serving it from its own X11 window.

What it offers and what it leaves alone:
- only text offered as text/plain (UTF-8) that is valid UTF-8, not empty, and at most LIMIT bytes;
  never markup, images or files;
- never a copy marked sensitive: one that offers x-kde-passwordManagerHint (password managers);
- when the Wayland clipboard then holds something it does not offer (cleared, sensitive, not
  plain text, too long), it withdraws its own X11 copy, so no earlier text stays behind;
- it takes nothing from an X11 program that holds the same text already (no back and forth), and
  never writes the Wayland clipboard;
- it never hands its copy to the window manager, which in a Wayland session is the compositor
  itself: KWin 6 takes whatever an X11 window puts on the clipboard over to the Wayland side,
  and would replace the user's own copy there (a rich copy's markup and images, its program as
  the owner) with the bridge's plain text. The Wayland side has the original already;
- when the window manager has served the Wayland clipboard to X11 itself for a while (KWin and
  Sway do while an X11 window has the focus) and then leaves the X11 clipboard empty, it offers
  its text again, so that X11 programs still find the user's last copy.

It is one process with no children; its X11 copy ends with it, however it ends (under wlroots,
which clears the Wayland clipboard when an X11 copy goes without a new owner, it hands its copy
to the compositor's own window as it ends, so that the user's Wayland copy stays). It ends when its
parent ends (SIGTERM through the kernel's parent-death signal), on SIGTERM, SIGINT or SIGHUP, and
when the compositor or the X server goes. Once it has dealt with what the clipboard holds at its
start it prints "ready" on standard output and closes it. Exit status 3: the compositor offers no
data-control (GNOME Shell passes the clipboard on by itself).

Python's standard library only: the Wayland and X11 wire protocols are spoken directly.
"""

import array
import ctypes
import os
import select
import signal
import socket
import struct
import sys
import time

# Voltaro reads at most 255 bytes of code page 1252, at most 765 bytes of UTF-8; beyond that the
# text is no word to look up, and a longer one (a document, a key) is not offered to every X11
# program. 1 KiB also fits in one X11 property, so no incremental transfer is needed.
LIMIT = 1024
# A Wayland program that has not handed over its text within this is given up.
WAYLAND_READ_S = 2.0
# An X11 owner that has not answered within this is taken to hold another text.
X11_READ_S = 1.0
PASSWORD_HINT = "x-kde-passwordManagerHint"
TEXT_TYPES = ("text/plain;charset=utf-8", "text/plain")


def log(message):
    print(f"[voltaro] clipboard bridge: {message}", file=sys.stderr, flush=True)


def debug(message):
    if os.environ.get("VOLTARO_BRIDGE_DEBUG"):
        log(message)


class Gone(Exception):
    """The compositor or the X server went away, or refused us."""


# ---- Wayland


def wl_string(text):
    data = text.encode() + b"\0"
    return struct.pack("=I", len(data)) + data + b"\0" * (-len(data) % 4)


class Wayland:
    """A Wayland client with just what the bridge needs: the registry, a seat, a data-control
    device and its offers."""

    MANAGERS = ("ext_data_control_manager_v1", "zwlr_data_control_manager_v1")

    def __init__(self):
        name = os.environ.get("WAYLAND_DISPLAY") or "wayland-0"
        path = name if name.startswith("/") else os.path.join(os.environ.get("XDG_RUNTIME_DIR", ""), name)
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM | socket.SOCK_CLOEXEC)
        try:
            self.sock.connect(path)
        except OSError as e:
            raise Gone(f"cannot reach the Wayland display {path}: {e.strerror}")
        self.next_id = 2
        self.kinds = {1: "display"}
        self.buf = b""
        self.globals = {}
        self.synced = set()
        self.offers = {}  # offer id -> its MIME types
        self.selection_events = []  # offer id or 0, in order
        self.fds = []  # descriptors that came with the messages read
        self.on_send = None  # for a source of our own (the tests'): called with (MIME type, fd)
        self.cancelled = False

    def new(self, kind):
        oid = self.next_id
        self.next_id += 1
        self.kinds[oid] = kind
        return oid

    def send(self, obj, opcode, payload=b"", fd=None):
        msg = struct.pack("=II", obj, ((8 + len(payload)) << 16) | opcode) + payload
        if fd is None:
            self.sock.sendall(msg)
        else:
            sent = self.sock.sendmsg([msg], [(socket.SOL_SOCKET, socket.SCM_RIGHTS, array.array("i", [fd]))])
            if sent < len(msg):
                self.sock.sendall(msg[sent:])

    def roundtrip(self):
        cb = self.new("callback")
        self.send(1, 0, struct.pack("=I", cb))  # wl_display.sync
        while cb not in self.synced:
            self.read()
        self.synced.discard(cb)

    def connect(self):
        """Binds a seat and a data-control manager and makes a device; the compositor then sends
        what the clipboard holds now."""
        registry = self.new("registry")
        self.send(1, 1, struct.pack("=I", registry))  # wl_display.get_registry
        self.roundtrip()
        seats = sorted(n for n, (iface, _) in self.globals.items() if iface == "wl_seat")
        managers = [(n, iface) for n, (iface, _) in sorted(self.globals.items()) if iface in self.MANAGERS]
        if not seats:
            raise Gone("the compositor has no seat")
        if not managers:
            return False
        managers.sort(key=lambda m: self.MANAGERS.index(m[1]))
        seat = self.bind(registry, seats[0], "wl_seat", 1, "seat")
        name, iface = managers[0]
        self.manager = self.bind(registry, name, iface, 1, "manager")
        self.device = self.new("device")
        self.send(self.manager, 1, struct.pack("=II", self.device, seat))  # get_data_device
        self.roundtrip()
        return True

    def set_selection(self, types):
        """Makes a source of ours offering the MIME types the clipboard's (only the tests copy)."""
        source = self.new("source")
        self.send(self.manager, 0, struct.pack("=I", source))  # create_data_source
        for mime in types:
            self.send(source, 0, wl_string(mime))  # source.offer
        self.send(self.device, 0, struct.pack("=I", source))  # device.set_selection
        self.roundtrip()

    def bind(self, registry, name, iface, version, kind):
        oid = self.new(kind)
        self.send(registry, 0, struct.pack("=I", name) + wl_string(iface) + struct.pack("=II", version, oid))
        return oid

    def receive(self, offer, mime):
        """Asks the offer's program for its data as mime; returns the read end of the pipe."""
        r, w = os.pipe2(os.O_CLOEXEC | os.O_NONBLOCK)
        try:
            self.send(offer, 0, wl_string(mime), fd=w)  # offer.receive
        finally:
            os.close(w)
        return r

    def destroy_offer(self, offer):
        if self.offers.pop(offer, None) is not None:
            self.send(offer, 1)  # offer.destroy

    def read(self):
        try:
            data, ancdata, _, _ = self.sock.recvmsg(65536, socket.CMSG_SPACE(16 * 4))
        except ConnectionError as e:
            raise Gone(f"the compositor closed the connection: {e}")
        for level, kind, fds in ancdata:
            if level == socket.SOL_SOCKET and kind == socket.SCM_RIGHTS:
                self.fds.extend(array.array("i", fds[:len(fds) - len(fds) % 4]))
        if not data:
            raise Gone("the compositor closed the connection")
        self.buf += data
        while len(self.buf) >= 8:
            obj, word = struct.unpack_from("=II", self.buf)
            size, opcode = word >> 16, word & 0xFFFF
            if size < 8 or len(self.buf) < size:
                break
            body, self.buf = self.buf[8:size], self.buf[size:]
            self.dispatch(obj, opcode, body)
        if self.on_send is None:
            while self.fds:
                os.close(self.fds.pop())

    def dispatch(self, obj, opcode, body):
        kind = self.kinds.get(obj)
        if kind == "display" and opcode == 0:
            oid, code, n = struct.unpack_from("=III", body)
            raise Gone(f"Wayland error {code} on object {oid}: {body[12:12 + n - 1].decode(errors='replace')}")
        elif kind == "display" and opcode == 1:
            self.kinds.pop(struct.unpack_from("=I", body)[0], None)
        elif kind == "registry" and opcode == 0:
            name, n = struct.unpack_from("=II", body)
            iface = body[8:8 + n - 1].decode()
            self.globals[name] = (iface, struct.unpack_from("=I", body, 8 + n + (-n % 4))[0])
        elif kind == "registry" and opcode == 1:
            self.globals.pop(struct.unpack_from("=I", body)[0], None)
        elif kind == "callback" and opcode == 0:
            self.synced.add(obj)
        elif kind == "device" and opcode == 0:  # data_offer: a new offer, its types follow
            oid = struct.unpack_from("=I", body)[0]
            self.kinds[oid] = "offer"
            self.offers[oid] = []
        elif kind == "device" and opcode == 1:  # selection: the clipboard's offer, or 0 when empty
            self.selection_events.append(struct.unpack_from("=I", body)[0])
        elif kind == "device" and opcode == 2:  # finished
            raise Gone("the compositor withdrew the data-control device")
        elif kind == "offer" and opcode == 0 and obj in self.offers:
            n = struct.unpack_from("=I", body)[0]
            self.offers[obj].append(body[4:4 + n - 1].decode(errors="replace"))
        elif kind == "source" and opcode == 0 and self.on_send:  # send: write the data into fd
            n = struct.unpack_from("=I", body)[0]
            self.on_send(body[4:4 + n - 1].decode(), self.fds.pop(0))
        elif kind == "source" and opcode == 1:  # cancelled: another copy replaced ours
            self.cancelled = True


# ---- X11

X_REQ = {"CreateWindow": 1, "ChangeProperty": 18, "GetProperty": 20, "SetSelectionOwner": 22,
         "GetSelectionOwner": 23, "ConvertSelection": 24, "SendEvent": 25, "InternAtom": 16,
         "QueryExtension": 98}
# XFIXES: QueryVersion (needed before any other of its requests), SelectSelectionInput; the masks
# of the selection events: SetSelectionOwner, SelectionWindowDestroy, SelectionClientClose.
XFIXES_QUERY_VERSION, XFIXES_SELECT_SELECTION_INPUT, XFIXES_SELECTION_EVENTS = 0, 2, 7
PROPERTY_NOTIFY, SELECTION_CLEAR, SELECTION_REQUEST, SELECTION_NOTIFY = 28, 29, 30, 31
ATOM, INTEGER, STRING, WINDOW = 4, 19, 31, 33
CURRENT_TIME = 0


def pad(data):
    return data + b"\0" * (-len(data) % 4)


class X11:
    """An X11 client with one InputOnly window of its own, enough to own and read a selection."""

    def __init__(self):
        display = os.environ.get("DISPLAY", "")
        host, _, rest = display.rpartition(":")
        number = rest.split(".")[0]
        if not number.isdigit():
            raise Gone(f"cannot use the X display {display!r}")
        if host in ("", "unix"):
            self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM | socket.SOCK_CLOEXEC)
            for path in (f"/tmp/.X11-unix/X{number}", f"\0/tmp/.X11-unix/X{number}"):
                try:
                    self.sock.connect(path)
                    break
                except OSError:
                    continue
            else:
                raise Gone(f"cannot reach the X display {display}")
        else:
            try:
                self.sock = socket.create_connection((host, 6000 + int(number)))
            except OSError as e:
                raise Gone(f"cannot reach the X display {display}: {e.strerror}")
        self.seq = 0
        self.events = []
        self.setup(self.cookie(host, number))
        self.atoms = {}

    @staticmethod
    def cookie(host, number):
        """The MIT-MAGIC-COOKIE-1 of this display in the Xauthority file, or None."""
        path = os.environ.get("XAUTHORITY") or os.path.join(os.path.expanduser("~"), ".Xauthority")
        try:
            data = open(path, "rb").read()
        except OSError:
            return None
        hostname = socket.gethostname().encode()
        pos, found = 0, None
        while pos + 2 <= len(data):
            family = struct.unpack_from(">H", data, pos)[0]
            pos += 2
            fields = []
            for _ in range(4):
                n = struct.unpack_from(">H", data, pos)[0]
                fields.append(data[pos + 2:pos + 2 + n])
                pos += 2 + n
            address, num, name, value = fields
            local = family == 0xFFFF or (family == 256 and address == hostname)
            if (local or host not in ("", "unix")) and num in (b"", number.encode()) and name == b"MIT-MAGIC-COOKIE-1":
                found = value
                break
        return found

    def setup(self, cookie):
        name = b"MIT-MAGIC-COOKIE-1" if cookie else b""
        cookie = cookie or b""
        self.sock.sendall(struct.pack("<BxHHHH2x", 0x6C, 11, 0, len(name), len(cookie)) + pad(name) + pad(cookie))
        head = self.recv(8)
        rest = self.recv(struct.unpack_from("<H", head, 6)[0] * 4)
        if head[0] != 1:
            raise Gone("the X server refused the connection: " + rest[:head[1]].decode(errors="replace"))
        base, mask = struct.unpack_from("<II", rest, 4)
        # A resource's id without these bits names the client that made it (the same mask for
        # every client of a server).
        self.id_mask = mask
        vendor_len, _, _, formats = struct.unpack_from("<HHBB", rest, 16)
        self.root = struct.unpack_from("<I", rest, 32 + vendor_len + (-vendor_len % 4) + 8 * formats)[0]
        self.window = base | (1 & mask)

    def recv(self, n):
        data = b""
        while len(data) < n:
            try:
                chunk = self.sock.recv(n - len(data))
            except ConnectionError:
                chunk = b""
            if not chunk:
                raise Gone("the X server closed the connection")
            data += chunk
        return data

    def send(self, data):
        self.seq = (self.seq + 1) & 0xFFFF
        self.sock.sendall(data)
        return self.seq

    def packet(self):
        """The next event, reply or error from the server."""
        data = self.recv(32)
        if data[0] == 1:
            data += self.recv(struct.unpack_from("<I", data, 4)[0] * 4)
        return data

    def reply(self, data):
        """Sends a request that has a reply and waits for it, keeping the events that come first;
        None when the server answered with an error."""
        seq = self.send(data)
        while True:
            p = self.packet()
            if p[0] in (0, 1) and struct.unpack_from("<H", p, 2)[0] == seq:
                return p if p[0] == 1 else None
            if p[0] != 0:  # errors of requests without a reply: a requestor already gone
                self.events.append(p)

    def next_event(self):
        """An event kept or read now (call only when the socket is readable or events are kept)."""
        while not self.events:
            p = self.packet()
            if p[0] > 1:
                self.events.append(p)
        return self.events.pop(0)

    def atom(self, name):
        if name not in self.atoms:
            data = name.encode()
            p = self.reply(struct.pack("<BBHH2x", X_REQ["InternAtom"], 0, 2 + (len(data) + 3) // 4, len(data)) + pad(data))
            self.atoms[name] = struct.unpack_from("<I", p, 8)[0]
        return self.atoms[name]

    def create_window(self):
        # InputOnly, 1x1, with PropertyChange events (for timestamps and replies to our reads).
        self.send(struct.pack("<BBHIIhhHHHHIII", X_REQ["CreateWindow"], 0, 9, self.window, self.root,
                              -1, -1, 1, 1, 0, 2, 0, 0x800, 0x400000))

    def change_property(self, window, prop, kind, fmt, data, mode=0):
        units = len(data) // (fmt // 8)
        self.send(struct.pack("<BBHIIIB3xI", X_REQ["ChangeProperty"], mode, 6 + (len(data) + 3) // 4,
                              window, prop, kind, fmt, units) + pad(data))

    def get_property(self, prop, delete=True, window=None):
        """(type, value) of a property of our window (or of another)."""
        p = self.reply(struct.pack("<BBHIIIII", X_REQ["GetProperty"], int(delete), 6, window or self.window, prop,
                                   0, 0, (LIMIT + 4) // 4 + 1))
        if p is None:
            return 0, b""
        fmt, kind, _, length = p[1], *struct.unpack_from("<III", p, 8)
        return kind, p[32:32 + length * max(fmt, 8) // 8]

    def timestamp(self):
        """The server's time now, from a PropertyNotify (ICCCM: never CurrentTime to own)."""
        prop = self.atom("VOLTARO_TIMESTAMP")
        self.change_property(self.window, prop, INTEGER, 32, b"", mode=2)
        self.reply(struct.pack("<BxH", 43, 1))  # GetInputFocus: the event has come before its reply
        for i, e in enumerate(self.events):
            if e[0] & 0x7F == PROPERTY_NOTIFY and struct.unpack_from("<II", e, 4) == (self.window, prop):
                del self.events[i]
                return struct.unpack_from("<I", e, 12)[0]
        raise Gone("the X server sent no time")

    def client(self, xid):
        """Which client made the resource xid (a number of that client's own)."""
        return xid & ~self.id_mask & 0xFFFFFFFF

    def extension(self, name):
        """(major opcode, first event) of an extension of the server, or None."""
        data = name.encode()
        p = self.reply(struct.pack("<BxHH2x", X_REQ["QueryExtension"], 2 + (len(data) + 3) // 4, len(data)) + pad(data))
        return (p[9], p[10]) if p and p[8] else None

    def set_owner(self, selection, owner, when):
        self.send(struct.pack("<BxHIII", X_REQ["SetSelectionOwner"], 4, owner, selection, when))

    def owner(self, selection):
        p = self.reply(struct.pack("<BxHI", X_REQ["GetSelectionOwner"], 2, selection))
        return struct.unpack_from("<I", p, 8)[0] if p else 0

    def convert(self, selection, target, prop):
        self.send(struct.pack("<BxHIIIII", X_REQ["ConvertSelection"], 6, self.window, selection, target, prop,
                              CURRENT_TIME))

    def notify(self, when, requestor, selection, target, prop):
        event = struct.pack("<BxHIIIII8x", SELECTION_NOTIFY, 0, when, requestor, selection, target, prop)
        self.send(struct.pack("<BBHII", X_REQ["SendEvent"], 0, 11, requestor, 0) + event)


# ---- the bridge


class Bridge:
    def __init__(self, wl, x):
        self.wl, self.x = wl, x
        self.current = 0  # the clipboard's offer
        self.reading = None  # (pipe, data so far, deadline) of the text being read from Wayland
        self.checking = None  # (text, deadline) while the X11 clipboard's text is asked for
        self.owned = None  # the text our window serves on the X11 CLIPBOARD, and since when
        self.owned_at = 0
        x.create_window()
        self.clipboard = x.atom("CLIPBOARD")
        self.utf8 = x.atom("UTF8_STRING")
        self.targets = x.atom("TARGETS")
        self.plain = x.atom("text/plain;charset=utf-8")
        self.text_atom = x.atom("TEXT")
        self.stamp = x.atom("TIMESTAMP")
        self.prop = x.atom("VOLTARO_CLIPBOARD")
        self.wm_check = x.atom("_NET_SUPPORTING_WM_CHECK")
        self.wm_client = None  # the window manager's client and the window that names it
        self.wm_window = None
        self.wm_requestor = None  # the window the window manager asked for the clipboard from
        self.text = None  # the Wayland clipboard's text, while it is one to offer
        self.x11_owner = None  # the X11 clipboard's owner, as XFIXES last told it
        self.x.timestamp()  # the window exists before anything is asked of it
        # Told when the X11 clipboard changes owner, to offer the text again when the window
        # manager leaves it empty.
        self.xfixes_event = None
        xfixes = x.extension("XFIXES")
        if xfixes:
            major, first_event = xfixes
            x.reply(struct.pack("<BBHII", major, XFIXES_QUERY_VERSION, 3, 5, 0))
            x.send(struct.pack("<BBHIII", major, XFIXES_SELECT_SELECTION_INPUT, 4, x.window, self.clipboard,
                               XFIXES_SELECTION_EVENTS))
            self.xfixes_event = first_event

    # -- Wayland side

    def on_selection(self, offer):
        self.stop_reading()
        self.checking = None
        for old in [o for o in self.wl.offers if o != offer]:
            self.wl.destroy_offer(old)
        self.current = offer
        self.text = None
        if not offer:
            return self.withdraw("the Wayland clipboard was cleared")
        types = self.wl.offers.get(offer, [])
        if PASSWORD_HINT in types:
            return self.withdraw("a copy marked sensitive (password manager): not offered")
        mime = next((t for t in TEXT_TYPES if t in types), None)
        if mime is None:
            return self.withdraw("a copy without plain text: not offered")
        self.reading = (self.wl.receive(offer, mime), b"", time.monotonic() + WAYLAND_READ_S)

    def stop_reading(self):
        if self.reading:
            os.close(self.reading[0])
            self.reading = None

    def on_readable(self):
        fd, data, deadline = self.reading
        try:
            chunk = os.read(fd, LIMIT + 1)
        except BlockingIOError:
            return
        if chunk and len(data) + len(chunk) <= LIMIT:
            self.reading = (fd, data + chunk, deadline)
            return
        self.stop_reading()
        if chunk:
            return self.withdraw(f"a text longer than {LIMIT} bytes: not offered")
        self.got_text(data)

    def got_text(self, data):
        if not data:
            return self.withdraw("an empty text: not offered")
        try:
            data.decode("utf-8")
        except UnicodeDecodeError:
            return self.withdraw("a text that is not UTF-8: not offered")
        self.text = data
        if self.owned == data:
            return
        if self.owned is None:
            # Does an X11 program hold this text already (copied there, or passed on by the
            # compositor)? Then it keeps it.
            self.x.convert(self.clipboard, self.utf8, self.prop)
            self.checking = (data, time.monotonic() + X11_READ_S)
        else:
            self.take(data)

    # -- X11 side

    def on_x_event(self, e):
        code = e[0] & 0x7F
        if code == SELECTION_REQUEST:
            self.serve(*struct.unpack_from("<IIIIII", e, 4))
        elif code == SELECTION_CLEAR:
            if struct.unpack_from("<I", e, 12)[0] == self.clipboard and self.owned is not None:
                debug("another X11 program took the clipboard")
                self.owned = None
        elif self.xfixes_event is not None and code == self.xfixes_event:
            owner, selection = struct.unpack_from("<II", e, 8)
            if selection != self.clipboard:
                return
            left, self.x11_owner = self.x11_owner, owner
            if owner == 0 and left and self.x.client(left) == self.window_manager() and self.owned is None \
                    and self.text is not None and not self.busy():
                # The window manager, which served the Wayland clipboard to X11 while an X11
                # window had the focus, has let the X11 clipboard go while the Wayland one still
                # holds this text: offered again. (Not after an X11 program's copy, which ends
                # with its program: that would bring back an older text.)
                debug("the window manager left the X11 clipboard empty: offering the text again")
                self.take(self.text)
        elif code == SELECTION_NOTIFY and self.checking:
            requestor, selection, target, prop = struct.unpack_from("<IIII", e, 8)
            if requestor == self.x.window and selection == self.clipboard:
                text, _ = self.checking
                self.checking = None
                held = self.x.get_property(self.prop)[1] if prop else None
                if held == text:
                    # Its X11 program keeps it; and when that program ends, the copy it made
                    # ends too, so it is not offered again then.
                    debug("the X11 clipboard holds this text already")
                    self.text = None
                else:
                    self.take(text)

    def take(self, text):
        when = self.x.timestamp()
        self.x.set_owner(self.clipboard, self.x.window, when)
        if self.x.owner(self.clipboard) == self.x.window:
            self.owned, self.owned_at = text, when
            debug(f"offering a text of {len(text)} bytes on the X11 clipboard")
        else:
            log("could not take the X11 clipboard")

    def withdraw(self, why):
        debug(why)
        self.text = None
        if self.owned is not None:
            # With the time we took it: if another program has taken it since, this does nothing.
            self.x.set_owner(self.clipboard, 0, self.owned_at)
            self.owned = None

    def window_manager(self):
        """The window manager's client (in a Wayland session: the compositor's own), or None. Its
        window names itself too (EWMH); one left by a window manager that has gone does not,
        and the number of its client may be another program's by now."""
        def named(window):
            kind, value = self.x.get_property(self.wm_check, delete=False, window=window)
            return struct.unpack_from("<I", value)[0] if kind == WINDOW and len(value) >= 4 else None
        found = named(self.x.root)
        if found is not None and named(found) != found:
            found = None
        if found != self.wm_window:
            self.wm_window = found
            self.wm_client = None if found is None else self.x.client(found)
        return self.wm_client

    def serve(self, when, owner, requestor, selection, target, prop):
        text = self.owned
        ok = (owner == self.x.window and selection == self.clipboard and text is not None
              and (when == CURRENT_TIME or when >= self.owned_at))
        if ok and self.x.client(requestor) == self.window_manager():
            # The compositor would take it over to the Wayland clipboard, in place of the copy
            # it came from there (KWin 6 does, for every new owner of the X11 clipboard).
            debug("not handed to the window manager")
            self.wm_requestor = requestor
            ok = False
        prop = prop or target
        if ok and target == self.targets:
            atoms = [self.targets, self.stamp, self.utf8, self.plain, self.text_atom]
            if self.latin1(text) is not None:
                atoms.append(STRING)
            self.x.change_property(requestor, prop, ATOM, 32, struct.pack(f"<{len(atoms)}I", *atoms))
        elif ok and target == self.stamp:
            self.x.change_property(requestor, prop, INTEGER, 32, struct.pack("<I", self.owned_at))
        elif ok and target in (self.utf8, self.plain):
            self.x.change_property(requestor, prop, target, 8, text)
        elif ok and target in (STRING, self.text_atom) and self.latin1(text) is not None:
            self.x.change_property(requestor, prop, STRING, 8, self.latin1(text))
        elif ok and target == self.text_atom:
            self.x.change_property(requestor, prop, self.utf8, 8, text)
        else:
            prop = 0
        self.x.notify(when, requestor, selection, target, prop)

    @staticmethod
    def latin1(text):
        try:
            return text.decode("utf-8").encode("latin-1")
        except UnicodeError:
            return None

    # -- the loop

    def busy(self):
        return self.reading is not None or self.checking is not None

    def drain(self):
        """Deals with the clipboard's changes read so far."""
        while self.wl.selection_events:
            self.on_selection(self.wl.selection_events.pop(0))

    def step(self, wake):
        """Handles what has come, waiting for it first when nothing has (or until wake, a signal's
        pipe, is readable)."""
        self.drain()
        wait = [wake, self.wl.sock, self.x.sock] + ([self.reading[0]] if self.reading else [])
        timeout = None
        deadlines = [d for d in (self.reading and self.reading[2], self.checking and self.checking[1]) if d]
        if deadlines:
            left = max(0.0, min(deadlines) - time.monotonic())
            timeout = left
        ready = [] if self.x.events else select.select(wait, [], [], timeout)[0]
        while self.x.events or self.x.sock in ready:
            self.on_x_event(self.x.next_event())
            ready = [r for r in ready if r is not self.x.sock]
        if self.wl.sock in ready:
            self.wl.read()
        self.drain()
        if self.reading and self.reading[0] in ready:
            self.on_readable()
        now = time.monotonic()
        if self.reading and now >= self.reading[2]:
            self.stop_reading()
            self.withdraw("the Wayland program did not hand over its text")
        if self.checking and now >= self.checking[1]:
            text, _ = self.checking
            self.checking = None
            self.take(text)

    def leave(self):
        # wlroots (Sway) clears the Wayland clipboard when an X11 program's copy goes without a
        # new owner, as the copy of a program that has ended; ours goes when we end, and the
        # user's Wayland copy would go with it. Handed first to the window wlroots reads the
        # clipboard with, it goes as wlroots' own copy, and the Wayland clipboard stays.
        if self.owned is not None and self.wm_requestor is not None and self.window_manager_name() == "wlroots wm":
            self.x.set_owner(self.clipboard, self.wm_requestor, self.x.timestamp())
            self.x.reply(struct.pack("<BxH", 43, 1))  # GetInputFocus: done before we go
            self.owned = None
            debug("ending: the X11 clipboard left to the window manager")
            return
        self.withdraw("ending")

    def window_manager_name(self):
        if self.window_manager() is None:
            return None
        return self.x.get_property(self.x.atom("_NET_WM_NAME"), delete=False, window=self.wm_window)[1].decode(
            errors="replace")


def die_with_parent():
    """SIGTERM when the process that started us ends, even killed (prctl PR_SET_PDEATHSIG)."""
    parent = os.getppid()
    try:
        ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGTERM, 0, 0, 0)
    except (OSError, AttributeError):
        pass
    if os.getppid() != parent:
        sys.exit(0)


def main():
    die_with_parent()
    # Nothing inherited stays open: not the lock of the run that started us, not another
    # program's pipe, which would not see its end while we live.
    os.closerange(3, os.sysconf("SC_OPEN_MAX"))
    ending = []
    wake, woken = os.pipe2(os.O_CLOEXEC | os.O_NONBLOCK)
    signal.set_wakeup_fd(woken)
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(sig, lambda *_: ending.append(1))
    try:
        wl = Wayland()
        if not wl.connect():
            log("the compositor offers no data-control protocol: nothing to bridge")
            return 3
        x = X11()
        bridge = Bridge(wl, x)
        bridge.drain()
        while bridge.busy() and not ending:
            bridge.step(wake)
            bridge.drain()
        print("ready", flush=True)
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, 1)
        os.close(devnull)
        while not ending:
            bridge.step(wake)
        bridge.leave()
        return 0
    except Gone as e:
        log(str(e))
        return 1
    except OSError as e:
        log(f"ended: {e}")
        return 1


if __name__ == "__main__":
    sys.exit(main())
