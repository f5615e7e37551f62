#!/usr/bin/env python3
"""Bursts of wl-copy copies in a headless desktop session, and who holds the clipboard after each.

    burst.py --desktop gnome [-n BURSTS] [--gap S] [--paste]             # no Voltaro, no Wine
    burst.py --desktop gnome --voltaro --exe voltaro.exe --probe probe.exe --prefix-from PREFIX
             [--helpers desktop-helpers.sh] ...                          # Voltaro as run.sh starts it

Each burst copies four new words with `wl-copy --foreground`, GAP seconds apart, as the Wayland
tier's burst does, the Wayland editor in front. Once every copy has set its selection or ended,
it records which of them still run (a wl-copy ends when its selection is cancelled, so the one
running holds the Wayland clipboard), what each did as libwayland's debug output shows it (the
keyboard focus it was given, the serial it set its selection with, when; cancelled or not), the
text of the X11 clipboard (`xclip -o`) and, with --paste, of the Wayland clipboard (`wl-paste -n`,
which on GNOME takes the keyboard focus for a moment), the X11 owner and every change of X11 owner
during the burst with the process behind it. With Voltaro, the notices of the burst are counted
and answered.

One line per burst, then how often the clipboard ended with the last copy, with an earlier copy
of the same burst (whose selection was set after the last one's), or with something else.
"""

import argparse
import collections
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "lib"))
import wayland  # noqa: E402
from clipwatch import WlCopyLog, X11Clipboard, wayland_debug_ms  # noqa: E402
from driver import Session, Voltaro  # noqa: E402
from xdesk import Helpers  # noqa: E402


def x11_text(env):
    p = subprocess.run(["xclip", "-o", "-selection", "clipboard"], env=env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=10)
    return p.stdout.decode("utf-8", "replace") if p.returncode == 0 else f"(none: {p.stderr.decode().strip()})"


