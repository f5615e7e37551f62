#!/usr/bin/env python3
"""Wayland desktop tier: voltaro.exe under Wine on Xwayland, in a headless GNOME Shell, KWin or
Sway session of its own, started as scripts/run.sh starts it (its desktop helpers started as
run.sh starts them), a native Wayland editor in front with the focus.

    wayland.py --desktop gnome|kwin|sway --exe voltaro.exe --probe probe.exe --prefix-from PREFIX
               [-n N] [--shots DIR]

Checks, in this order:
- the main dialog is minimised as the window manager sees it (WM_STATE), not only as Wine does;
- N words copied in a Wayland program (wl-copy) and N words copied in an X11 program (xclip), one
  after the other, each give their notice exactly once, within VISIBLE_WITHIN_S of the copy;
- each notice is seen above the editor on a screenshot of the compositor's output (Wine and
  Xwayland cannot see Wayland windows, so the picture is the judge): the editor's colour covers
  almost none of the notice's rectangle, and the editor is seen just past its right and bottom
  edges (a notice shown larger than its window hides it);
- OK is in the middle of the window the desktop shows (a box shown at another size than the one it
  was laid out for has it off centre);
- OK is clicked as a user clicks it, through the X server, and the notice goes;
- the program the user copied in still holds the clipboard afterwards (nothing replaced the copy,
  nothing went back and forth);
- while each notice is shown, the main dialog is minimised as the window manager sees it, or, where
  the window manager shows it (mutter shows the minimised owner of each new window), painted: not
  minimised inside Wine, and, the first time for each source, not black on a screenshot (counted,
  and failed at the end); after each notice is answered it is minimised (or again within
  MAIN_BACK_WITHIN_S);
- a burst of four copies from each source, 30 ms apart: the last is looked up, none twice; on GNOME
  Shell, where wl-copy copies only once it has the keyboard focus and an earlier copy of the burst
  may get it after the last one, the text the clipboard ends with, told apart from anything else
  taking the clipboard by what each wl-copy did and who owned the X11 clipboard meanwhile;
- when Voltaro and the helpers end, no process of the helpers is left (each carries a mark in its
  environment), and the user's last copy is still the clipboard's.
Prints the copy-to-notice median and worst per source. Exit status 1 on any failure.
"""

import argparse
import json
import os
import re
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "lib"))
sys.path.insert(0, HERE)
from driver import (APPEAR_MS, IDOK, MAIN_CAPTION, POLL_MS, Env, Failure, Session, Voltaro, check,  # noqa: E402
                    colour_share, missing_tools, parse_description, program_under_test)
from xdesk import EDITOR_BG, VISIBLE_WITHIN_S, Helpers, MainDialog, XDesk, make_words  # noqa: E402
from session import Session as Desktop, SessionError  # noqa: E402
from clipwatch import WlCopyLog, X11Clipboard  # noqa: E402

# A box shown at a wrong size must be back at its own within this.
OK_CENTRED_WITHIN_S = 0.5
# The main dialog, shown by the window manager while minimised, must be minimised again within this.
MAIN_BACK_WITHIN_S = 1.5
# How long the clipboard must stay the user's after a notice, and how long the desktop's answer to
# who has the keyboard, or how the notices stand, must stay the same to count as settled.
STAYS_S = 0.3
# The first tick records what the clipboard holds when the program starts. Under a compositor it
# cannot be seen from outside (the end-to-end driver's way, a text handed over only when it is
# read, fails: the compositor's own bridge reads every new X11 clipboard text at once), so the
# tier lets a few ticks pass.
FIRST_TICK_S = 5 * POLL_MS / 1000
EDITOR_TITLE = "Editor (Wayland tier)"
# Where an oversized notice shows: strips of SIZE_STRIP pixels, SIZE_MARGIN past its window
# (beyond the frame and the shadow the compositor draws).
SIZE_MARGIN, SIZE_STRIP = 30, 40
# Debian's own Python, for the helpers that speak D-Bus with file descriptors (python3-gi).
SYSTEM_PYTHON = "/usr/bin/python3"

TOOLS = ("wl-copy", "wl-paste", "xclip", "xdotool", "xprop", "xwininfo", "zenity", "convert", SYSTEM_PYTHON)
# The screenshot tool each desktop needs (the others are not asked for).
SHOT_TOOLS = {"gnome": "gnome-screenshot", "kwin": "import", "sway": "grim"}


def run(cmd, env, timeout=20, check_rc=True):
    p = subprocess.run(cmd, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, text=True, timeout=timeout)
    if check_rc and p.returncode != 0:
        raise Failure(f"{' '.join(cmd)}: {p.stderr.strip() or p.returncode}")
    return p.stdout


