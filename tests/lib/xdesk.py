"""What a user's desktop shows of Wine's windows, read from the X server and the window manager
with the X11 tools, shared by the desktop tier (a window manager on Xvfb) and the Wayland tier
(Xwayland under a compositor): which windows there are, their window manager's state, their
stacking and places, who has the keyboard; the editor that stands for the user's program; the
main dialog as the window manager shows it; the words the tiers copy.

Every query runs in the environment given (DISPLAY and the rest), by default this process's.
"""

import os
import random
import re
import select
import subprocess
import time

from driver import MAIN_CAPTION, Failure, check, colour_share, parse_description

# How soon after the copy the notice must be seen on top, as a user would count it.
VISIBLE_WITHIN_S = 1.5
# The editor's background: a colour no Wine window uses, so that a screenshot tells who is in front.
EDITOR_BG = (0x1F, 0x6F, 0x3F)
EDITOR_TEXT = "La casa sul mare ha una porta rossa e un giardino pieno di sole."


def make_words(n, seed):
    """n distinct six-letter words, none a prefix of another (each has its own line in a
    dictionary of them), in an order of their own for each seed."""
    rng = random.Random(seed)
    found = set()
    while len(found) < n:
        found.add("".join(rng.choice("bcdfglmnprstvz") + rng.choice("aeiou") for _ in range(3)))
    return sorted(found, key=lambda w: rng.random())


class XDesk:
    """The X display of a desktop: its windows as the X server and the window manager see them."""

    def __init__(self, env=None):
        self.env = env

    def run(self, *cmd, check_rc=True, timeout=20):
        """Runs an X11 tool; returns its stdout."""
        p = subprocess.run(cmd, env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, text=True, timeout=timeout)
        if check_rc and p.returncode != 0:
            raise Failure(f"{' '.join(cmd)}: {p.stderr.strip() or p.returncode}")
        return p.stdout

    # ---- windows

    def client_ids(self, name):
        """X windows whose WM_NAME is exactly name."""
        out = self.run("xdotool", "search", "--name", "^" + re.escape(name) + "$", check_rc=False)
        return [int(w) for w in out.split()]

    def wm_state(self, wid):
        """The window manager's state of window wid ("Normal", "Iconic"), or None: a window it
        does not manage has none."""
        m = re.search(r"window state: (\w+)", self.run("xprop", "-id", str(wid), "WM_STATE", check_rc=False))
        return m.group(1) if m else None

    def managed(self, name):
        """The window named name that the window manager manages (of Wine's X windows of that name,
        the one with a WM_STATE), else any of that name, or None."""
        ids = self.client_ids(name)
        return next((w for w in ids if self.wm_state(w)), ids[0] if ids else None)

    def state_of(self, name):
        wid = self.managed(name)
        return self.wm_state(wid) if wid is not None else None

    def window_name(self, wid):
        m = re.search(r'= "(.*)"', self.run("xprop", "-id", str(wid), "WM_NAME", check_rc=False))
        return m.group(1) if m else f"0x{wid:x}"

    def rect(self, wid):
        """(x, y, w, h) of window wid on the screen."""
        out = self.run("xwininfo", "-id", str(wid))
        get = lambda k: int(re.search(k + r":\s+(-?\d+)", out).group(1))  # noqa: E731
        return get("Absolute upper-left X"), get("Absolute upper-left Y"), get("Width"), get("Height")

    def stacking(self):
        """The root window's children, top-most first, each as (id, names of it and its
        descendants). Also returns where each named window stands on the screen: {name: (x, y, w,
        h)} (the named window itself, without the frame and the invisible borders some window
        managers add). It holds managed frames and unmanaged windows alike, where the window
        manager's _NET_CLIENT_LIST_STACKING leaves unmanaged ones out."""
        tops, rects = [], {}
        for line in self.run("xwininfo", "-root", "-tree").splitlines():
            m = re.match(r"^( +)(0x[0-9a-f]+) (.*)$", line)
            if not m:
                continue
            depth = (len(m.group(1)) - 5) // 3
            named = re.match(r'"(.*)": \(', m.group(3))
            name = named.group(1) if named else ""
            g = re.search(r"(\d+)x(\d+)\S* +\+(-?\d+)\+(-?\d+)\s*$", m.group(3))
            if name and g:
                rects.setdefault(name, (int(g.group(3)), int(g.group(4)), int(g.group(1)), int(g.group(2))))
            if depth == 0:
                tops.append((int(m.group(2), 16), [name] if name else []))
            elif tops and name:
                tops[-1][1].append(name)
        return tops, rects

    def screen_rect(self, name):
        rect = self.stacking()[1].get(name)
        if rect is None:
            raise Failure(f"no window \"{name}\" on the X display")
        return rect

    # ---- the window manager

    def window_manager(self):
        m = re.search(r"window id # (0x[0-9a-f]+)", self.run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK",
                                                             check_rc=False))
        if not m:
            return None
        m = re.search(r'= "(.*)"', self.run("xprop", "-id", m.group(1), "_NET_WM_NAME", check_rc=False))
        return m.group(1) if m else None

    def active(self):
        """The window of an X11 program that has the keyboard, as the window manager says, or 0.
        (While a Wayland window has it, GNOME Shell 43 names none and GNOME Shell 48 a window of its
        own that no program made: only the windows of _NET_CLIENT_LIST count.)"""
        out = self.run("xprop", "-root", "_NET_ACTIVE_WINDOW", "_NET_CLIENT_LIST", check_rc=False)
        m = re.search(r"_NET_ACTIVE_WINDOW\(WINDOW\): window id # (0x[0-9a-f]+)", out)
        active = int(m.group(1), 16) if m else 0
        m = re.search(r"_NET_CLIENT_LIST\(WINDOW\): window id # (.*)", out)
        clients = {int(w, 16) for w in m.group(1).split(", ")} if m else set()
        return active if active in clients else 0

    def active_name(self):
        """Name of the window that has the keyboard, or "(none)"."""
        wid = self.active()
        return self.window_name(wid) if wid else "(none)"

    # ---- the user

    def click(self, px, py):
        """A click of the left button at a point of the screen, as the user's mouse makes it. (No
        --sync: xdotool would wait for a pointer that is already there to move.)"""
        self.run("xdotool", "mousemove", str(px), str(py))
        time.sleep(0.05)
        self.run("xdotool", "click", "1")

    def screenshot(self, path):
        """The X screen as a user sees it (on an X11 desktop; a compositor's output is its own)."""
        self.run("import", "-window", "root", path)
        return path


