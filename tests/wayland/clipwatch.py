"""Who holds the clipboard on a Wayland desktop with Xwayland, as seen from outside.

- X11's side: the CLIPBOARD selection's owner, and every change of owner as it happens
  (XFixes), each with the process of the X client that owns the window (X-Resource). Where the
  compositor bridges a Wayland copy to X11 (mutter does), the owner is the compositor's own window.
- Wayland's side: wl-copy run with WAYLAND_DEBUG=1 says what it did and what it was told: the
  keyboard focus it got (with its serial), the selection it set (with that serial), whether its
  selection was cancelled (another copy took the clipboard) and when.

Plain ctypes over libX11, libXfixes and libXRes (Debian's libx11-6, libxfixes3, libxres1).
"""

import ctypes
import ctypes.util
import os
import re
import threading
import time



def _load(name, soname, package):
    try:
        return ctypes.CDLL(ctypes.util.find_library(name) or soname)
    except OSError:
        raise OSError(f"{soname} is missing (Debian package {package}, listed in scripts/lib/packages.tsv; scripts/wayland.sh installs it)") from None


_x11 = _load("X11", "libX11.so.6", "libx11-6")
_xfixes = _load("Xfixes", "libXfixes.so.3", "libxfixes3")
_xres = _load("XRes", "libXRes.so.1", "libxres1")

_x11.XOpenDisplay.restype = ctypes.c_void_p
_x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
_x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
_x11.XInternAtom.restype = ctypes.c_ulong
_x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
_x11.XGetSelectionOwner.restype = ctypes.c_ulong
_x11.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
_x11.XDefaultRootWindow.restype = ctypes.c_ulong
_x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
_x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
_x11.XPending.argtypes = [ctypes.c_void_p]
_x11.XFlush.argtypes = [ctypes.c_void_p]
_x11.XFree.argtypes = [ctypes.c_void_p]
_x11.XConnectionNumber.argtypes = [ctypes.c_void_p]
_xfixes.XFixesQueryExtension.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int)]
_xfixes.XFixesSelectSelectionInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong]


class _ClientIdSpec(ctypes.Structure):
    _fields_ = [("client", ctypes.c_ulong), ("mask", ctypes.c_uint)]


class _ClientIdValue(ctypes.Structure):
    _fields_ = [("spec", _ClientIdSpec), ("length", ctypes.c_long), ("value", ctypes.c_void_p)]


_xres.XResQueryClientIds.argtypes = [ctypes.c_void_p, ctypes.c_long, ctypes.POINTER(_ClientIdSpec),
                                     ctypes.POINTER(ctypes.c_long), ctypes.POINTER(ctypes.POINTER(_ClientIdValue))]
_xres.XResClientIdsDestroy.argtypes = [ctypes.c_long, ctypes.POINTER(_ClientIdValue)]

XRES_CLIENT_ID_PID_MASK = 2
XFIXES_SET_SELECTION_OWNER_NOTIFY_MASK = 1
XFIXES_SELECTION_WINDOW_DESTROY_NOTIFY_MASK = 2
XFIXES_SELECTION_CLIENT_CLOSE_NOTIFY_MASK = 4


class _XFixesSelectionNotifyEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("subtype", ctypes.c_int),
                ("owner", ctypes.c_ulong), ("selection", ctypes.c_ulong), ("timestamp", ctypes.c_ulong),
                ("selection_timestamp", ctypes.c_ulong)]


class _PropertyEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("atom", ctypes.c_ulong),
                ("time", ctypes.c_ulong), ("state", ctypes.c_int)]


_x11.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
_x11.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long,
                                    ctypes.c_int, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                    ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
                                    ctypes.POINTER(ctypes.c_ulong), ctypes.c_void_p]