def wayland_text(env):
    env = dict(env)
    env.pop("DISPLAY", None)
    p = subprocess.run(["wl-paste", "-n"], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, timeout=10)
    return p.stdout.decode("utf-8", "replace") if p.returncode == 0 else f"(none: {p.stderr.decode().strip()})"


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--desktop", default="gnome", choices=("gnome", "kwin", "sway"))
    p.add_argument("-n", type=int, default=50, help="bursts (default 50)")
    p.add_argument("--gap", type=float, default=0.03, help="seconds between the copies of a burst")
    p.add_argument("--paste", action="store_true", help="also read the Wayland clipboard with wl-paste")
    p.add_argument("--mutter-debug", action="store_true", help="mutter's focus log kept as SHOTS/mutter-focus.log")
    p.add_argument("--voltaro", action="store_true", help="with Voltaro running (else no Wine at all)")
    p.add_argument("--exe")
    p.add_argument("--probe")
    p.add_argument("--wine", default="wine")
    p.add_argument("--prefix-from")
    p.add_argument("--shots", default=os.path.join(tempfile.gettempdir(), "voltaro-burst-shots"))
    a = p.parse_args()
    if a.voltaro and not (a.exe and a.probe and a.prefix_from):
        p.error("--voltaro needs --exe, --probe and --prefix-from")
    a.prefix = os.path.join(os.path.dirname(os.path.abspath(a.prefix_from)), "wayland-prefix") if a.prefix_from else None
    if a.mutter_debug:
        os.environ["MUTTER_DEBUG"] = "focus"
    t = wayland.Tier(a)
    logs = tempfile.mkdtemp(prefix="voltaro-burst-")
    tally = collections.Counter()
    session = helpers = None
    try:
        t.start(wine=a.voltaro)
        env = t.env
        wl_env = dict(env, WAYLAND_DEBUG="1")
        wl_env.pop("DISPLAY", None)
        words = wayland.make_words(4 * a.n + 1, seed=4321)
        if a.voltaro:
            helpers = Helpers(os.path.join(logs, "helpers.log"), env=env)
            helpers.start()
            session = Session(t.wine_env, a.exe)
            t.s = session
            session.clip.copy("(burst start)")
            dictionary = [f"{w.capitalize()} - voce {i}" for i, w in enumerate(words)]
            session.app = Voltaro(t.wine_env, a.exe, dictionary=dictionary).start()
            time.sleep(1.0)
        x11 = X11Clipboard(env=env)
        x11.watch(focus=True)
        shell_pid = t.desk.compositor.pid
        print(f"== {a.desktop}, {a.n} bursts of 4 wl-copy {a.gap * 1000:.0f} ms apart, "
              f"{'with Voltaro' if a.voltaro else 'no Voltaro, no Wine'}; compositor pid {shell_pid}", flush=True)
        for b in range(a.n):
            burst = words[4 * b:4 * b + 4]
            if a.voltaro:
                watcher = t.wine_env.start_probe("wait-msgbox", f"Traduci - {burst[3].capitalize()}", 5000)
            t0 = time.time()
            procs, files = [], []
            for i, w in enumerate(burst):
                f = open(os.path.join(logs, f"b{b}-{i}.log"), "w+")
                files.append(f)
                procs.append(subprocess.Popen(["wl-copy", "--foreground", w], env=wl_env, stdin=subprocess.DEVNULL,
                                              stdout=subprocess.DEVNULL, stderr=f))
                t.procs.append(procs[-1])
                time.sleep(a.gap)
            notices = ""
            if a.voltaro:
                # As the tier does it: the last word's notice awaited, then every notice of the
                # burst answered, newest first.
                rc, out, err = watcher.finish()
                came = f"{time.time() - t0:.2f} s" if rc == 0 else "not within 5 s"
                time.sleep(1.0)
                looked, twice = 0, 0
                for w in reversed(burst):
                    rc, out, _ = t.wine_env.probe("find", f"Traduci - {w.capitalize()}")
                    hwnds = out.split() if rc == 0 else []
                    looked += len(hwnds) > 0
                    twice += len(hwnds) > 1
                    for h in hwnds:
                        t.wine_env.ask("dismiss", h, 5000)
                notices = (f"; the last word's notice {came}, notices {looked} of 4"
                           f"{', ' + str(twice) + ' twice' if twice else ''}")
                time.sleep(0.3)
                lost = procs[3].poll() is not None
                notices += f", last copy {'LOST the clipboard' if lost else 'still the owner'} 0.3 s after"
            # Settled: each copy has set its selection or ended.
            deadline = time.time() + 5
            while time.time() < deadline:
                parsed = [WlCopyLog(open(f.name).read()) for f in files]
                if all(q.poll() is not None or lg.set_at is not None for q, lg in zip(procs, parsed)):
                    break
                time.sleep(0.05)
            time.sleep(0.5)
            parsed = [WlCopyLog(open(f.name).read()) for f in files]
            running = [i for i, q in enumerate(procs) if q.poll() is None]
            text = x11_text(env)
            pasted = wayland_text(env) if a.paste else None
            owner = x11.owner()
            changes = x11.changes_since(t0)
            others = [c for c in changes if c[2] != shell_pid]
            last = parsed[3]
            if running == [3] and text == burst[3]:
                verdict = "last"
            elif (len(running) == 1 and running[0] < 3 and text == burst[running[0]] and
                  parsed[running[0]].set_at is not None and
                  (last.set_at is None or parsed[running[0]].set_at > last.set_at) and not others):
                verdict = f"earlier (copy {running[0] + 1})"
            else:
                verdict = "OTHER"
            tally["earlier" if verdict.startswith("earlier") else verdict] += 1
            t0ms = wayland_debug_ms(t0)
            detail = "; ".join(
                f"{i + 1}:{'run' if procs[i].poll() is None else 'end'} enter {lg.enter_serial}"
                f"@{(lg.enter_at - t0ms) if lg.enter_at is not None else float('nan'):.0f}ms "
                f"set {lg.set_serial}@{(lg.set_at - t0ms) if lg.set_at is not None else float('nan'):.0f}ms "
                f"cancel@{(lg.cancelled_at - t0ms) if lg.cancelled_at is not None else float('nan'):.0f}ms"
                for i, lg in enumerate(parsed))
            unfocused = [i for i, lg in enumerate(parsed) if lg.enter_serial is None]
            if unfocused and a.voltaro:
                names = {}
                for w in {f for _, f in x11.focus_since(t0 - 3)}:
                    out = subprocess.run(["xprop", "-id", str(w), "WM_NAME"], env=env, stdout=subprocess.PIPE,
                                         stderr=subprocess.DEVNULL, text=True).stdout.strip()
                    names[w] = out.split("=", 1)[-1].strip() if "=" in out else "?"
                detail += "; X11 active window from 3 s before: " + ", ".join(
                    f"{tm - t0:+.2f}s 0x{w:x} {names.get(w)}" for tm, w in x11.focus_since(t0 - 3))
            print(f"burst {b + 1:3}: {verdict:18} X11 clipboard {text!r} (copy "
                  f"{burst.index(text) + 1 if text in burst else '-'}), owner 0x{owner[0]:x} {owner[2]}"
                  f"{', Wayland clipboard ' + repr(pasted) if pasted is not None else ''}; "
                  f"X11 owner changes {len(changes)}, by others {[(hex(c[1]), c[2]) for c in others]}"
                  f"{notices}; {detail}", flush=True)
            for f in files:
                f.close()
            t.procs = [q for q in t.procs if q.poll() is None]
        x11.close()
        print(f"summary: {a.n} bursts: the clipboard ended with the last copy {tally['last']} times, with an earlier "
              f"copy of the same burst that set its selection after the last one's {tally['earlier']} times, "
              f"otherwise {tally['OTHER']} times")
        return 1 if tally["OTHER"] else 0
    finally:
        if session:
            session.close()
        if helpers:
            helpers.stop()
        if a.mutter_debug:
            import shutil
            shutil.copy(os.path.join(t.desk.log_dir, f"{a.desktop}-session.log"),
                        os.path.join(a.shots, "mutter-focus.log"))
        t.stop()


if __name__ == "__main__":
    sys.exit(main())
