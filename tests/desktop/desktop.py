#!/usr/bin/env python3
"""Desktop tier: voltaro.exe under Wine as a user on a Linux desktop meets it.

A real window manager runs on the X display and Wine shows its windows as ordinary managed
windows (no virtual desktop), as scripts/run.sh starts Voltaro on a desktop: with the desktop
helpers (desktop/desktop-helpers.sh) where they are needed, i.e. under KWin. Another program,
an xterm standing in for the user's editor, covers the screen and has the focus. What the user
sees is read from the X server, not from Wine: the stacking order of the root window's children
(`xwininfo -root -tree`, top-most first; it holds managed frames and unmanaged windows alike,
where the window manager's _NET_CLIENT_LIST_STACKING leaves unmanaged ones out), the active
window (_NET_ACTIVE_WINDOW), and a screenshot of the screen. OK is pressed as a user presses it,
through the X server with xdotool: Return when the notice has the keyboard, else a click.

    desktop.py --exe voltaro.exe --probe probe.exe [--copier copier.exe] [--restore-keys restore_keys.exe]
               [--shots DIR] SCENARIO...

Scenarios: above, nested, dialogs, restore-keys (each under any window manager); soak [-n N] and
copier [-n N --interval MS] (long runs; CI runs them short); copies [-n N] (each of N copies'
notices seen on a screenshot and answered as a user does; CI runs it under KWin). Needs DISPLAY
with a window manager, WINEPREFIX without Wine's virtual desktop, and a running wineserver
(scripts/test.sh). VOLTARO_DESKTOP_HELPERS=none starts Voltaro without the helpers (test.sh does
so once under KWin: the notices must then be seen not shown).
"""

import argparse
import os
import random
import re
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
from driver import (ABOUT_CAPTION, APPEAR_MS, HOWTO_TEXT, IDC_HOWTO, IDM_ABOUTBOX, IDOK, MAIN_CAPTION,  # noqa: E402
                    Env, Failure, Session, check, colour_share, parse_description, program_under_test,
                    require_tools, unescape)
from xdesk import (EDITOR_BG, EDITOR_TEXT, VISIBLE_WITHIN_S, Helpers, MainDialog, XDesk,  # noqa: E402
                   make_words)

EDITOR_TITLE = "Editor (desktop tier)"
# The X display the tier runs on ($DISPLAY), as the X server and the window manager show it.
X = XDesk()


def stack_position(name, tops):
    """Index (0 = top) of the root child that shows the window named name, or None."""
    for i, (_, names) in enumerate(tops):
        if name in names:
            return i
    return None


def editor_share(path, rect):
    """Share of the pixels in rect of a screenshot that show the editor's background."""
    return colour_share(path, rect, EDITOR_BG)


# Window managers that show the minimised owner of each new window (metacity's and mutter's rule:
# a newly managed window's minimised transient parents are shown), and so the main dialog beside
# each notice. There the dialog must be shown painted, not minimised inside Wine (a black window),
# and minimised again once the notices are answered. The check fails when such a manager stops
# showing it, so that the list is brought up to date.
SHOWS_NOTICE_OWNER = ("Metacity",)


def check_main_beside_notice(desk):
    """The main dialog beside an open notice: minimised as Wine and the window manager see it, or,
    where the window manager shows it, shown and painted."""
    wm = X.window_manager()
    main = desk.main_dialog()
    if wm not in SHOWS_NOTICE_OWNER:
        main.wait_away("beside the notice", within=0)
        return
    deadline = time.time() + VISIBLE_WITHIN_S
    while (state := X.state_of(MAIN_CAPTION)) != "Normal":
        check(time.time() < deadline, f"{wm} should show the main dialog beside the notice: WM_STATE {state}")
        time.sleep(0.1)
    why = main.unpainted(lambda: desk.shot("main-beside-notice"))
    check(why is None, f"{wm} shows the main dialog beside the notice unpainted: {why}")
    print(f"  {wm} shows the main dialog beside the notice, painted")