def settled(answer, quiet=STAYS_S, within=3.0):
    """answer() once it has given the same for quiet seconds (or what it gives after within)."""
    deadline = time.time() + within
    value, since = answer(), time.time()
    while time.time() - since < quiet and time.time() < deadline:
        time.sleep(0.05)
        now = answer()
        if now != value:
            value, since = now, time.time()
    return value


class Tier:
    def __init__(self, a):
        self.a = a
        self.desk = Desktop(a.desktop)
        self.procs = []
        self.shots = a.shots
        os.makedirs(self.shots, exist_ok=True)

    # ---- the session

    def start(self, wine=True):
        """The desktop session, Wine (unless told otherwise) and the editor in front."""
        env = self.desk.start()
        if self.a.desktop == "gnome":
            # The seat's virtual keyboard, without which wl-copy refuses to copy.
            seat = subprocess.Popen([SYSTEM_PYTHON, os.path.join(HERE, "gnome_seat.py")], env=env,
                                    stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            self.procs.append(seat)
            check(seat.stdout.readline().strip() == "ready", "the GNOME seat's virtual keyboard did not come")
        self.env = env
        self.x = XDesk(env)
        if self.a.desktop == "gnome":
            self.leave_overview()
        if wine:
            self.start_wine()
        self.start_editor()
        if self.a.desktop == "gnome":
            self.leave_overview()

    def leave_overview(self):
        """A new GNOME session opens in the overview, where no window gets the keyboard focus; the
        user leaves it. GNOME Shell 48 may open it only once its start-up is over, after a first
        request to close it: asked until it says it is closed, and stays so for a second."""
        shell = ["gdbus", "call", "--session", "--dest", "org.gnome.Shell", "--object-path", "/org/gnome/Shell",
                 "--method"]
        closed_since, deadline = None, time.time() + 30
        while True:
            out = run(shell + ["org.freedesktop.DBus.Properties.Get", "org.gnome.Shell", "OverviewActive"], self.env)
            if "true" in out:
                closed_since = None
                run(shell + ["org.freedesktop.DBus.Properties.Set", "org.gnome.Shell", "OverviewActive", "<false>"],
                    self.env)
            elif closed_since is None:
                closed_since = time.time()
            elif time.time() - closed_since >= 1.0:
                return
            check(time.time() < deadline, "GNOME Shell's overview did not close")
            time.sleep(0.1)

    def start_wine(self):
        env = self.env
        # Wine: a prefix of the tier's own, copied once from the one the other tiers made.
        prefix = self.a.prefix
        if not os.path.exists(os.path.join(prefix, "system.reg")):
            lib = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "lib.sh")
            run(["bash", "-c", '. "$1" && wine_prefix_copy "$2" "$3"', "copy", lib, self.a.prefix_from, prefix],
                env, timeout=300)
        env.update(WINEPREFIX=prefix, WINEDEBUG="-all", WINEARCH="win64", LC_ALL="C.UTF-8",
                   WINEDLLOVERRIDES="mscoree,mshtml=")
        run(["wineserver", "-k"], env, check_rc=False)
        run(["wineserver", "-w"], env, check_rc=False)
        # (It stays in the background: no pipe of ours may be its output.)
        subprocess.run(["wineserver", "-p"], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=True)
        # Wine's windows as windows of the desktop, not inside Wine's virtual desktop (the prefix
        # it was copied from may have had that on).
        subprocess.run([self.a.wine, "reg", "delete", r"HKCU\Software\Wine\Explorer", "/v", "Desktop", "/f"],
                       env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.wine_env = Env(self.a.wine, self.a.probe, server=True, env=env)

    def start_editor(self):
        """A GTK program on Wayland, its text area in a colour no Wine window uses."""
        conf = os.path.join(self.desk.dir, "editor-config")
        # zenity is a GTK 3 program up to Debian 12's, a GTK 4 one from Debian 13's on.
        for gtk in ("gtk-3.0", "gtk-4.0"):
            os.makedirs(os.path.join(conf, gtk), exist_ok=True)
            with open(os.path.join(conf, gtk, "gtk.css"), "w") as f:
                f.write("textview text, textview { background-color: #%02x%02x%02x; }\n" % EDITOR_BG)
        env = dict(self.env, XDG_CONFIG_HOME=conf, GDK_BACKEND="wayland")
        env.pop("DISPLAY", None)
        self.editor = subprocess.Popen(
            ["zenity", "--text-info", "--editable", "--title", EDITOR_TITLE, "--width", "1200", "--height", "900"],
            env=env, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.editor.stdin.write(b"La casa sul mare ha una porta rossa.\n")
        self.editor.stdin.close()
        self.procs.append(self.editor)
        deadline = time.time() + 15
        while True:
            shot = self.shot("editor")
            if self.editor_share(shot, (300, 300, 200, 200)) > 0.9:
                break
            check(time.time() < deadline, f"the editor did not show (screenshot {shot})")
            time.sleep(0.3)

    def stop(self):
        for p in reversed(self.procs):
            if p.poll() is None:
                p.terminate()
            try:
                p.wait(10)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
        if getattr(self, "wine_env", None):
            self.wine_env.close()
        if getattr(self, "env", None):
            run(["wineserver", "-k"], self.env, check_rc=False)
        ended = self.desk.stop()
        if ended:
            print(f"  the session ended what was still running in it: {', '.join(ended)}")

    # ---- what the compositor shows

    def shot(self, name):
        path = os.path.join(self.shots, f"{self.a.desktop}-{name}.png")
        if self.a.desktop == "kwin":
            # The Xvfb KWin draws its output on (tests/wayland/session.py).
            self.desk.screenshot(path)
        elif self.a.desktop == "sway":
            run(["grim", path], self.desk.env)
        else:
            run(["gnome-screenshot", "-f", path], self.desk.env)
        return path

    def editor_share(self, path, rect):
        return colour_share(path, rect, EDITOR_BG)

    def x_window(self, caption):
        """Wine's top-level X window of that caption, the one the window manager manages."""
        return self.x.managed(caption)

    def keyboard(self, caption):
        """Who has the keyboard while the notice of that caption is shown, once the window manager
        has settled: the notice, another X11 window, or (no X11 window active) the Wayland editor."""
        active = settled(self.x.active)
        notice = self.x_window(caption)
        return "the notice" if active and active == notice else \
            f"X11 window 0x{active:x}" if active else "the Wayland editor"

    def x11_name(self, wid):
        return f"0x{wid:x} {self.x.window_name(wid)}"

    # ---- the user's side

    def copy(self, source, word):
        """Copies word as a Wayland or an X11 program does; returns the time just before. The
        copying program goes on serving its copy until another copy takes the clipboard over
        (self.owner), so it shows whether anything took the clipboard from the user."""
        self.last_word = word
        if source == "wayland":
            # libwayland's debug output says what wl-copy did and was told: the keyboard focus it
            # was given, the selection it set and whether that was cancelled (wl_copy_log).
            env = dict(self.env, WAYLAND_DEBUG="1")
            env.pop("DISPLAY", None)
            self.wl_count = getattr(self, "wl_count", 0) + 1
            log = open(os.path.join(self.desk.dir, f"wl-copy-{self.wl_count}.log"), "w")
            t0 = time.time()
            p = subprocess.Popen(["wl-copy", "--foreground", word], env=env, stdin=subprocess.DEVNULL,
                                 stdout=subprocess.DEVNULL, stderr=log)
            log.close()
            p.log, p.word = log.name, word
            self.wl_owners = [q for q in getattr(self, "wl_owners", []) if q.poll() is None] + [p]
            self.procs.append(p)
            self.owner = p
        else:
            t0 = self.s.clip.copy(word)
            self.owner = self.s.clip.owners[-1]
        return t0

    def check_still_owner(self, source, word):
        """Nothing took the clipboard from the program the user copied in: no helper wrote it
        back, no copy went back and forth; and X11 programs still find the copy (the Wayland
        side of an X11 copy is the compositor's business: KWin 6 takes it over, KWin 5.27 and
        Sway only while an X11 window has the focus)."""
        deadline = time.time() + STAYS_S
        while True:
            check(self.owner.poll() is None, f"after the notice of {word!r}, the {source} program that copied it "
                                             "no longer holds the clipboard: something replaced the user's copy")
            if time.time() >= deadline:
                break
            time.sleep(0.05)
        sides = [("X11", ["xclip", "-o", "-selection", "clipboard"], self.env)]
        if source == "wayland":
            sides.append(("Wayland", ["wl-paste", "-n"], {k: v for k, v in self.env.items() if k != "DISPLAY"}))
        for side, cmd, env in sides:
            deadline = time.time() + VISIBLE_WITHIN_S
            while (held := run(cmd, env, timeout=5, check_rc=False)) != word:
                check(time.time() < deadline, f"after the notice of {word!r}, the {side} clipboard holds {held!r}, "
                                              "not the user's copy")
                time.sleep(0.1)

    @staticmethod
    def wl_copy_log(p):
        with open(p.log, errors="replace") as f:
            return WlCopyLog(f.read())

    def burst(self, source, words):
        """Copies faster than a poll tick: the notice of the text the clipboard ends with must come
        (the last word's, unless wl-copy itself set an earlier one after it: gnome_burst_holder);
        none may come twice, and none for a word not copied. Returns how many of the burst were
        looked up, and what the clipboard ended with if not the last word."""
        watcher = self.wine_env.start_probe("wait-msgbox", f"Traduci - {words[-1].capitalize()}", APPEAR_MS)
        gnome_wayland = source == "wayland" and self.a.desktop == "gnome"
        if gnome_wayland:
            x11 = X11Clipboard(env=self.env)
            x11.watch()
        copies = []
        for w in words:
            self.copy(source, w)
            copies.append(self.owner)
            time.sleep(0.03)
        holder, order = None, list(range(len(words)))
        if gnome_wayland:
            try:
                holder, why, order = self.gnome_burst_holder(copies, x11)
            finally:
                x11.close()
        if holder is not None and holder != len(words) - 1:
            # wl-copy's own order: the last word may never have been on the clipboard long enough
            # for a tick; the text the clipboard holds must be looked up.
            watcher.finish()
            print(f"  {source} burst: {why}")
            watcher = self.wine_env.start_probe("wait-msgbox", f"Traduci - {words[holder].capitalize()}", APPEAR_MS)
            self.owner = copies[holder]
        rc, out, err = watcher.finish()
        final = words[-1 if holder is None else holder]
        check(rc == 0, f"{source} burst {words}: the notice of {final!r}, the text the clipboard ended with, "
                       f"did not come: {err.strip()}")
        # The other words' notices, if any were looked up, come meanwhile; until a second passes
        # without a new one.
        seen = [parse_description(out)["hwnd"]]
        while True:
            rc, out, _ = self.wine_env.probe("no-msgbox", "Traduci - ", 1000, *[x for h in seen for x in ("--not", h)])
            if rc == 0:
                break
            seen.append(parse_description(out)["hwnd"])
            check(len(seen) <= len(words), f"{source} burst: more notices than copies")
        looked_up = 0
        # Newest first: an older notice's modal loop ends only after the ones opened above it. (The
        # words in the order they reached the clipboard, the one it ended with last.)
        for w in reversed([words[i] for i in order]):
            caption = f"Traduci - {w.capitalize()}"
            rc, out, _ = self.wine_env.probe("find", caption)
            hwnds = out.split() if rc == 0 else []
            check(len(hwnds) <= 1, f"{source} burst: {len(hwnds)} notices of {w!r}")
            for hwnd in hwnds:
                looked_up += 1
                self.wine_env.ask("dismiss", hwnd, APPEAR_MS)
        self.check_still_owner(source, final)
        rc, out, _ = self.wine_env.probe("no-msgbox", "", 1000)
        check(rc == 0, f"{source} burst: a notice came twice or for no copy: {out.strip()}")
        return looked_up, (None if final == words[-1] else final)

    def copy_state(self, source):
        """What the last wl-copy did, for a failure's message: on GNOME Shell it copies only once
        a window of its own has the keyboard focus."""
        if source != "wayland" or self.a.desktop != "gnome":
            return ""
        lg = self.wl_copy_log(self.owner)
        active = self.x.active()
        return (f"; wl-copy {'running' if self.owner.poll() is None else 'ended'}, "
                f"{'no keyboard focus' if lg.enter_serial is None else f'focus serial {lg.enter_serial}'}, "
                f"{'no selection set' if lg.set_at is None else f'selection set with {lg.set_serial}'}"
                f"{', cancelled' if lg.cancelled_at is not None else ''}; the X11 window with the keyboard: "
                f"{self.x11_name(active) if active else 'none'}")

    def gnome_burst_holder(self, copies, x11):
        """Which wl-copy of a burst holds the clipboard once every one has set its selection, and
        why, or a failure. On GNOME Shell wl-copy sets its selection only once a window of its own
        has the keyboard focus, with the serial of that focus; the copies get the focus in the
        order their windows come up, which under load need not be the order they were started in.
        A copy that gets it after the last copy did sets its selection after it and holds the
        clipboard: the copying program's own doing, told apart here by what each copy did
        (libwayland's debug output), what the X11 clipboard then holds, and who owned the X11
        clipboard meanwhile (the compositor's bridge only). Anything else fails."""
        deadline = time.time() + APPEAR_MS / 1000
        while True:
            logs = [self.wl_copy_log(p) for p in copies]
            waiting = [i for i, (p, lg) in enumerate(zip(copies, logs)) if p.poll() is None and lg.set_at is None]
            if not waiting:
                break
            if time.time() > deadline:
                active = self.x.active()
                raise Failure(
                    f"wayland burst: wl-copy of {', '.join(repr(copies[i].word) for i in waiting)} got no keyboard "
                    f"focus within {APPEAR_MS} ms (on GNOME Shell it copies only once it has it), while the "
                    f"X11 window with the keyboard was "
                    f"{self.x11_name(active) if active else 'none (a Wayland window had it)'}")
            time.sleep(0.05)
        # The compositor's answers (an older selection cancelled, its copy ended) come a moment
        # after the last copy set its selection.
        settled(lambda: [(p.poll(), self.wl_copy_log(p).cancelled_at is not None) for p in copies])
        logs = [self.wl_copy_log(p) for p in copies]
        text = run(["xclip", "-o", "-selection", "clipboard"], self.env, check_rc=False)
        shell = self.desk.compositor.pid
        others = [(f"0x{w:x}", f"{pid} {cmd}") for _, w, pid, cmd in x11.changes_since(0) if pid != shell]
        state = "; ".join(f"{p.word!r}: {'running' if p.poll() is None else 'ended'}, focus serial "
                          f"{lg.enter_serial}, selection set with {lg.set_serial}, "
                          f"{'cancelled' if lg.cancelled_at is not None else 'not cancelled'}"
                          for p, lg in zip(copies, logs))
        holding = [i for i, (p, lg) in enumerate(zip(copies, logs))
                   if p.poll() is None and lg.set_at is not None and lg.cancelled_at is None]
        # mutter keeps the selection set with the newest serial (an older one is ignored unanswered).
        newest = max(holding, key=lambda i: logs[i].set_serial) if holding else None
        last = len(copies) - 1
        check(not others, f"wayland burst: an X11 program took the clipboard during the burst (X11 owners "
                          f"other than the compositor's bridge: {others}); the copies: {state}")
        check(newest is not None and text == copies[newest].word,
              f"wayland burst: the clipboard holds {text!r}, which no copy of the burst that still serves it "
              f"set last: something replaced the user's copy; the copies: {state}")
        # The order the copies reached the clipboard in (the one that holds it last): the order of
        # their lookups.
        order = sorted((i for i in range(len(copies)) if i != newest),
                       key=lambda i: logs[i].set_at if logs[i].set_at is not None else float("inf")) + [newest]
        if newest == last:
            return last, None, order
        check(logs[last].set_serial is None or logs[newest].set_serial > logs[last].set_serial,
              f"wayland burst: {text!r} holds the clipboard though the last copy set its selection later; "
              f"the copies: {state}")
        return newest, (f"the clipboard ended with {text!r}, copy {newest + 1} of {len(copies)}: its wl-copy got "
                        f"the keyboard focus (serial {logs[newest].enter_serial}) after the last copy's wl-copy "
                        f"(serial {logs[last].enter_serial}), so its selection is the newer one, which the "
                        "compositor keeps (wl-copy's own order); only the compositor's bridge owned the X11 "
                        "clipboard meanwhile"), order

    def nested(self, words):
        """A word copied while the notice of another is shown (a copy made without a key press,
        as a clipboard manager or a script makes it): prints where the newer notice opens and who
        has the keyboard, as the desktop shows it; both must come."""
        boxes = []
        for w in words:
            watcher = self.wine_env.start_probe("wait-msgbox", f"Traduci - {w.capitalize()}", APPEAR_MS)
            self.copy("wayland", w)
            rc, out, err = watcher.finish()
            check(rc == 0, f"nested copy of {w!r}: no notice: {err.strip()}{self.copy_state('wayland')}")
            boxes.append(parse_description(out))
            # (Not notice_on_top: the older notice, behind or above, covers the editor beside it.)
            deadline = time.time() + VISIBLE_WITHIN_S
            while (wid := self.x_window(f"Traduci - {w.capitalize()}")) is None or self.x.wm_state(wid) != "Normal":
                check(time.time() < deadline, f"nested copy of {w!r}: its notice is not shown")
                time.sleep(0.05)
        older, newer = (self.x_window(f"Traduci - {w.capitalize()}") for w in words)
        stacking = settled(lambda: [int(v, 16) for v in re.findall(
            r"0x[0-9a-f]+", run(["xprop", "-root", "_NET_CLIENT_LIST_STACKING"], self.env, check_rc=False))])
        # (wlroots' list does not follow Sway's own stacking: there the screenshot tells.)
        where = ("above" if stacking.index(newer) > stacking.index(older) else "below") \
            if older in stacking and newer in stacking and self.a.desktop != "sway" else "(see the screenshot)"
        active = self.x.active()
        holder = {newer: "the newer notice", older: "the older notice", 0: "the Wayland editor"}.get(
            active, f"X11 window 0x{active:x}")
        print(f"  a notice for a word copied while another is shown opens {where} the older one; "
              f"the keyboard is then {holder}'s; screenshot {self.shot('nested')}")
        for box in reversed(boxes):
            self.wine_env.ask("dismiss", box["hwnd"], APPEAR_MS)
        self.check_still_owner("wayland", words[-1])

    def click_ok(self, box):
        if self.a.desktop == "sway":
            # Headless Sway has no pointer, and an X11 click (XTEST) does not reach a notice that
            # Sway did not give the focus to: OK is pressed through Wine there.
            self.wine_env.ask("dismiss", box["hwnd"], APPEAR_MS)
            return
        bx, by, bw, bh = map(int, self.wine_env.ask("control-rect", box["hwnd"], IDOK).split())
        self.x.click(bx + bw // 2, by + bh // 2)
        self.wine_env.ask("wait-gone", box["hwnd"], APPEAR_MS)

    def check_notice_size(self, caption, path, rect):
        """The compositor shows the notice at the size of its X window: beside it, to the right
        and below, past the frame's shadow, the editor is seen. (A box whose X window itself has
        a wrong size passes here; check_ok_centred sees that.)"""
        x, y, w, h = rect
        for where, strip in (("right of", (x + w + SIZE_MARGIN, y, SIZE_STRIP, h)),
                             ("below", (x, y + h + SIZE_MARGIN, w, SIZE_STRIP))):
            share = self.editor_share(path, strip)
            check(share > 0.9, f"the notice \"{caption}\" is shown larger than its window {w}x{h}: "
                               f"the editor covers only {share:.0%} of a strip {where} it; screenshot {path}")

    def put_away(self, main):
        """Where the main dialog is when out of the way as the window manager sees it: "Iconic"
        (minimised, WM_STATE), or on Sway, which has no minimise, "scratchpad"; else what it is."""
        if self.a.desktop != "sway":
            return self.x.wm_state(main)
        workspace, _ = self.sway_node(main)
        return "scratchpad" if workspace == "__i3_scratch" else f"on workspace {workspace}"

    def sway_node(self, window):
        """The workspace Sway has an X11 window on, and its node of Sway's tree (None, None: not in it)."""
        tree = json.loads(run(["swaymsg", "-t", "get_tree"], self.env))

        def find(node, workspace):
            if node.get("type") == "workspace":
                workspace = node.get("name")
            if node.get("window") == window:
                return workspace, node
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                found = find(child, workspace)
                if found[1] is not None:
                    return found
            return None, None
        return find(tree, None)

    def sway_says(self, window):
        """What Sway says of a window, for a failure's message."""
        if self.a.desktop != "sway" or window is None:
            return ""
        workspace, node = self.sway_node(window)
        if node is None:
            return "; Sway has no such window"
        r = node.get("rect", {})
        return (f"; Sway has it on workspace {workspace}, {node.get('type')}, visible {node.get('visible')}, "
                f"at {r.get('x')},{r.get('y')} {r.get('width')}x{r.get('height')}")

    def check_ok_centred(self, caption, box, wid, path):
        """OK in the middle of the window the desktop shows: a box shown at a size other than the
        one it was laid out for (its first, empty size, or its size before it was widened for its
        caption) has it off centre or cut. A box put back to its size within the moment allowed
        passes."""
        deadline = time.time() + OK_CENTRED_WITHIN_S
        while True:
            info = parse_description(self.wine_env.ask("info", box["hwnd"]))
            ok_x, _, ok_w, _ = map(int, self.wine_env.ask("control-rect", box["hwnd"], IDOK).split())
            shown = self.x.rect(wid)[2]
            left = ok_x - int(info["client_x"])
            right = shown - left - ok_w
            if abs(left - right) <= 8:
                return
            check(time.time() < deadline,
                  f"the notice \"{caption}\" is shown {shown} px wide with its OK {left} px from its left "
                  f"edge and {right} px from its right: laid out for another width; screenshot {path}")
            time.sleep(0.1)

    def notice_on_top(self, caption, t_copy, name):
        """Waits until a screenshot shows the notice over the editor; returns the path and when."""
        while True:
            wid = self.x_window(caption)
            if wid is not None and self.x.wm_state(wid) == "Normal":
                path = self.shot(name)
                rect = self.x.rect(wid)
                share = self.editor_share(path, rect)
                if share < 0.02:
                    self.check_notice_size(caption, path, rect)
                    return path, time.time() - t_copy
            else:
                path, share = None, None
            if time.time() - t_copy > VISIBLE_WITHIN_S + 2.0:
                path = path or self.shot(name)
                raise Failure(f"the notice \"{caption}\" is not seen above the editor (WM_STATE "
                              f"{self.x.wm_state(wid) if wid else 'no window'}, editor over "
                              f"{share if share is None else f'{share:.0%}'} of it){self.sway_says(wid)}; "
                              f"screenshot {path}")
            time.sleep(0.05)

    def start_program(self, dictionary):
        """The desktop helpers, as run.sh starts them, then Voltaro; its main dialog out of the
        way as the window manager sees it."""
        a = self.a
        self.helpers = Helpers(os.path.join(self.shots, f"{a.desktop}-helpers.log"), env=self.env)
        for line in self.helpers.start():
            print(f"  helpers: {line}")
        self.s = Session(self.wine_env, a.exe)
        # A known text on the clipboard at the start, which the first tick records.
        self.s.clip.copy("(wayland tier start)")
        self.s.app = Voltaro(self.wine_env, a.exe, dictionary=dictionary)
        self.s.app.start()
        time.sleep(FIRST_TICK_S)
        main_window = self.x_window(MAIN_CAPTION)
        self.main = MainDialog(self.x, self.wine_env, self.s.app.hwnd, away=("Iconic", "scratchpad"),
                               where=lambda: self.put_away(main_window))
        self.main.wait_away("at the start", within=5, shot=lambda: self.shot("main-shown"))
        print(f"  main dialog out of the way ({self.put_away(main_window)})")

    def copies(self, source, words, line):
        """Each of words copied from source in turn, as a user copies: its notice once, within
        VISIBLE_WITHIN_S, seen above the editor, in order, answered; the main dialog out of the
        way (or, where the window manager shows it beside the notice, painted); the user's copy
        still theirs. Returns the copy-to-notice times, the first notice's screenshot and who had
        the keyboard while it was shown."""
        lat, kept, keyboard, looked = [], None, None, False
        for i, word in enumerate(words):
            caption = f"Traduci - {word.capitalize()}"
            # The Wayland editor keeps the keyboard: no X11 window may have taken it.
            check(self.x.active() == 0, f"an X11 window has the keyboard before copy {i + 1} "
                                        f"(0x{self.x.active():x}), not the Wayland editor")
            watcher = self.wine_env.start_probe("wait-msgbox", "Traduci - ", APPEAR_MS)
            t0 = self.copy(source, word)
            rc, out, err = watcher.finish()
            check(rc == 0, f"{source} copy {i + 1} of {word!r}: no notice: {err.strip()}{self.copy_state(source)}")
            box = parse_description(out)
            latency = float(box["found_at"]) - t0
            check(latency <= VISIBLE_WITHIN_S, f"{source} copy of {word!r}: notice after {latency:.2f} s")
            path, _ = self.notice_on_top(caption, t0, f"{source}-notice" if i == 0 else f"{source}-last")
            if i == 0:
                keyboard, kept = self.keyboard(caption), path
            if self.main.where() not in self.main.away:
                # Mutter shows the minimised owner of each new window: painted, then (a
                # screenshot costs a second on GNOME: looked at once per source).
                self.main_beside += 1
                why = self.main.unpainted(shot=None if looked else (lambda: self.shot("main-beside-notice")),
                                          within=MAIN_BACK_WITHIN_S)
                looked = True
                if why:
                    self.main_black.append(f"{source} copy {i + 1}: {why}")
            self.check_ok_centred(caption, box, self.x_window(caption), path)
            # (Not the icon: the probe tells it by the screen's pixels, which Wine cannot read
            # back under a rootless Xwayland; the other tiers check it.)
            for key, want in (("caption", caption), ("text", line(word) + "\n"), ("buttons", "1:OK"),
                              ("owner", self.s.app.hwnd)):
                check(box.get(key) == want, f"notice {key}: expected {want!r}, got {box.get(key)!r}")
            self.click_ok(box)
            self.main.wait_away(f"after {source} copy {i + 1}", within=MAIN_BACK_WITHIN_S,
                                shot=lambda: self.shot("main-shown"))
            self.check_still_owner(source, word)
            lat.append(latency)
        # Nothing twice, nothing that no copy asked for.
        rc, out, _ = self.wine_env.probe("no-msgbox", "", 1000)
        check(rc == 0, f"after the {source} copies a notice came that no copy asked for: {out.strip()}")
        return lat, kept, keyboard

    def sway_focus_then_copy(self, word):
        """On Sway: the user shows the main dialog from the scratchpad and puts it away again, so
        an X11 window has had the focus (from then on wlroots clears the Wayland clipboard when
        an X11 copy goes without a new owner: the check at the end), and copies once more before
        ending Voltaro."""
        main_window = self.x_window(MAIN_CAPTION)
        for where in ("shown", "scratchpad"):
            run(["swaymsg", '[class="voltaro.exe" title="^Quirimel$"] scratchpad show'], self.env)
            deadline = time.time() + VISIBLE_WITHIN_S
            while (self.put_away(main_window) == "scratchpad") != (where == "scratchpad"):
                check(time.time() < deadline, f"Sway did not take the main dialog to the {where} state")
                time.sleep(0.05)
        watcher = self.wine_env.start_probe("wait-msgbox", f"Traduci - {word.capitalize()}", APPEAR_MS)
        self.copy("wayland", word)
        rc, out, err = watcher.finish()
        check(rc == 0, f"the copy of {word!r} after the main dialog had the focus: no notice: {err.strip()}")
        self.wine_env.ask("dismiss", parse_description(out)["hwnd"], APPEAR_MS)
        self.check_still_owner("wayland", word)

    def finish(self, n):
        """Voltaro has ended: the helpers end with it, as run.sh ends them, and leave nothing
        running; the user's last copy is still the clipboard's."""
        self.helpers.stop()
        check(not self.helpers.left_running,
              f"left running after Voltaro and its helpers ended: {self.helpers.left_running}")
        print("  nothing of the helpers left running")
        wayland_env = {k: v for k, v in self.env.items() if k != "DISPLAY"}
        check(self.owner.poll() is None and run(["wl-paste", "-n"], wayland_env, timeout=5, check_rc=False)
              == self.last_word,
              f"once Voltaro and its helpers ended, the user's last copy {self.last_word!r} is no longer the clipboard's")
        print("  once Voltaro and its helpers ended, the user's last copy is still the clipboard's")
        print(f"  the window manager showed the main dialog beside {self.main_beside} of {2 * n} notices"
              + (f", painted {self.main_beside - len(self.main_black)} times" if self.main_beside else ""))
        # Last, so that the checks above still run where this fails.
        check(not self.main_black, f"the main dialog was shown unpainted beside {len(self.main_black)} of "
                                   f"{2 * n} notices, first at {self.main_black[0] if self.main_black else ''}")

    def run(self):
        a = self.a
        all_words = make_words(2 * a.n + 11, seed=4321)
        words = all_words[:2 * a.n]
        dictionary = [f"{w.capitalize()} - voce {i}" for i, w in enumerate(all_words)]
        self.main_beside, self.main_black = 0, []
        results = {}
        self.start_program(dictionary)
        try:
            for k, source in enumerate(("wayland", "x11")):
                lat, kept, keyboard = self.copies(source, words[k * a.n:(k + 1) * a.n],
                                                  lambda w: dictionary[all_words.index(w)])
                print(f"  {source}: {len(lat)} copies, {len(lat)} notices, each seen above the editor; "
                      f"copy to notice median {statistics.median(lat) * 1000:.0f} ms, "
                      f"worst {max(lat) * 1000:.0f} ms; first notice's screenshot {kept}; "
                      f"while it was shown the keyboard was {keyboard}'s")
                results[source] = (lat, kept)
                looked_up, final = self.burst(source, all_words[2 * a.n + 4 * k:2 * a.n + 4 * (k + 1)])
                print(f"  {source}: a burst of 4 copies 30 ms apart: "
                      f"{'the last' if final is None else repr(final) + ', which the clipboard ended with,'} "
                      f"looked up, {looked_up} of 4 in all, none twice; the copying program still holds the clipboard")
            # Last, so that whatever a desktop makes of it cannot touch the counted copies.
            self.nested(all_words[2 * a.n + 8:2 * a.n + 10])
            if a.desktop == "sway":
                self.sway_focus_then_copy(all_words[2 * a.n + 10])
        finally:
            self.s.close()
        self.finish(a.n)
        return results


def main():
    # Ended from outside (CTest, Ctrl+C): the session still goes, with everything in it.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--desktop", required=True, choices=("gnome", "kwin", "sway"))
    p.add_argument("--exe", required=True)
    p.add_argument("--probe", required=True)
    p.add_argument("--wine", default="wine")
    p.add_argument("--prefix-from", required=True, help="a Wine prefix to copy once")
    p.add_argument("--prefix", help="the tier's own Wine prefix (default: beside --prefix-from)")
    p.add_argument("-n", type=int, default=int(os.environ.get("VOLTARO_WAYLAND_COPIES", "100")),
                   help="copies from each source (default: VOLTARO_WAYLAND_COPIES, or 100)")
    p.add_argument("--shots", default=os.path.join(tempfile.gettempdir(), "voltaro-wayland-shots"))
    a = p.parse_args()
    a.exe = program_under_test(a.exe)
    a.prefix = a.prefix or os.path.join(os.path.dirname(os.path.abspath(a.prefix_from)), "wayland-prefix")
    missing = missing_tools(*TOOLS, SHOT_TOOLS[a.desktop])
    t = Tier(a)
    missing += t.desk.missing_tools()
    if missing:
        print("FAIL: missing tools: " + ", ".join(missing) + "; scripts/wayland.sh installs them")
        return 1
    t0 = time.time()
    print(f"== {a.desktop}")
    try:
        t.start()
        t.run()
        print(f"ok   {a.desktop} ({time.time() - t0:.0f} s); screenshots: {a.shots}")
        return 0
    except (Failure, SessionError, subprocess.TimeoutExpired) as e:
        print(f"FAIL {a.desktop}: {e}")
        return 1
    finally:
        t.stop()


if __name__ == "__main__":
    sys.exit(main())