class MainDialog:
    """Voltaro's main dialog as the window manager shows it, beside Wine's own view of it.

    It starts minimised and stays so beside each notice; where a window manager shows it beside a
    notice anyway (metacity's and mutter's rule: a newly managed window's minimised transient
    parents are shown), it must be painted there: not minimised inside Wine, which paints no
    minimised window (a black window), and not black on a screenshot. Once the notices are
    answered it is minimised again."""

    def __init__(self, desk, wine_env, hwnd, away=("Iconic",), where=None):
        """desk: the XDesk; wine_env and hwnd: the probe's Env and Wine's handle of the dialog;
        away: the window manager's states that put it out of the way; where: how to tell its
        state, by default its WM_STATE (Sway, which has no minimise, keeps it in its scratchpad)."""
        self.desk, self.wine_env, self.hwnd, self.away = desk, wine_env, hwnd, away
        self.where = where or (lambda: desk.state_of(MAIN_CAPTION))

    def iconic_in_wine(self):
        return parse_description(self.wine_env.ask("info", self.hwnd))["iconic"] == "1"

    def wait_away(self, when, within=VISIBLE_WITHIN_S, shot=None):
        """Out of the way as the window manager sees it (and, for a minimised one, as Wine does),
        now or within the given seconds."""
        deadline = time.time() + within
        while True:
            state = self.where()
            iconic = self.iconic_in_wine()
            if state in self.away and (state != "Iconic" or iconic):
                return
            if time.time() >= deadline:
                where = f"; screenshot {shot()}" if shot else ""
                raise Failure(f"{when} the main dialog should be out of the way: the window manager has it "
                              f"{state}, minimised inside Wine: {iconic}{where}")
            time.sleep(0.1)

    def unpainted(self, shot=None, within=VISIBLE_WITHIN_S):
        """Why the dialog, which the window manager shows, is not painted, or None: minimised
        inside Wine for longer than within, or, with shot (a function that takes a screenshot and
        returns its path), over half black on it."""
        deadline = time.time() + within
        while self.iconic_in_wine():
            if time.time() >= deadline:
                return "minimised inside Wine" + (f", screenshot {shot()}" if shot else "")
            time.sleep(0.1)
        if shot is None:
            return None
        path = shot()
        black = colour_share(path, self.desk.rect(self.desk.managed(MAIN_CAPTION)), (0, 0, 0))
        return f"{black:.0%} black on screenshot {path}" if black > 0.5 else None