class Editor:
    """An X11 program the user works in: an xterm covering the screen, with the focus."""

    def __init__(self):
        bg = "#%02x%02x%02x" % EDITOR_BG
        show = "printf '%s\\n' \"$0\"; exec sleep 100000"
        self.proc = subprocess.Popen(["xterm", "-bg", bg, "-fg", "white", "-fa", "Monospace", "-fs", "13",
                                      "-T", EDITOR_TITLE, "-geometry", "80x24+0+0", "-e", "sh", "-c", show, EDITOR_TEXT],
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.time() + 10
        # Managed by the window manager (it has a WM_STATE): before that, a window manager may
        # ignore a request to maximise it (KWin does). The ids found are the ones used: a second
        # search may come back empty under load.
        while X.state_of(EDITOR_TITLE) != "Normal" or not (found := X.client_ids(EDITOR_TITLE)):
            check(time.time() < deadline and self.proc.poll() is None, "the editor (xterm) did not appear")
            time.sleep(0.05)
        self.wid = found[0]
        # Covering the whole screen, as a maximised editor does, so a notice behind it is hidden.
        X.run("wmctrl", "-i", "-r", str(self.wid), "-b", "add,maximized_vert,maximized_horz")
        deadline = time.time() + 10
        while not all(f"_NET_WM_STATE_MAXIMIZED_{a}" in X.run("xprop", "-id", str(self.wid), "_NET_WM_STATE",
                                                        check_rc=False) for a in ("VERT", "HORZ")):
            check(time.time() < deadline, "the window manager did not maximise the editor")
            time.sleep(0.05)
        self.focus()

    def focus(self):
        """Gives the editor the focus, as a click on it would (a pager's request, which window
        managers honour), and waits until the window manager says it has it."""
        X.run("xdotool", "windowactivate", str(self.wid), check_rc=False)
        deadline = time.time() + 5
        while X.active_name() != EDITOR_TITLE:
            check(time.time() < deadline, f"the editor did not get the focus (active: {X.active_name()})")
            time.sleep(0.05)

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()


# ---- The user's side


# What the helpers left running, for the scenario to fail on (not raised where the helpers are
# ended, in a "finally", where it would hide the scenario's own failure).
LEFT_RUNNING = []


class Desk:
    """One scenario's desktop: the editor in front, Voltaro running, screenshots kept."""

    def __init__(self, env, exe, shots, tag):
        self.env = env
        self.s = Session(env, exe)
        self.shots = shots
        self.tag = tag
        self.editor = None
        self.keeper = None
        self.helpers = Helpers(os.path.join(shots, f"{tag}-helpers.log"))
        self.focus_log = []

    def start(self, **kwargs):
        os.makedirs(self.shots, exist_ok=True)
        # Wine's desktop process (explorer) ends a second after the last Wine program; started
        # again by the first probe of the next scenario, its clipboard manager empties the
        # clipboard as it comes up, now and then just after that probe offered the start text
        # ("another program replaced the clipboard before any read it"). A probe that waits for
        # nothing keeps it running, and started first, up well before anything is copied.
        self.keeper = self.env.start_probe("wait-window", "(desktop tier: keeps Wine's desktop)", 3600 * 1000)
        try:
            self.editor = Editor()
            for line in self.helpers.start():
                print(f"  helpers: {line}")
            self.s.start(**kwargs)
            # Starting a program may move the focus; the user goes back to the editor.
            self.editor.focus()
        except BaseException:
            # Nothing of a scenario that could not start may be left for the next one.
            self.close()
            raise
        return self

    def close(self):
        self.s.close()
        try:
            self.helpers.stop()
            LEFT_RUNNING.extend(self.helpers.left_running)
        finally:
            if self.editor:
                self.editor.close()
            if self.keeper:
                self.keeper.proc.kill()
                self.keeper.finish()

    def main_dialog(self):
        return MainDialog(X, self.env, self.s.app.hwnd)

    def shot(self, name):
        os.makedirs(self.shots, exist_ok=True)
        return X.screenshot(os.path.join(self.shots, f"{self.tag}-{name}.png"))

    def wait_on_top(self, caption, over, since):
        """Waits until the window named caption stands above every window named in over in the
        X server's stacking; fails when that has not happened VISIBLE_WITHIN_S after since."""
        while True:
            tops, _ = X.stacking()
            mine = stack_position(caption, tops)
            others = [stack_position(o, tops) for o in over]
            # (The stacking holds unmapped windows too: one the window manager keeps minimised
            # stands on top, unseen.)
            state = X.state_of(caption)
            if mine is not None and all(o is None or mine < o for o in others) and state == "Normal":
                return time.time() - since
            if time.time() - since > VISIBLE_WITHIN_S:
                order = [names for _, names in tops if names][:8]
                path = self.shot("not-on-top")
                raise Failure(f"\"{caption}\" is not shown above {over} {VISIBLE_WITHIN_S} s after the copy "
                              f"(WM_STATE {state}); the X stacking, top first: {order}; active: "
                              f"{X.active_name()}; screenshot {path}")
            time.sleep(0.02)

    def check_visible(self, box, name):
        """A screenshot shows the box, not the editor, where the box stands."""
        path = self.shot(name)
        rect = X.screen_rect(box["caption"])
        share = editor_share(path, rect)
        check(share < 0.02, f"the screenshot {path} shows the editor over {share:.0%} of the notice "
                            f"\"{box['caption']}\" at {rect}")
        return path

    def press_ok(self, box):
        """Presses OK as a user does: Return when the box has the keyboard, otherwise a click on
        it. Returns how it was pressed and who has the focus afterwards."""
        caption = box["caption"]
        if X.active_name() == caption:
            how = "Return"
            X.run("xdotool", "key", "Return")
        else:
            how = "click"
            # Where Wine has OK: as read when Wine and the X server agreed on the box's place
            # (copy_notice), or asked now.
            ok = box.get("ok_placed") or self.env.ask("control-rect", box["hwnd"], IDOK)
            bx, by, bw, bh = map(int, ok.split())
            X.click(bx + bw // 2, by + bh // 2)
        self.env.ask("wait-gone", box["hwnd"], APPEAR_MS)
        # The window manager moves the focus when the box goes; give it a moment to settle.
        time.sleep(0.3)
        after = X.active_name()
        self.focus_log.append((caption, how, after))
        return how, after

    def copy_notice(self, text, caption, line, icon="question", exclude=()):
        """Copies text; the notice must come and stand above the editor (and the boxes in
        exclude) within VISIBLE_WITHIN_S of the copy. The first box to come after the copy must be
        that notice (a box for an older copy, or one twice, fails)."""
        box, latency = self.s.copy_and_wait(text, "", exclude=[b["hwnd"] for b in exclude])
        t_copy = float(box["found_at"]) - latency
        on_top = self.wait_on_top(caption, [EDITOR_TITLE] + [b["caption"] for b in exclude], t_copy)
        # Read again now that it is on top. Wine must have the box where the X server shows it:
        # else a click on its OK, mapped by Wine to the place it believes the box is, misses (the
        # user's as much as the tier's). The icon is told by its pixels on the screen, which Wine
        # paints a moment after the window manager maps the box.
        placed_by = time.time() + 0.5
        while True:
            box.update(parse_description(self.env.ask("msgbox", box["hwnd"])))
            wine_at, x_at = (int(box["client_x"]), int(box["client_y"])), X.screen_rect(caption)[:2]
            if wine_at != x_at:
                check(time.time() < placed_by,
                      f"Wine has the notice \"{caption}\" at {wine_at} while the X server shows it at {x_at}: "
                      f"a click on its OK misses; screenshot {self.shot('notice-misplaced')}")
            elif box.get("icon") == icon or time.time() - t_copy > VISIBLE_WITHIN_S:
                box["ok_placed"] = box.get("ok_rect")
                break
            time.sleep(0.05)
        self.s.expect_notice(box, caption, line, icon)
        return box, latency, on_top


def report_focus(desk):
    for caption, how, after in desk.focus_log:
        print(f"  OK of \"{caption}\" pressed by {how}; then the focus is on: {after}")


# ---- Scenarios


def scenario_above(env, exe, shots, tag):
    """The notice of a copied word comes above the editor that has the focus, and shows."""
    d = Desk(env, exe, shots, tag).start()
    try:
        box, latency, on_top = d.copy_notice("casa", "Traduci - Casa", "Casa house, home\n")
        print(f"  copy to notice {latency * 1000:.0f} ms; above the editor {on_top * 1000:.0f} ms after the copy")
        print(f"  notice has the focus: {X.active_name() == box['caption']} (active: {X.active_name()})")
        d.check_visible(box, "notice")
        check_main_beside_notice(d)
        d.press_ok(box)
        # The no-entry notice too.
        box, _, _ = d.copy_notice("ornitorinco", "Voltaro", "Voce Non Trovata", icon="error")
        d.check_visible(box, "no-entry")
        d.press_ok(box)
        report_focus(d)
        # The notices come and go; the dialog stays where the user left it.
        d.main_dialog().wait_away("after the notices")
    finally:
        d.close()


def scenario_nested(env, exe, shots, tag):
    """A second copy while the first notice is open: its notice is on top of the first."""
    d = Desk(env, exe, shots, tag).start()
    try:
        first, _, _ = d.copy_notice("casa", "Traduci - Casa", "Casa house, home\n")
        second, _, _ = d.copy_notice("mare", "Traduci - Mare", "Mare sea\n", exclude=[first])
        d.check_visible(second, "nested")
        d.press_ok(second)
        check(d.env.probe("msgbox", first["hwnd"])[0] == 0, "the first notice should still be open")
        state = X.state_of(first["caption"])
        check(state == "Normal", f"the first notice should still be shown (WM_STATE {state})")
        tops, _ = X.stacking()
        check(stack_position(first["caption"], tops) < stack_position(EDITOR_TITLE, tops),
              "the first notice should still be above the editor")
        d.press_ok(first)
        d.main_dialog().wait_away("after both notices")
        report_focus(d)
    finally:
        d.close()


def scenario_dialogs(env, exe, shots, tag):
    """The instructions box and the About box open while the restored dialog is in front (from a
    click on "?", from its system menu): they come up in front without any help."""
    d = Desk(env, exe, shots, tag).start()
    try:
        main = d.s.app.hwnd
        # The user brings the dialog up (a taskbar or pager asks the window manager for that).
        for wid in X.client_ids(MAIN_CAPTION):
            X.run("xdotool", "windowactivate", str(wid), check_rc=False)
        deadline = time.time() + 5
        while d.s.info()["iconic"] == "1" or X.active_name() != MAIN_CAPTION:
            check(time.time() < deadline, f"the main dialog did not come up (active: {X.active_name()})")
            time.sleep(0.05)
        d.wait_on_top(MAIN_CAPTION, [EDITOR_TITLE], time.time())
        time.sleep(0.3)
        bx, by, bw, bh = map(int, env.ask("control-rect", main, IDC_HOWTO).split())
        watcher = env.start_probe("wait-msgbox", "Voltaro", APPEAR_MS)
        X.click(bx + bw // 2, by + bh // 2)
        rc, out, err = watcher.finish()
        check(rc == 0, f"the instructions did not appear after clicking \"?\": {err.strip()}")
        howto = parse_description(out)
        d.wait_on_top("Voltaro", [EDITOR_TITLE, MAIN_CAPTION], time.time())
        howto.update(parse_description(env.ask("msgbox", howto["hwnd"])))
        d.s.expect_notice(howto, "Voltaro", HOWTO_TEXT, "exclamation")
        d.check_visible(howto, "instructions")
        d.press_ok(howto)

        # The system menu's About item. (Under a window manager, Alt+Space opens the manager's
        # own window menu, so the command is sent as the item would send it.)
        env.ask("syscommand", main, IDM_ABOUTBOX)
        about = env.ask("wait-window", ABOUT_CAPTION, APPEAR_MS).strip()
        d.wait_on_top(ABOUT_CAPTION, [EDITOR_TITLE, MAIN_CAPTION], time.time())
        d.shot("about")
        env.ask("dismiss", about, APPEAR_MS)
        report_focus(d)
    finally:
        d.close()


# ---- Wine's own share

# A fault of Wine 10 alone, which restore_keys.exe, a plain Win32 window, shows: a window that the
# window manager restores from minimised (as a taskbar does) gets no keyboard. The window manager
# offers it the keyboard (WM_TAKE_FOCUS); Wine 10 takes the offer before it applies the restore (it
# posts that to itself), sees a minimised window that cannot take the keyboard, and drops it. A
# click on the window offers it again, and then it is taken. Wine's other focus model, where the
# window manager hands out the keyboard itself (the X11 driver's UseTakeFocus=N, which
# scripts/lib.sh sets in its Wine prefixes for Wine 10 and later), does not have it.
RESTORE_CAPTION = "Restore keys"
RESTORE_FAULT = ("a window restored from minimised by the window manager gets no keyboard "
                 "(Wine 10 drops the WM_TAKE_FOCUS that comes before it applies the restore)")


def wine_major(env):
    out = subprocess.run([env.wine, "--version"], env=env.env, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, text=True).stdout
    m = re.match(r"wine-(\d+)", out)
    check(m, f"cannot tell Wine's version from \"{out.strip()}\"")
    return int(m.group(1))


def restore_and_type(env, exe, editor):
    """Starts exe (restore_keys.exe) minimised, puts the focus on the editor, restores the window
    as a taskbar does (a pager's request to the window manager) and types a key. Returns whether
    the key reached the window, and who had the keyboard as the window manager says."""
    with tempfile.TemporaryFile(mode="w+") as out:
        proc = subprocess.Popen([env.wine, exe], env=env.env, stdin=subprocess.DEVNULL, stdout=out,
                                stderr=subprocess.DEVNULL)

        def said(word, within):
            deadline = time.time() + within
            while True:
                out.seek(0)
                if word in out.read():
                    return True
                if time.time() > deadline:
                    return False
                time.sleep(0.05)

        try:
            check(said("started", 30), "restore_keys.exe did not start")
            check(wait_for(lambda: X.state_of(RESTORE_CAPTION) == "Iconic", 10),
                  f"restore_keys.exe's window did not start minimised (WM_STATE {X.state_of(RESTORE_CAPTION)})")
            editor.focus()
            for wid in X.client_ids(RESTORE_CAPTION):
                X.run("xdotool", "windowactivate", str(wid), check_rc=False)
            check(said("restored", 5), "the window manager did not restore restore_keys.exe's window")
            wait_for(lambda: X.active_name() == RESTORE_CAPTION, 2)
            active = X.active_name()
            X.run("xdotool", "key", "r")
            return said("key 0x52", 2), active
        finally:
            proc.kill()
            proc.wait()
            wait_for(lambda: not X.client_ids(RESTORE_CAPTION), 5)


def wait_for(condition, within):
    deadline = time.time() + within
    while not condition():
        if time.time() > deadline:
            return False
        time.sleep(0.05)
    return True


def scenario_restore_keys(env, exe, shots, tag):
    """A plain Win32 window, started minimised and restored by the window manager, takes the keys
    typed next: with the Wine prefix as the scripts make it, always; with Wine's default focus
    model, on Wine before 10, and on Wine 10 the known fault RESTORE_FAULT is reported by name."""
    check(exe, "the restore-keys scenario needs --restore-keys restore_keys.exe")
    major = wine_major(env)
    # Wine's default model for this program alone, through the prefix's per-program settings.
    app_key = r"HKCU\Software\Wine\AppDefaults\restore_keys.exe\X11 Driver"
    editor = Editor()
    try:
        rc, _, err = env.run("reg", "add", app_key, "/v", "UseTakeFocus", "/d", "Y", "/f")
        check(rc == 0, f"wine reg add: {err.strip()}")
        try:
            default_keys, default_active = restore_and_type(env, exe, editor)
        finally:
            env.run("reg", "delete", app_key, "/f")
        keys, active = restore_and_type(env, exe, editor)
    finally:
        editor.close()
    if major >= 10 and not default_keys:
        print(f"KNOWN FAULT of Wine {major}: {RESTORE_FAULT}; the scripts' prefix avoids it (UseTakeFocus=N)")
    elif major >= 10:
        print(f"  Wine {major}'s known fault did not show this time (it depends on the order of events)")
    print(f"  Wine's default focus model: the key reached the restored window: {default_keys} (active: {default_active})")
    print(f"  as the scripts make the prefix: the key reached the restored window: {keys} (active: {active})")
    check(keys, f"as the scripts make the Wine prefix, {RESTORE_FAULT.split(' (')[0]} (active: {active})")
    check(default_keys or major >= 10,
          f"with Wine {major}'s default focus model, {RESTORE_FAULT.split(' (')[0]} (active: {default_active})")


def scenario_copies(env, exe, shots, tag, n):
    """n words copied in the editor one after another, as a user copies them: each one's notice
    comes once, is seen above the editor on a screenshot, and is answered as a user answers it;
    the program the user copied in still holds the clipboard while the notice is up and after
    OK. Prints the copy-to-notice median and worst, and who had the keyboard."""
    words = make_words(n, 1234)
    dictionary = [f"{w.capitalize()} - voce {i}" for i, w in enumerate(words)]
    d = Desk(env, exe, shots, tag).start(dictionary=dictionary)
    latencies, keyboard_up, keyboard_after = [], {}, {}
    try:
        for i, word in enumerate(words):
            caption = f"Traduci - {word.capitalize()}"
            box, latency, _ = d.copy_notice(word, caption, dictionary[i] + "\n")
            up = X.active_name()
            keyboard_up[up] = keyboard_up.get(up, 0) + 1
            d.check_visible(box, "copies-first" if i == 0 else "copies-last")
            owner = d.s.clip.owners[-1]
            check(owner.poll() is None, f"copy {i + 1} ({word!r}): the copy no longer holds the clipboard "
                                        "while its notice is up: something replaced the user's copy")
            _, after = d.press_ok(box)
            keyboard_after[after] = keyboard_after.get(after, 0) + 1
            check(owner.poll() is None, f"copy {i + 1} ({word!r}): after OK the copy no longer holds the "
                                        "clipboard: something replaced the user's copy")
            latencies.append(latency)
            if after != EDITOR_TITLE:
                # The user goes back to the editor to copy the next word.
                d.editor.focus()
        d.s.expect_nothing(f"after {n} copies")
        check(d.s.app.alive(), "voltaro.exe ended during the copies")
    finally:
        d.close()
    print(f"  {n} copies, {n} notices, each seen above the editor on a screenshot and answered; copy to "
          f"notice median {statistics.median(latencies) * 1000:.0f} ms, worst {max(latencies) * 1000:.0f} ms")
    print(f"  keyboard while a notice is up: {keyboard_up}; after OK: {keyboard_after}")


# ---- Long runs


def soak_plan(words, seed=99):
    """Copies with realistic gaps (0.3-1 s), and every tenth word a burst of three or four
    copies faster than a poll tick. Returns [(delay before the copy, word, burst id or None)]."""
    rng = random.Random(seed)
    plan, i, burst = [], 0, 0
    while i < len(words):
        if i % 10 == 9 and i + 3 <= len(words):
            k = rng.choice((3, 4))
            burst += 1
            for j, w in enumerate(words[i:i + k]):
                plan.append((rng.uniform(0.3, 1.0) if j == 0 else rng.uniform(0.02, 0.08), w, burst))
            i += k
        else:
            plan.append((rng.uniform(0.3, 1.0), words[i], None))
            i += 1
    return plan


def resources(env, winpid, unix_pid):
    """What the running program holds: the system's handle count, its windows (USER objects),
    GDI and USER objects where the system counts them (Wine answers 0), and the memory of its
    Unix process (private, as the kernel counts it: anonymous resident and data)."""
    held = parse_description(env.ask("resources", winpid))
    with open(f"/proc/{unix_pid}/status") as f:
        status = dict(line.split(":", 1) for line in f if ":" in line)
    for key in ("RssAnon", "VmData"):
        held[key] = str(int(status[key].split()[0]) * 1024)
    return held


def run_soak(env, d, plan):
    """Copies the plan's words while probe.exe logs (and answers) every message box. Returns the
    copies as (time, word, burst), the probe's log, and what the process held at the start, at
    every hundredth copy and at the end."""
    stop = tempfile.mktemp(prefix="voltaro-soak-stop-")
    winpid = d.s.info()["pid"]
    held = [resources(env, winpid, d.s.app.proc.pid)]
    watch = env.start_probe("watch-msgboxes", 3600 * 1000, "--dismiss", 100, "--stop", "Z:" + stop)
    try:
        copies = []
        for delay, word, burst in plan:
            time.sleep(delay)
            copies.append((d.s.clip.copy(word), word, burst))
            if len(copies) % 100 == 0:
                held.append(resources(env, winpid, d.s.app.proc.pid))
        time.sleep(VISIBLE_WITHIN_S + 1.0)
        open(stop, "w").close()
        rc, log, err = watch.finish(timeout=60)
        check(rc == 0, f"watch-msgboxes: {err.strip()}")
    finally:
        if os.path.exists(stop):
            os.remove(stop)
    # Let the last dismissals finish before counting what the process holds.
    time.sleep(0.5)
    held.append(resources(env, winpid, d.s.app.proc.pid))
    check(d.s.app.alive(), "voltaro.exe ended during the soak")
    return copies, log, held


def judge_soak(words, dictionary, copies, log):
    """What became of each copy, from the probe's log of notices."""
    seen, wrong = {}, []
    for line in log.splitlines():
        fields = line.split("\t")
        if fields[0] == "dismissed" or len(fields) != 4:
            continue
        at, caption, text = float(fields[0]), unescape(fields[2]), unescape(fields[3])
        word = caption[len("Traduci - "):].lower() if caption.startswith("Traduci - ") else None
        if word not in words or text != dictionary[words.index(word)] + "\n":
            wrong.append((caption, text))
            continue
        seen.setdefault(word, []).append(at)

    v = {"lost": [], "duplicated": [], "wrong": wrong, "late": [], "latencies": [], "bursts": {}}

    def answered(word, t_copy):
        latency = seen[word][0] - t_copy
        v["latencies"].append(latency)
        if not 0 <= latency <= VISIBLE_WITHIN_S:
            v["late"].append((word, round(latency, 3)))

    for t_copy, word, burst in copies:
        if len(seen.get(word, [])) > 1:
            v["duplicated"].append(word)
        if burst is not None:
            v["bursts"].setdefault(burst, []).append((t_copy, word))
        elif not seen.get(word):
            v["lost"].append(word)
        else:
            answered(word, t_copy)
    # Inside a burst faster than a tick a word may be passed over; the last one never.
    v["burst_words_looked_up"] = sum(1 for ws in v["bursts"].values() for _, w in ws if seen.get(w))
    for ws in v["bursts"].values():
        t_copy, last = ws[-1]
        if not seen.get(last):
            v["lost"].append(last)
        else:
            answered(last, t_copy)
    return v


def scenario_soak(env, exe, shots, tag, n):
    """n distinct words copied as a user copies them: every copy its own notice exactly once."""
    words = make_words(n, 1234)
    dictionary = [f"{w.capitalize()} - soak entry {i}" for i, w in enumerate(words)]
    d = Desk(env, exe, shots, tag)
    try:
        d.start(dictionary=dictionary)
        copies, log, held = run_soak(env, d, soak_plan(words))
    finally:
        d.close()
    v = judge_soak(words, dictionary, copies, log)

    ordered = sorted(v["latencies"])
    burst_words = sum(len(ws) for ws in v["bursts"].values())
    print(f"  copies {len(copies)} ({len(copies) - burst_words} single, {len(v['bursts'])} bursts of "
          f"{burst_words} words, {v['burst_words_looked_up']} of them looked up)")
    print(f"  lost {len(v['lost'])}, duplicated {len(v['duplicated'])}, wrong {len(v['wrong'])}, "
          f"later than {VISIBLE_WITHIN_S} s {len(v['late'])}")
    print(f"  copy to notice: median {statistics.median(ordered) * 1000:.0f} ms, "
          f"p90 {ordered[int(0.9 * (len(ordered) - 1))] * 1000:.0f} ms, worst {ordered[-1] * 1000:.0f} ms")
    before, after = held[0], held[-1]
    for key in ("handles", "windows", "gdi", "user", "RssAnon", "VmData"):
        print(f"  {key}: {before[key]} at the start, {after[key]} at the end")
    print("  RssAnon every 100 copies, KiB: " + " ".join(str(int(h["RssAnon"]) // 1024) for h in held))
    check(not v["lost"], f"lost copies: {v['lost']}")
    check(not v["duplicated"], f"copies looked up more than once: {v['duplicated']}")
    check(not v["wrong"], f"notices that no copy asked for: {v['wrong'][:5]}")
    check(not v["late"], f"notices later than {VISIBLE_WITHIN_S} s: {v['late']}")
    # Flat: a leak of one object or a few kilobytes per copy would show over the run.
    for key, slack in (("handles", 10), ("windows", 0), ("gdi", 10), ("user", 10), ("RssAnon", 4 << 20)):
        grown = int(after[key]) - int(before[key])
        check(grown <= slack, f"{key} grew by {grown} over {len(copies)} copies")


def scenario_copier(env, exe, shots, tag, n, interval_ms, copier):
    """Another Windows program copies n times while Voltaro runs, opening the clipboard once per
    copy without retrying, as a program's own Ctrl+C does: none of its copies may fail."""
    check(copier, "the copier scenario needs --copier copier.exe")
    text = "copier text"
    d = Desk(env, exe, shots, tag)
    try:
        d.s.start(clipboard=text)
        rc, out, err = env.run(copier, n, interval_ms, text, timeout=n * interval_ms / 1000 + 60)
        check(rc == 0, f"copier: exit {rc} {err.strip()}")
        # The text never changed, so nothing was looked up.
        d.s.expect_nothing("after the copier's copies of one text")
        m = re.search(r"copies=(\d+) failed=(\d+)", out)
        check(m, f"copier said: {out.strip()}")
        failed = int(m.group(2))
        print(f"  {m.group(1)} copies every {interval_ms} ms while Voltaro runs: {failed} failed")
        for line in out.splitlines()[:5]:
            if line.startswith("failed"):
                print(f"    {line}")
        return failed
    finally:
        d.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--exe", required=True)
    parser.add_argument("--probe", required=True)
    parser.add_argument("--copier")
    parser.add_argument("--restore-keys")
    parser.add_argument("--wine", default="wine")
    parser.add_argument("--shots", default=os.path.join(tempfile.gettempdir(), "voltaro-desktop-shots"),
                        help="where screenshots go")
    parser.add_argument("-n", type=int, default=100, help="soak, copies: words; copier: copies")
    parser.add_argument("--interval", type=int, default=300, help="copier: ms between copies")
    parser.add_argument("--max-failures", type=int, default=0, help="copier: failures allowed")
    parser.add_argument("what", nargs="+", help="above, nested, dialogs, restore-keys, copies, soak, copier")
    parser.add_argument("-v", "--verbose", action="store_true", help="show every probe call and its time")
    a = parser.parse_args()
    a.exe = program_under_test(a.exe)
    Env.verbose = a.verbose
    try:
        env = Env(a.wine, a.probe, server=True)
        require_tools("xdotool", "wmctrl", "xterm", "xprop", "xwininfo", "import", "convert")
        wm = X.window_manager()
        check(wm, "no window manager runs on this display: the desktop tier needs one (scripts/test.sh "
                  "starts openbox, metacity and xfwm4 in turn)")
        check(not X.run("xdotool", "search", "--name", "Wine desktop$", check_rc=False).split(),
              "Wine's virtual desktop is on; the desktop tier needs Wine's windows managed by the window manager")
    except Failure as e:
        print(f"FAIL: {e}")
        return 1
    failed = []
    for name in a.what:
        tag = f"{wm.lower()}-{name}"
        t0 = time.time()
        print(f"== {name} under {wm}")
        try:
            if name == "above":
                scenario_above(env, a.exe, a.shots, tag)
            elif name == "nested":
                scenario_nested(env, a.exe, a.shots, tag)
            elif name == "dialogs":
                scenario_dialogs(env, a.exe, a.shots, tag)
            elif name == "restore-keys":
                scenario_restore_keys(env, a.restore_keys, a.shots, tag)
            elif name == "copies":
                scenario_copies(env, a.exe, a.shots, tag, a.n)
            elif name == "soak":
                scenario_soak(env, a.exe, a.shots, tag, a.n)
            elif name == "copier":
                failures = scenario_copier(env, a.exe, a.shots, tag, a.n, a.interval, a.copier)
                check(failures <= a.max_failures, f"{failures} of the copier's copies failed")
            else:
                raise Failure(f"unknown scenario {name}")
            check(not LEFT_RUNNING, f"left running after Voltaro and its desktop helpers ended: {LEFT_RUNNING}")
            print(f"ok   {name} ({time.time() - t0:.1f} s)")
        except (Failure, subprocess.TimeoutExpired) as e:
            print(f"FAIL {name}: {e}")
            failed.append(name)
        sys.stdout.flush()
    print(f"screenshots: {a.shots}")
    env.close()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