def comm(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return "?"


class X11Clipboard:
    """The X11 CLIPBOARD selection of the display DISPLAY names: its owner now, and (watch())
    every change of owner from then on, in a thread of its own. env: the environment of that
    display's programs (its XAUTHORITY), by default this process's."""

    def __init__(self, display=None, env=None):
        self.env = os.environ if env is None else env
        name = (display or self.env["DISPLAY"]).encode()
        self.dpy = self.open(name)
        if not self.dpy:
            raise OSError(f"cannot open X display {name.decode()}")
        self.atom = _x11.XInternAtom(self.dpy, b"CLIPBOARD", 0)
        self.name = name
        self.changes = []   # (time.time(), owner window, pid, comm)
        self.lock = threading.Lock()
        self.thread = None
        self.stopping = False

    def owner(self):
        """(window, pid, command) of the selection's owner now; window 0 when none."""
        return self._describe(self.dpy, _x11.XGetSelectionOwner(self.dpy, self.atom))

    @staticmethod
    def _describe(dpy, window):
        if not window:
            return 0, 0, "none"
        pid = X11Clipboard.pid_of(dpy, window)
        return window, pid, comm(pid) if pid else "?"

    @staticmethod
    def pid_of(dpy, window):
        spec = _ClientIdSpec(window, XRES_CLIENT_ID_PID_MASK)
        n = ctypes.c_long(0)
        values = ctypes.POINTER(_ClientIdValue)()
        if _xres.XResQueryClientIds(dpy, 1, ctypes.byref(spec), ctypes.byref(n), ctypes.byref(values)) != 0:
            return 0
        pid = 0
        for i in range(n.value):
            v = values[i]
            if v.spec.mask & XRES_CLIENT_ID_PID_MASK and v.length == 4:
                pid = ctypes.cast(v.value, ctypes.POINTER(ctypes.c_uint32))[0]
        _xres.XResClientIdsDestroy(n, values)
        return pid

    def open(self, name):
        """A connection to the display, with its programs' cookie: Xlib reads it from the file
        XAUTHORITY names as it connects."""
        kept = os.environ.get("XAUTHORITY")
        if self.env.get("XAUTHORITY"):
            os.environ["XAUTHORITY"] = self.env["XAUTHORITY"]
        try:
            return _x11.XOpenDisplay(name)
        finally:
            if kept is None:
                os.environ.pop("XAUTHORITY", None)
            else:
                os.environ["XAUTHORITY"] = kept

    def watch(self, focus=False):
        """Records every change of the selection's owner from now on (self.changes); with focus,
        also every change of the root window's _NET_ACTIVE_WINDOW (self.focus: time, window)."""
        self.wdpy = self.open(self.name)
        if not self.wdpy:
            raise OSError(f"cannot open X display {self.name.decode()}")
        self.focus = []
        self.active_atom = _x11.XInternAtom(self.wdpy, b"_NET_ACTIVE_WINDOW", 0)
        if focus:
            _x11.XSelectInput(self.wdpy, _x11.XDefaultRootWindow(self.wdpy), 1 << 22)  # PropertyChangeMask
        base, err = ctypes.c_int(), ctypes.c_int()
        if not _xfixes.XFixesQueryExtension(self.wdpy, ctypes.byref(base), ctypes.byref(err)):
            raise OSError("the X server has no XFixes")
        self.event_base = base.value
        _xfixes.XFixesSelectSelectionInput(self.wdpy, _x11.XDefaultRootWindow(self.wdpy), self.atom,
                                           XFIXES_SET_SELECTION_OWNER_NOTIFY_MASK |
                                           XFIXES_SELECTION_WINDOW_DESTROY_NOTIFY_MASK |
                                           XFIXES_SELECTION_CLIENT_CLOSE_NOTIFY_MASK)
        _x11.XFlush(self.wdpy)
        self.thread = threading.Thread(target=self._loop, daemon=True)
        self.thread.start()

    def _loop(self):
        import select
        fd = _x11.XConnectionNumber(self.wdpy)
        buf = ctypes.create_string_buffer(256)   # an XEvent is 192 bytes
        while not self.stopping:
            if not _x11.XPending(self.wdpy):
                select.select([fd], [], [], 0.2)
                continue
            _x11.XNextEvent(self.wdpy, buf)
            ev = _XFixesSelectionNotifyEvent.from_buffer_copy(buf.raw[:ctypes.sizeof(_XFixesSelectionNotifyEvent)])
            if ev.type == 28:  # PropertyNotify: window, atom at the owner, selection fields' places
                prop = _PropertyEvent.from_buffer_copy(buf.raw[:ctypes.sizeof(_PropertyEvent)])
                if prop.atom == self.active_atom:
                    with self.lock:
                        self.focus.append((time.time(), self.active_window(self.wdpy)))
                continue
            if ev.type != self.event_base:
                continue
            window, pid, command = self._describe(self.wdpy, ev.owner)
            with self.lock:
                self.changes.append((time.time(), window, pid, command))

    def active_window(self, dpy):
        kind, fmt = ctypes.c_ulong(), ctypes.c_int()
        n, rest = ctypes.c_ulong(), ctypes.c_ulong()
        data = ctypes.POINTER(ctypes.c_ulong)()
        if _x11.XGetWindowProperty(dpy, _x11.XDefaultRootWindow(dpy), self.active_atom, 0, 1, 0, 33,
                                   ctypes.byref(kind), ctypes.byref(fmt), ctypes.byref(n), ctypes.byref(rest),
                                   ctypes.byref(data)) != 0 or not data:
            return 0
        value = data[0] if n.value else 0
        _x11.XFree(data)
        return value

    def focus_since(self, t):
        with self.lock:
            return [c for c in self.focus if c[0] >= t]

    def changes_since(self, t):
        with self.lock:
            return [c for c in self.changes if c[0] >= t]

    def close(self):
        self.stopping = True
        if self.thread:
            self.thread.join(2)
            _x11.XCloseDisplay(self.wdpy)
        _x11.XCloseDisplay(self.dpy)


# libwayland's WAYLAND_DEBUG lines: "[  1234567.890] {queue} -> wl_data_device#12.set_selection(...)"
# (older releases: "[1234567.890]  -> wl_data_device@12.set_selection(...)"); the time is
# CLOCK_REALTIME in milliseconds, cut to 32 bits of microseconds.
_DEBUG_LINE = re.compile(r"^\[\s*(\d+)\.(\d+)\]\s*(?:\{[^}]*\}\s*)?(->)?\s*(\w+)[@#](\d+)\.(\w+)\((.*)\)\s*$")


def wayland_debug_ms(t):
    """time.time() as libwayland's debug clock shows it (milliseconds, 32-bit microseconds)."""
    return ((int(t * 1_000_000)) & 0xFFFFFFFF) / 1000.0


class WlCopyLog:
    """What one wl-copy run under WAYLAND_DEBUG=1 did: the keyboard focus it was given (serial),
    the selection it set (serial, time), whether and when that selection was cancelled. Times
    are libwayland's debug clock (wayland_debug_ms)."""

    def __init__(self, text):
        self.enter_serial = None
        self.enter_at = None
        self.set_serial = None
        self.set_at = None
        self.cancelled_at = None
        self.sends = 0
        for line in text.splitlines():
            m = _DEBUG_LINE.match(line)
            if not m:
                continue
            ms = int(m.group(1)) + int(m.group(2)) / 10 ** len(m.group(2))
            outgoing, iface, request, args = m.group(3), m.group(4), m.group(6), m.group(7)
            if not outgoing and iface == "wl_keyboard" and request == "enter" and self.enter_serial is None:
                self.enter_serial = int(args.split(",")[0])
                self.enter_at = ms
            elif outgoing and iface == "wl_data_device" and request == "set_selection" and self.set_at is None:
                self.set_serial = int(args.rsplit(",", 1)[1])
                self.set_at = ms
            elif not outgoing and iface == "wl_data_source" and request == "cancelled":
                self.cancelled_at = ms
            elif not outgoing and iface == "wl_data_source" and request == "send":
                self.sends += 1

    def __repr__(self):
        return (f"enter serial {self.enter_serial}, set_selection serial {self.set_serial} at {self.set_at}, "
                f"cancelled at {self.cancelled_at}, {self.sends} reads")
