#!/usr/bin/env python3
"""The clipboard bridge (desktop/clipboard-bridge.py) between a real Wayland compositor and the X
display of $DISPLAY: headless Sway (wlroots, data-control, no Xwayland of its own) for the
Wayland side, the tiers' Xvfb for the X11 side.

    bridge_test.py [CASE...]

Each case copies as a program does (wl-copy, or wl_offer.py for copies wl-copy cannot make: other
MIME types, a password manager's hint, a program that never answers) and waits, up to WITHIN_S,
for the X11 clipboard to hold what it must: the text, byte for byte, or nothing of the bridge's.
Then the bridge's lifetime: it ends on SIGTERM and when its parent is killed, leaving nothing.
Exit status 0 when every case passed, 1 otherwise, 77 (skipped) when a tool is missing and CI
is not set.
"""

import fcntl
import importlib.util
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
BRIDGE = os.path.join(HERE, "..", "..", "desktop", "clipboard-bridge.py")
OFFER = os.path.join(HERE, "wl_offer.py")
WM_SYNC = os.path.join(HERE, "wm_sync.py")
WITHIN_S = 2.0
TOOLS = ("sway", "wl-copy", "wl-paste", "xclip", "setpriv")
SKIP = 77

sys.path.insert(0, os.path.join(HERE, "..", "lib"))
from driver import missing_tools  # noqa: E402


def bridge_module():
    spec = importlib.util.spec_from_file_location("clipboard_bridge", BRIDGE)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


# How long the bridge waits for a Wayland program to hand its text over before it gives up.
GIVE_UP_S = bridge_module().WAYLAND_READ_S


class Failure(Exception):
    pass


def short(data):
    """A text as a message shows it: long ones cut."""
    return repr(data) if data is None or len(data) <= 40 else f"{data[:20]!r}... ({len(data)} bytes)"


def check(cond, message):
    if not cond:
        raise Failure(message)


def holds(checks, seconds=0.5):
    """Runs checks (which raise Failure) over and over for seconds: what must stay has nothing to be
    waited for, and a change that comes and goes within them is seen too."""
    deadline = time.time() + seconds
    while True:
        checks()
        if time.time() >= deadline:
            return
        time.sleep(0.05)


