#!/usr/bin/env python3
"""A headless Wayland desktop session of its own: GNOME Shell (mutter), KWin or Sway (wlroots), with
Xwayland.

    session.py gnome|kwin|sway -- COMMAND...

runs COMMAND inside a fresh session (its own runtime folder, Wayland socket, D-Bus session bus
and, for GNOME, system bus; Xwayland started by the compositor) with WAYLAND_DISPLAY, DISPLAY,
XAUTHORITY and DBUS_SESSION_BUS_ADDRESS set, and ends the session with everything in it when
COMMAND ends. Its exit status is COMMAND's. The tier's driver uses the Session class directly.
"""

import glob
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
from driver import missing_tools  # noqa: E402

WIDTH, HEIGHT = 1280, 1024

# The Linux tools a session needs (their packages: scripts/lib/packages.tsv).
SESSION_TOOLS = {
    "gnome": ("gnome-shell", "Xwayland", "dbus-daemon", "gdbus"),
    "kwin": ("kwin_wayland", "Xwayland", "dbus-daemon", "gdbus", "Xvfb", "import"),
    "sway": ("sway", "swaymsg", "Xwayland", "dbus-daemon", "setpriv", "xhost"),
}

# Sway refuses to run as root; under root it runs as this user (its sockets stay reachable for
# root, and for the programs of the session, which run as the caller).
SWAY_USER = ("nobody", "nogroup")


class SessionError(Exception):
    pass