def processes_marked(mark):
    """Processes (not zombies) whose environment holds the string mark, each as "PID NAME"."""
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open(f"/proc/{pid}/environ", "rb") as f:
                if mark.encode() not in f.read().split(b"\0"):
                    continue
            with open(f"/proc/{pid}/stat") as f:
                stat = f.read()
            if stat.rsplit(")", 1)[1].split()[0] != "Z":
                found.append(f"{pid} {stat[stat.index('(') + 1:stat.rindex(')')]}")
        except OSError:
            pass
    return found


LIB = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "lib.sh")


class Helpers:
    """Voltaro's desktop helpers, started and ended as scripts/run.sh and the menu launcher do it:
    scripts/lib.sh's start_desktop_helpers in a shell that stands for run.sh, which asks the
    helpers whether this desktop needs them and runs them with itself as their owner; when that
    shell goes on (its input ends), stop_desktop_helpers ends them, as run.sh does once Voltaro has
    ended. Every process of theirs carries a mark in its environment, so that none can be left
    running unseen: whatever of theirs still runs two seconds after they were ended is ended and
    listed in left_running, for the scenario to fail on."""

    def __init__(self, log_path, env=None):
        self.log_path = log_path
        self.env = dict(env if env is not None else os.environ)
        self.mark = f"VOLTARO_HELPERS_RUN={os.getpid()}-{time.time()}"
        self.env.update([self.mark.split("=", 1)])
        self.owner = None
        self.left_running = []

    def start(self):
        """Starts them where they are needed; returns the lines they logged."""
        if os.environ.get("VOLTARO_DESKTOP_HELPERS") == "none":
            return ["desktop helpers not started (VOLTARO_DESKTOP_HELPERS=none)"]
        script = ('. "$0" && start_desktop_helpers && echo "started ${DESKTOP_HELPERS_PID:-none}" && read -r _; '
                  'stop_desktop_helpers')
        with open(self.log_path, "w") as log:
            self.owner = subprocess.Popen(["bash", "-c", script, LIB], env=self.env, stdin=subprocess.PIPE,
                                          stdout=subprocess.PIPE, stderr=log, text=True)
        deadline = time.time() + 30
        line = ""
        while not line and self.owner.poll() is None and time.time() < deadline:
            if select.select([self.owner.stdout], [], [], 0.5)[0]:
                line = self.owner.stdout.readline().strip()
        logged = open(self.log_path).read().splitlines()
        check(line.startswith("started "), f"the desktop helpers' owner did not get going (its log: {self.log_path})")
        check(not any("did not start" in x for x in logged),
              "the desktop helpers did not start: " + "; ".join(logged))
        return logged

    def stop(self):
        if self.owner is None:
            return
        self.owner.stdin.close()
        try:
            self.owner.wait(15)
        except subprocess.TimeoutExpired:
            self.owner.kill()
            self.owner.wait()
            self.left_running.append(f"{self.owner.pid} (the helpers' owner did not end when asked)")
        self.owner.stdout.close()
        self.owner = None
        deadline = time.time() + 2
        while (left := processes_marked(self.mark)) and time.time() < deadline:
            time.sleep(0.1)
        self.left_running.extend(left)
        for pid in left:
            try:
                os.kill(int(pid.split()[0]), 9)
            except OSError:
                pass