class Compositor:
    """Headless Sway on a runtime folder of its own. Sway refuses to run as root, so under root
    it runs as nobody (its socket stays reachable for root)."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="voltaro-bridge-")
        os.chmod(self.dir, 0o755)
        runtime = os.path.join(self.dir, "runtime")
        os.mkdir(runtime, 0o700)
        config = os.path.join(self.dir, "config")
        with open(config, "w") as f:
            f.write("xwayland disable\n")
        os.chmod(config, 0o644)
        cmd = ["sway", "-c", config]
        if os.getuid() == 0:
            shutil.chown(runtime, "nobody", "nogroup")
            cmd = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"] + cmd
        env = {k: v for k, v in os.environ.items() if k not in ("WAYLAND_DISPLAY", "SWAYSOCK")}
        env.update(XDG_RUNTIME_DIR=runtime, WLR_BACKENDS="headless", WLR_LIBINPUT_NO_DEVICES="1",
                   HOME=self.dir, WAYLAND_DISPLAY="")
        self.log = open(os.path.join(self.dir, "sway.log"), "w")
        self.proc = subprocess.Popen(cmd, env=env, stdin=subprocess.DEVNULL, stdout=self.log,
                                     stderr=subprocess.STDOUT, start_new_session=True)
        deadline = time.time() + 15
        while True:
            sockets = [n for n in os.listdir(runtime) if n.startswith("wayland-") and not n.endswith(".lock")]
            if sockets:
                break
            check(self.proc.poll() is None and time.time() < deadline,
                  "headless sway did not start: " + open(self.log.name).read()[-1500:])
            time.sleep(0.05)
        self.env = dict(os.environ, XDG_RUNTIME_DIR=runtime, WAYLAND_DISPLAY=sockets[0])
        self.env.pop("SWAYSOCK", None)

    def stop(self):
        if self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGTERM)
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            os.killpg(self.proc.pid, signal.SIGKILL)
            self.proc.wait()
        shutil.rmtree(self.dir, ignore_errors=True)


class Test:
    def __init__(self, comp):
        self.env = comp.env
        self.started = []  # every process started, ended at the end
        self.bridge = None

    def spawn(self, cmd, **kw):
        p = subprocess.Popen(cmd, env=self.env, **kw)
        self.started.append(p)
        return p

    def start_bridge(self, via_parent=False, pass_fds=()):
        """Starts the bridge and waits for its "ready"; with via_parent, as the child of a shell
        that only waits for it (so that the shell can be killed)."""
        cmd = [sys.executable, BRIDGE]
        if via_parent:
            cmd = ["bash", "-c", 'echo $$; "$@" & wait', "bash"] + cmd
        p = self.spawn(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, text=True, pass_fds=pass_fds)
        pid = int(p.stdout.readline()) if via_parent else p.pid
        ready, _, _ = select.select([p.stdout], [], [], 5)
        line = p.stdout.readline().strip() if ready else "nothing within 5 s"
        check(line == "ready", f"the bridge did not say ready (said {line!r}, exit {p.poll()})")
        if via_parent:
            pid = int(subprocess.run(["pgrep", "-P", str(pid)], stdout=subprocess.PIPE, text=True).stdout.split()[0])
        self.bridge, self.bridge_pid = p, pid
        return p

    # -- the two clipboards

    def x11(self):
        """The X11 clipboard's text (UTF8_STRING) or None when nobody serves one."""
        p = subprocess.run(["xclip", "-o", "-selection", "clipboard", "-t", "UTF8_STRING"], env=self.env,
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=5)
        return p.stdout if p.returncode == 0 else None

    def wayland(self):
        p = subprocess.run(["wl-paste", "-n", "-t", "text/plain;charset=utf-8"], env=self.env,
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=5)
        return p.stdout if p.returncode == 0 else None

    def wait_x11(self, want, what, within=WITHIN_S):
        deadline = time.time() + within
        while (got := self.x11()) != want:
            check(time.time() < deadline, f"{what}: the X11 clipboard holds {short(got)}, expected {short(want)}")
            time.sleep(0.05)

    def stays_x11(self, want, what, seconds=0.5, within=WITHIN_S):
        """The X11 clipboard holds want within `within` seconds and for a while after: nothing
        comes late."""
        self.wait_x11(want, what, within)

        def same():
            got = self.x11()
            check(got == want, f"{what}: the X11 clipboard changed to {short(got)}, expected {short(want)} to stay")
        holds(same, seconds)

    def wl_copy(self, data):
        subprocess.run(["wl-copy"], env=self.env, input=data, stdout=subprocess.DEVNULL, check=True, timeout=5)

    def offer(self, types, how=None):
        """Copies with wl_offer.py (types: MIME type -> bytes; how: "stuck" or "slow"); returns
        its process."""
        args = [f"{t}={d.hex()}" for t, d in types.items()] + ([f"--{how}"] if how else [])
        p = self.spawn([sys.executable, OFFER] + args, stdout=subprocess.PIPE, text=True)
        check(p.stdout.readline().strip() == "ready", f"wl_offer.py could not copy {types}")
        return p

    def x11_copy(self, data):
        """Copies in an X11 program (xclip, which serves until another copy takes over)."""
        p = self.spawn(["xclip", "-selection", "clipboard", "-i", "-quiet"], stdin=subprocess.PIPE,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        p.stdin.write(data)
        p.stdin.close()
        return p

    def known(self, data=b"prima"):
        """A text of the bridge's on the X11 side, to see it withdrawn."""
        self.wl_copy(data)
        self.wait_x11(data, "a plain Wayland copy")

    def children(self, pid):
        try:
            with open(f"/proc/{pid}/task/{pid}/children") as f:
                return f.read().split()
        except OSError:
            return []

    def stop(self):
        for p in reversed(self.started):
            if p.poll() is None:
                p.terminate()
            try:
                p.wait(5)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()


TEXT = "text/plain;charset=utf-8"


def case_ready(t):
    """The bridge is ready at once with an empty clipboard; what the clipboard holds at the start
    is on the X11 side by the time it is ready, even when the program that holds it is slow to
    hand it over; the bridge keeps no descriptor it inherited (a run's lock)."""
    subprocess.run(["wl-copy", "--clear"], env=t.env, check=True)
    t.start_bridge()
    t.bridge.terminate()
    t.bridge.wait(5)
    t.offer({TEXT: b"iniziale"}, how="slow")
    lock = os.path.join(tempfile.gettempdir(), f"voltaro-bridge-test-{os.getpid()}.lock")
    fd = os.open(lock, os.O_WRONLY | os.O_CREAT, 0o600)
    try:
        fcntl.flock(fd, fcntl.LOCK_EX)
        t.start_bridge(pass_fds=(fd,))
        got = t.x11()
        check(got == b"iniziale", f"at \"ready\" the X11 clipboard holds {got!r}, expected b'iniziale'")
        held = [f for f in os.listdir(f"/proc/{t.bridge_pid}/fd")
                if os.path.realpath(f"/proc/{t.bridge_pid}/fd/{f}") == os.path.realpath(lock)]
        check(not held, f"the bridge keeps the lock it inherited (descriptor {held})")
    finally:
        os.close(fd)
        os.unlink(lock)


def case_texts(t):
    """Texts offered byte for byte; what may not be offered withdraws the bridge's earlier copy."""
    rows = [
        ("accents", lambda: t.wl_copy("città perché".encode()), "città perché".encode()),
        ("a trailing newline", lambda: t.wl_copy(b"casa\n"), b"casa\n"),
        ("spaces and lines", lambda: t.wl_copy(b" due\r\nrighe "), b" due\r\nrighe "),
        ("1024 bytes", lambda: t.wl_copy(b"a" * 1024), b"a" * 1024),
        ("1025 bytes", lambda: t.wl_copy(b"a" * 1025), None),
        ("an empty text", lambda: t.offer({TEXT: b"", "text/plain": b""}), None),
        ("a cleared clipboard", lambda: subprocess.run(["wl-copy", "--clear"], env=t.env, check=True), None),
        ("a copy marked sensitive", lambda: t.offer({TEXT: b"segreto", "text/plain": b"segreto",
                                                     "x-kde-passwordManagerHint": b"secret"}), None),
        ("markup only", lambda: t.offer({"text/html": b"<b>grassetto</b>"}), None),
        ("an image", lambda: t.offer({"image/png": b"\x89PNG\r\n\x1a\n"}), None),
        ("not UTF-8", lambda: t.offer({TEXT: b"\xffcasa", "text/plain": b"\xffcasa"}), None),
        ("text/plain only", lambda: t.offer({"text/plain": b"solo"}), b"solo"),
    ]
    for name, copy, want in rows:
        t.known()
        copy()
        t.stays_x11(want, name)
        print(f"ok   {name}")


def case_x11_holds(t):
    """A Wayland copy of the text an X11 program holds leaves that program the owner."""
    t.known()
    owner = t.x11_copy(b"gatto")
    t.wait_x11(b"gatto", "an X11 copy")
    t.wl_copy(b"gatto")
    t.stays_x11(b"gatto", "the same text copied in a Wayland program")
    check(owner.poll() is None, "the X11 program that held the text lost the clipboard to the bridge")


def case_x11_gone(t):
    """An X11 program's copy that ends with its program leaves the X11 clipboard empty: the
    bridge does not bring the older Wayland text back."""
    t.known(b"vecchio")
    owner = t.x11_copy(b"nuovo")
    t.wait_x11(b"nuovo", "an X11 copy")
    owner.terminate()
    owner.wait(5)
    t.stays_x11(None, "once the X11 program that copied ended", seconds=1.0)


def case_stuck(t):
    """A Wayland program that never hands its text over: the next copy still arrives, and so does
    one after the bridge has given up waiting."""
    t.known()
    t.offer({TEXT: b"fermo"}, how="stuck")
    # The earlier text is withdrawn once the bridge gives the program up.
    t.stays_x11(None, "a program that never answers", within=GIVE_UP_S + WITHIN_S)
    t.wl_copy(b"dopo")
    t.wait_x11(b"dopo", "the copy after a program that never answered")
    t.offer({TEXT: b"fermo"}, how="stuck")
    t.wait_x11(None, "a second program that never answers", within=GIVE_UP_S + WITHIN_S)
    t.wl_copy(b"ancora")
    t.wait_x11(b"ancora", "a copy after the bridge gave up on a program")


def case_burst(t):
    """A burst of Wayland copies, then a copy in an X11 program, then one in a Wayland program:
    each side ends with the user's last copy, nothing goes back and forth, and the bridge never
    starts a process."""
    words = [f"parola{i}".encode() for i in range(20)]
    for w in words:
        subprocess.Popen(["wl-copy", w], env=t.env, stdout=subprocess.DEVNULL).wait()
        time.sleep(0.01)
    t.stays_x11(words[-1], "a burst of 20 copies")
    owner = t.x11_copy(b"sedia")
    t.stays_x11(b"sedia", "an X11 copy after the burst")
    check(owner.poll() is None, "the X11 program lost its copy after the burst")
    check(t.wayland() == words[-1], f"the Wayland clipboard changed to {t.wayland()!r} after an X11 copy")
    t.wl_copy(b"tavolo")
    t.stays_x11(b"tavolo", "a Wayland copy after the X11 one")
    check(t.wayland() == b"tavolo", "the Wayland clipboard does not hold the last Wayland copy")
    check(not t.children(t.bridge_pid), f"the bridge started processes: {t.children(t.bridge_pid)}")


def case_window_manager(t):
    """A window manager that makes every new owner of the X11 clipboard the Wayland clipboard's
    (KWin 6 under Xwayland; wm_sync.py stands in for it): the bridge's copy is never handed to it,
    so the program the user copied in keeps the Wayland clipboard, bursts included, and a rich
    copy keeps its markup; an X11 copy is still taken over, and stays its program's; and once the
    window manager has held the X11 clipboard and left it empty, the bridge offers the text
    again."""
    wm = t.spawn([sys.executable, WM_SYNC], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    check(wm.stdout.readline().strip() == "ready", "wm_sync.py did not start")

    def say(command, answer):
        wm.stdin.write(command + "\n")
        wm.stdin.flush()
        check(wm.stdout.readline().strip() == answer, f"wm_sync.py did not answer {command!r}")

    def kept(program, data, what):
        def still():
            check(program.poll() is None, f"{what}: the program that copied {short(data)} lost the Wayland clipboard "
                                          "(the window manager took the bridge's copy over)")
            check(t.wayland() == data, f"{what}: the Wayland clipboard holds {short(t.wayland())}, not {short(data)}")
        holds(still)

    try:
        for data in (b"casa", "città".encode()):
            program = t.spawn(["wl-copy", "--foreground", data], stdout=subprocess.DEVNULL)
            t.wait_x11(data, "a Wayland copy beside the window manager")
            kept(program, data, "a Wayland copy beside the window manager")
        rich = t.offer({"text/html": b"<b>ricco</b>", TEXT: b"ricco"})
        t.wait_x11(b"ricco", "a rich Wayland copy")
        kept(rich, b"ricco", "a rich Wayland copy")
        types = subprocess.run(["wl-paste", "-l"], env=t.env, stdout=subprocess.PIPE, text=True, timeout=5).stdout
        check("text/html" in types.split(), f"the rich copy offers only {types.split()} now")
        say("hold", "held")
        t.wait_x11(None, "while the window manager holds the X11 clipboard")
        say("release", "released")
        t.stays_x11(b"ricco", "after the window manager left the X11 clipboard empty")
        check(rich.poll() is None, "the rich copy's program lost the clipboard when the bridge offered it again")
        owner = t.x11_copy(b"gatto")
        t.wait_x11(b"gatto", "an X11 copy beside the window manager")
        deadline = time.time() + WITHIN_S
        while t.wayland() != b"gatto":
            check(time.time() < deadline, "the window manager did not take the X11 copy over: the stand-in is broken")
            time.sleep(0.05)
        t.stays_x11(b"gatto", "an X11 copy the window manager took over")
        check(owner.poll() is None, "the X11 program lost its copy to the bridge")
        programs = []
        for i in range(5):
            programs.append(t.spawn(["wl-copy", "--foreground", f"raffica{i}"], stdout=subprocess.DEVNULL))
            time.sleep(0.03)
        t.stays_x11(b"raffica4", "a burst of Wayland copies beside the window manager")
        kept(programs[-1], b"raffica4", "a burst of Wayland copies beside the window manager")
    finally:
        wm.stdin.close()
        wm.wait(5)


def case_end(t):
    """SIGTERM ends the bridge and withdraws its copy; so does killing the process that started it."""
    t.known(b"fine")
    t.bridge.send_signal(signal.SIGTERM)
    try:
        rc = t.bridge.wait(3)
    except subprocess.TimeoutExpired:
        raise Failure("the bridge did not end within 3 s of SIGTERM")
    check(rc == 0, f"the bridge ended on SIGTERM with status {rc}")
    t.stays_x11(None, "after the bridge ended")
    t.start_bridge(via_parent=True)
    t.known(b"orfano")
    os.kill(t.bridge.pid, signal.SIGKILL)
    deadline = time.time() + 3
    while os.path.exists(f"/proc/{t.bridge_pid}") and open(f"/proc/{t.bridge_pid}/stat").read().split()[2] != "Z":
        check(time.time() < deadline, "the bridge still runs 3 s after its parent was killed")
        time.sleep(0.05)
    t.stays_x11(None, "after the bridge's parent was killed")


CASES = [("ready", case_ready), ("texts", case_texts), ("x11-holds", case_x11_holds), ("x11-gone", case_x11_gone),
         ("stuck", case_stuck),
         ("burst", case_burst), ("window-manager", case_window_manager), ("end", case_end)]


def main():
    missing = missing_tools(*TOOLS)
    if not os.environ.get("DISPLAY"):
        missing.append("an X display (DISPLAY; scripts/test.sh starts Xvfb)")
    if missing:
        print(("FAIL" if os.environ.get("CI") else "SKIP") + ": missing " + ", ".join(missing))
        return 1 if os.environ.get("CI") else SKIP
    wanted = sys.argv[1:] or [name for name, _ in CASES]
    comp = Compositor()
    t = Test(comp)
    failed = 0
    try:
        for name, case in CASES:
            if name not in wanted:
                continue
            if name != "ready" and (t.bridge is None or t.bridge.poll() is not None):
                t.start_bridge()
            try:
                case(t)
                print(f"ok   {name}")
            except (Failure, subprocess.TimeoutExpired) as e:
                print(f"FAIL {name}: {e}")
                failed += 1
    finally:
        t.stop()
        comp.stop()
    print(f"{len(wanted) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