def name_of(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return "?"


SYSTEM_BUS_CONF = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path={path}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_type="method_return"/>
    <allow send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="signal"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
  </policy>
</busconfig>
"""


class Session:
    """One headless desktop. start() returns the environment for programs of the session."""

    def __init__(self, desktop, log_dir=None):
        if desktop not in SESSION_TOOLS:
            raise SessionError(f"unknown desktop {desktop} (gnome, kwin or sway)")
        self.desktop = desktop
        self.dir = tempfile.mkdtemp(prefix=f"voltaro-{desktop}-")
        os.chmod(self.dir, 0o700)
        self.log_dir = log_dir or self.dir
        self.procs = []
        self.env = None
        # The X display that shows the compositor's output, where it draws into an X window (KWin).
        self.output_display = None

    def missing_tools(self):
        return missing_tools(*SESSION_TOOLS[self.desktop])

    def _spawn(self, cmd, env, log):
        # A process group of its own, so that stop() ends each with its children (Xwayland,
        # the compositor's helpers).
        p = subprocess.Popen(cmd, env=env, stdin=subprocess.DEVNULL, stdout=open(log, "ab"),
                             stderr=subprocess.STDOUT, start_new_session=True)
        self.procs.append(p)
        return p

    def _bus(self, env, kind, conf=None):
        cmd = ["dbus-daemon", "--nofork", "--print-address=1"]
        cmd += [f"--config-file={conf}"] if conf else ["--session"]
        p = subprocess.Popen(cmd, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, start_new_session=True)
        self.procs.append(p)
        address = p.stdout.readline().decode().strip()
        if not address:
            raise SessionError(f"the {kind} bus did not start")
        return address

    def start(self, timeout=60):
        missing = self.missing_tools()
        if missing:
            raise SessionError("missing tools: " + ", ".join(missing) + "; scripts/wayland.sh installs them")
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS",
                            "DBUS_SYSTEM_BUS_ADDRESS", "XDG_SESSION_TYPE", "XDG_CURRENT_DESKTOP")}
        runtime = os.path.join(self.dir, "runtime")
        os.makedirs(runtime, mode=0o700)
        if self.desktop == "sway" and os.getuid() == 0:
            os.chmod(self.dir, 0o755)
            shutil.chown(runtime, *SWAY_USER)
        # VOLTARO_SESSION marks every process of the session, those that daemonise themselves
        # (D-Bus activated helpers) too, so that stop() finds them all.
        env.update(XDG_RUNTIME_DIR=runtime, XDG_SESSION_TYPE="wayland", GSETTINGS_BACKEND="memory",
                   HOME=os.environ.get("HOME", self.dir), NO_AT_BRIDGE="1", QT_ACCESSIBILITY="0",
                   VOLTARO_SESSION=self.dir)
        socket = f"voltaro-{self.desktop}-{os.getpid()}"
        env["DBUS_SESSION_BUS_ADDRESS"] = self._bus(env, "session")
        log = os.path.join(self.log_dir, f"{self.desktop}-session.log")
        deadline = time.time() + timeout
        if self.desktop == "gnome":
            conf = os.path.join(self.dir, "system-bus.conf")
            with open(conf, "w") as f:
                f.write(SYSTEM_BUS_CONF.format(path=os.path.join(self.dir, "system_bus_socket")))
            env["DBUS_SYSTEM_BUS_ADDRESS"] = self._bus(env, "system", conf)
            env["XDG_CURRENT_DESKTOP"] = "GNOME"
            self.compositor = self._spawn(
                ["gnome-shell", "--headless", "--wayland", "--wayland-display", socket,
                 "--virtual-monitor", f"{WIDTH}x{HEIGHT}", "--sm-disable"], env, log)
            # Mutter says which X display its Xwayland serves; the Xauthority file it made is in
            # the runtime folder.
            display = None
            while display is None:
                self._alive(deadline, log)
                m = re.search(r"Using public X11 display (:\d+)", open(log, errors="replace").read())
                display = m.group(1) if m else None
                time.sleep(0.1)
            auth = None
            while auth is None:
                self._alive(deadline, log)
                found = glob.glob(os.path.join(runtime, ".mutter-Xwaylandauth.*"))
                auth = found[0] if found else None
                time.sleep(0.1)
            env.update(DISPLAY=display, XAUTHORITY=auth)
        elif self.desktop == "sway":
            self.start_sway(env, runtime, log, deadline)
        else:
            # The installed kwin_wayland carries a file capability (CAP_SYS_NICE) that a
            # container or an unprivileged user may not be granted; a plain copy runs.
            kwin = os.path.join(self.dir, "kwin_wayland")
            shutil.copy(shutil.which("kwin_wayland"), kwin)
            env["XDG_CURRENT_DESKTOP"] = "KDE"
            env["KWIN_SCREENSHOT_NO_PERMISSION_CHECKS"] = "1"
            # KWin gives the programs it starts its Xwayland's DISPLAY and XAUTHORITY.
            envfile = os.path.join(self.dir, "kwin-env")
            tell = os.path.join(self.dir, "tell-env")
            with open(tell, "w") as f:
                f.write(f"#!/bin/sh\nenv >'{envfile}.tmp' && mv '{envfile}.tmp' '{envfile}'\n")
            os.chmod(tell, 0o755)
            # KWin draws its output into a window on an Xvfb of the session's own (its X11
            # windowed backend): a screenshot of that screen is what KWin composited, the pixels
            # a user sees. (Its virtual backend has no screenshot interface in KWin 6 without a
            # GPU, where it composites with QPainter.)
            self.output_display = self._xvfb(env, deadline)
            self.compositor = self._spawn(
                [kwin, "--x11-display", self.output_display, "--xwayland", "--width", str(WIDTH),
                 "--height", str(HEIGHT), "--socket", socket, "--no-lockscreen", "--no-global-shortcuts", tell],
                dict(env, DISPLAY=self.output_display), log)
            while not os.path.exists(envfile):
                self._alive(deadline, log)
                time.sleep(0.1)
            child = dict(line.split("=", 1) for line in open(envfile).read().splitlines() if "=" in line)
            env.update(DISPLAY=child["DISPLAY"], XAUTHORITY=child.get("XAUTHORITY", ""))
        env.setdefault("WAYLAND_DISPLAY", socket)
        # Ready when Xwayland answers.
        while subprocess.run(["xdpyinfo"], env=env, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL).returncode != 0:
            self._alive(deadline, log)
            time.sleep(0.2)
        self.env = env
        return env

    def _xvfb(self, env, deadline):
        """Starts an Xvfb of WIDTH x HEIGHT on a free display (it picks the number itself and says
        it once it serves it); returns the display."""
        r, w = os.pipe()
        p = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", f"{WIDTH}x{HEIGHT}x24", "-nolisten", "tcp"],
                             env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                             pass_fds=(w,), start_new_session=True)
        os.close(w)
        self.procs.append(p)
        with os.fdopen(r) as f:
            number = f.readline().strip()
        if not number.isdigit() or p.poll() is not None or time.time() > deadline:
            raise SessionError("the Xvfb for KWin's output did not start")
        return f":{number}"

    def screenshot(self, path):
        """A screenshot of the compositor's whole output, where it draws into an X window."""
        p = subprocess.run(["import", "-window", "root", path], env=dict(self.env, DISPLAY=self.output_display),
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=20)
        if p.returncode != 0:
            raise SessionError(f"no screenshot of {self.output_display}: {p.stderr.decode(errors='replace').strip()}")

    def start_sway(self, env, runtime, log, deadline):
        """Headless Sway (wlroots' headless backend, one output) with Xwayland started at once;
        a program it starts says which X display its Xwayland serves."""
        envfile = os.path.join(self.dir, "sway-env")
        tell = os.path.join(self.dir, "tell-env")
        with open(tell, "w") as f:
            f.write(f"#!/bin/sh\nenv >'{envfile}.tmp' && mv '{envfile}.tmp' '{envfile}'\n")
        config = os.path.join(self.dir, "sway-config")
        with open(config, "w") as f:
            f.write(f"xwayland force\noutput HEADLESS-1 resolution {WIDTH}x{HEIGHT}\n"
                    f"exec {tell}\n")
        for path in (tell, config):
            os.chmod(path, 0o755)
        open(envfile + ".tmp", "w").close()
        if os.getuid() == 0:
            shutil.chown(self.dir, *SWAY_USER)
            shutil.chown(envfile + ".tmp", *SWAY_USER)
        cmd = ["sway", "-c", config]
        if os.getuid() == 0:
            cmd = ["setpriv", f"--reuid={SWAY_USER[0]}", f"--regid={SWAY_USER[1]}", "--clear-groups"] + cmd
        env.update(XDG_CURRENT_DESKTOP="sway", WLR_BACKENDS="headless", WLR_LIBINPUT_NO_DEVICES="1")
        env.pop("WAYLAND_DISPLAY", None)
        self.compositor = self._spawn(cmd, env, log)
        while not os.path.exists(envfile):
            self._alive(deadline, log)
            time.sleep(0.1)
        child = dict(line.split("=", 1) for line in open(envfile).read().splitlines() if "=" in line)
        env.update(DISPLAY=child["DISPLAY"], WAYLAND_DISPLAY=child["WAYLAND_DISPLAY"], SWAYSOCK=child["SWAYSOCK"])
        if os.getuid() == 0:
            # Its Xwayland lets in only its own user's programs; the session's run as root.
            subprocess.run(["setpriv", f"--reuid={SWAY_USER[0]}", f"--regid={SWAY_USER[1]}", "--clear-groups",
                            "xhost", "+si:localuser:root"], env=dict(env, DISPLAY=child["DISPLAY"]),
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=20)

    def _alive(self, deadline, log):
        if self.compositor.poll() is not None:
            raise SessionError(f"the {self.desktop} compositor ended (exit {self.compositor.returncode}); "
                               f"its log: {log}\n" + open(log, errors="replace").read()[-2000:])
        if time.time() > deadline:
            raise SessionError(f"the {self.desktop} session did not come up; its log: {log}")

    def stop(self):
        for p in reversed(self.procs):
            if p.poll() is None:
                try:
                    os.killpg(p.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
        for p in reversed(self.procs):
            try:
                p.wait(10)
            except subprocess.TimeoutExpired:
                os.killpg(p.pid, signal.SIGKILL)
                p.wait()
        self.procs = []
        # What was still running in the session once its own processes had ended, each named:
        # ended too, and returned, so that the caller says so.
        ended = sorted({f"{pid} {name_of(pid)}" for pid in self.leftovers()})
        for attempt in range(50):
            left = self.leftovers()
            if not left:
                break
            for pid in left:
                try:
                    os.kill(pid, signal.SIGKILL if attempt > 20 else signal.SIGTERM)
                except ProcessLookupError:
                    pass
            time.sleep(0.1)
        shutil.rmtree(self.dir, ignore_errors=True)
        return ended

    def leftovers(self):
        """Processes still running that belong to this session (marked by VOLTARO_SESSION)."""
        mark = f"VOLTARO_SESSION={self.dir}".encode()
        found = []
        for pid in os.listdir("/proc"):
            if not pid.isdigit() or int(pid) == os.getpid():
                continue
            try:
                with open(f"/proc/{pid}/environ", "rb") as f:
                    if mark in f.read().split(b"\0"):
                        with open(f"/proc/{pid}/stat") as st:
                            if st.read().rsplit(")", 1)[1].split()[0] != "Z":
                                found.append(int(pid))
            except OSError:
                pass
        return found


def main():
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    args = sys.argv[1:]
    if len(args) < 3 or "--" not in args:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    desktop, cmd = args[0], args[args.index("--") + 1:]
    s = Session(desktop)
    try:
        env = s.start()
        print(f"[session] {desktop}: WAYLAND_DISPLAY={env['WAYLAND_DISPLAY']} DISPLAY={env['DISPLAY']}",
              file=sys.stderr)
        return subprocess.call(cmd, env=env)
    except SessionError as e:
        print(f"[session] {e}", file=sys.stderr)
        return 1
    finally:
        s.stop()


if __name__ == "__main__":
    sys.exit(main())
