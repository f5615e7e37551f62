#!/usr/bin/env python3
"""End-to-end tests of voltaro.exe under Wine, driven from outside as a user drives it (the
driver, with the fixture dictionary and the decoy beside the executable, is in driver.py).

Nothing outside the program shows when its first poll tick has run, so after the main dialog
appears we wait more than two poll periods before the first copy. Every wait is for a condition
and has a bound; every "nothing appears" check watches for a bounded time (NOTHING_MS). The accent
scenario checks that Wine's code page really is 1252.

    e2e.py --exe voltaro.exe --probe probe.exe SCENARIO...     run scenarios (or "all")
    e2e.py ... latency [-n 20]                                 copy-to-notice latency
    e2e.py ... startup [-n 5]                                  start to main dialog visible
    e2e.py ... idle-cpu [--seconds 30]                         CPU use of the idle program
"""

import argparse
import os
import random
import re
import statistics
import subprocess
import sys
import time

from driver import (ABOUT_CAPTION, APPEAR_MS, HOWTO_TEXT, IDC_HOWTO, IDC_START, IDC_STOP, IDM_ABOUTBOX,
                    MAIN_CAPTION, POLL_MS, SC_CLOSE, VK_ESCAPE, WS_EX_APPWINDOW, Env, Failure,
                    Session, Voltaro, check, parse_description, tiny_png)

# ---- Scenarios. Each starts its own program and leaves nothing behind.


def scenario_road(s):
    """One copied word from the clipboard to its notice, and the start-up state."""
    # Arguments are ignored; starting with some must change nothing.
    app = s.start(args=["/x", "unused argument"])
    info = s.info()
    check(info["iconic"] == "1", "the main dialog should start minimised")
    check(info["visible"] == "1", "the main dialog should be visible (as a taskbar button)")
    check(int(info["exstyle"], 16) & WS_EX_APPWINDOW, "the main dialog should have WS_EX_APPWINDOW")
    check(s.is_enabled(IDC_STOP), "Stop should be enabled at start although the template disables it")
    check(s.is_enabled(IDC_START), "Start should be enabled at start")

    box, latency = s.lookup("CASA", "Traduci - Casa", "Casa house, home\n")
    print(f"copy-to-notice: {latency * 1000:.0f} ms (poll period {POLL_MS} ms)")
    # The lookup keeps the dictionary open until the notice is dismissed; it never reads the decoy.
    app.wait_dictionary_handles(1)
    check(s.info()["iconic"] == "1", "the main dialog should stay minimised while the notice shows")
    s.dismiss(box)
    app.wait_dictionary_handles(0)
    # Later ticks see the same text: nothing more.
    s.expect_nothing("after dismissing the notice")


def scenario_first_tick(s):
    """The text on the clipboard at start is recorded, not looked up."""
    s.start(clipboard="mare")
    s.expect_nothing("with \"mare\" on the clipboard at start")
    # The watcher does work, so the silence above meant something.
    box, _ = s.lookup("sole", "Traduci - Sole", "Sole sun\n")
    s.dismiss(box)


def scenario_same_text(s):
    """The same text twice is looked up once, folded forms count as the same; A, B, A looks A up again."""
    s.start()
    box, _ = s.lookup("casa", "Traduci - Casa", "Casa house, home\n")
    s.dismiss(box)
    for again in ("casa", "CASA", "cASA"):
        s.copy_expect_nothing(again)
    # A picture holds no text: the watcher keeps "Casa", so copying it again is no news either.
    s.clip.copy(tiny_png(), target="image/png")
    s.env.ask("wait-clipboard", "", APPEAR_MS)
    s.expect_nothing("after copying a picture")
    s.copy_expect_nothing("casa")
    box, _ = s.lookup("mare", "Traduci - Mare", "Mare sea\n")
    s.dismiss(box)
    box, _ = s.lookup("Casa", "Traduci - Casa", "Casa house, home\n")
    s.dismiss(box)


def scenario_no_entry(s):
    """A word that no line begins with gets the no-entry notice; so does one with a capital inside."""
    s.start()
    for text in ("zanzara", "CasaX", "casa rossa"):
        box, _ = s.copy_and_wait(text, "")
        s.expect_notice(box, "Voltaro", "Voce Non Trovata", "error")
        s.dismiss(box)


def scenario_stop_start(s):
    """Stop: a copy is not looked up; Start: it is, at the next tick."""
    s.start()
    s.env.ask("press", s.app.hwnd, IDC_STOP)
    s.wait_enabled(IDC_STOP, False, "Stop after pressing Stop")
    check(s.is_enabled(IDC_START), "Start should stay enabled after Stop")
    s.copy_expect_nothing("mare")
    s.env.ask("press", s.app.hwnd, IDC_START)
    # The text copied while stopped is new to the watcher: the first tick after Start finds it.
    box = parse_description(s.env.ask("wait-msgbox", "", APPEAR_MS))
    s.expect_notice(box, "Traduci - Mare", "Mare sea\n", "question")
    s.dismiss(box)
    s.wait_enabled(IDC_STOP, True, "Stop after pressing Start")


def scenario_howto(s):
    """"?" shows the instructions; the watcher keeps working while they are open."""
    s.start()
    s.env.ask("press", s.app.hwnd, IDC_HOWTO)
    howto = parse_description(s.env.ask("wait-msgbox", "", APPEAR_MS))
    s.expect_notice(howto, "Voltaro", HOWTO_TEXT, "exclamation")
    box, _ = s.lookup("sole", "Traduci - Sole", "Sole sun\n", exclude=[howto["hwnd"]])
    s.dismiss(box)
    check(s.env.probe("msgbox", howto["hwnd"])[0] == 0, "the instructions closed with the notice")
    s.dismiss(howto)


def scenario_about(s):
    """About from the system menu (also with the low four bits set); notices appear meanwhile."""
    s.start()
    for command in (IDM_ABOUTBOX, IDM_ABOUTBOX | 0x3):
        s.env.ask("syscommand", s.app.hwnd, command)
        about = s.env.ask("wait-window", ABOUT_CAPTION, APPEAR_MS).strip()
        info = s.info(about)
        check(info["owner"] == s.app.hwnd, f"the About box should be owned by the main dialog, not {info['owner']}")
        check(s.info()["enabled"] == "0", "the main dialog should be disabled while the About box is open")
        children = s.env.ask("children", about)
        check(re.search(r"^\d+ Static \S+ \d \d Lemvoc Versione 1\.0$", children, re.M),
              f"the About box should say \"Lemvoc Versione 1.0\":\n{children}")
        check(re.search(r"^1 Button \S+ 1 1 OK$", children, re.M), f"the About box should have OK:\n{children}")
        if command == IDM_ABOUTBOX:
            # The poll timer keeps running while the About box is open.
            box, _ = s.lookup("mare", "Traduci - Mare", "Mare sea\n")
            s.dismiss(box)
            s.env.ask("dismiss", about, APPEAR_MS)
        else:
            s.env.ask("close", about)
            s.env.ask("wait-gone", about, APPEAR_MS)
        check(s.is_enabled(), "the main dialog should be enabled again after the About box")


def scenario_nested(s):
    """A second copy while a notice is open: a second notice; they finish in reverse order."""
    app = s.start()
    first, _ = s.lookup("casa", "Traduci - Casa", "Casa house, home\n")
    app.wait_dictionary_handles(1)
    second, _ = s.lookup("mare", "Traduci - Mare", "Mare sea\n", exclude=[first["hwnd"]])
    # Both lookups are running, each with its own open dictionary.
    app.wait_dictionary_handles(2)
    s.dismiss(second)
    app.wait_dictionary_handles(1)
    check(s.env.probe("msgbox", first["hwnd"])[0] == 0, "the first notice should still be open")
    s.expect_nothing("with the first notice still open", exclude=[first["hwnd"]])
    s.dismiss(first)
    app.wait_dictionary_handles(0)


def scenario_accent(s):
    """A word copied as UTF-8 on X11 arrives in code page 1252 and finds the cp1252 entry."""
    acp = s.env.ask("acp").strip()
    check(acp.startswith("acp=1252 "), f"Wine's ANSI code page is not 1252 ({acp}) with LC_ALL=C.UTF-8")
    s.start()
    try:
        box, _ = s.lookup("citt\u00e0", "Traduci - Citt\u00e0", "Citt\u00e0 city, town\n")
    except Failure as e:
        # Wine converts the X11 text to 8 bits in the locale of its desktop process (explorer.exe),
        # which a Wine program started earlier outside these tests may have set.
        raise Failure(f"{e}; the clipboard's 8-bit text is {s.env.ask('clipboard').splitlines()[0]} "
                      "(expected citt\\xE0: is Wine's desktop process running in a locale other "
                      "than code page 1252?)")
    s.dismiss(box)
    # Only ASCII letters are folded: the capital À stays, and no line begins with "Città" spelled so.
    box, _ = s.copy_and_wait("CITT\u00c0", "")
    s.expect_notice(box, "Voltaro", "Voce Non Trovata", "error")
    s.dismiss(box)


def scenario_dictionary_edit(s):
    """A dictionary changed between two lookups is read afresh by the second."""
    app = s.start()
    box, _ = s.lookup("sole", "Traduci - Sole", "Sole sun\n")
    s.dismiss(box)
    app.write_dictionary(["Luna moon", "Sole star, sun"])
    box, _ = s.lookup("luna", "Traduci - Luna", "Luna moon\n")
    s.dismiss(box)
    box, _ = s.lookup("sole", "Traduci - Sole", "Sole star, sun\n")
    s.dismiss(box)


def scenario_close(s):
    """Closing the main dialog, by its close box or by Escape, ends the process."""
    for how, action in (("close box", ("syscommand", SC_CLOSE)), ("Escape", ("key", VK_ESCAPE))):
        app = s.start()
        s.env.ask(action[0], app.hwnd, action[1])
        try:
            app.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            raise Failure(f"closing by {how}: voltaro.exe still runs after 10 s")
        rc, _, _ = s.env.probe("find", MAIN_CAPTION)
        check(rc != 0, f"closing by {how}: the main dialog is still there")
        app.stop()
        s.app = None


SCENARIOS = {
    "road": scenario_road,
    "first-tick": scenario_first_tick,
    "same-text": scenario_same_text,
    "no-entry": scenario_no_entry,
    "stop-start": scenario_stop_start,
    "howto": scenario_howto,
    "about": scenario_about,
    "nested": scenario_nested,
    "accent": scenario_accent,
    "dictionary-edit": scenario_dictionary_edit,
    "close": scenario_close,
}


# ---- Measurements


def measure_latency(env, exe, n):
    """Copy-to-notice time over n copies, each at a random moment of the poll period."""
    s = Session(env, exe)
    words = [("casa", "Traduci - Casa"), ("mare", "Traduci - Mare"), ("sole", "Traduci - Sole")]
    samples, dismissals, arrivals = [], [], []
    try:
        # The first part of the road: from the X11 copy until a Windows program can read the text.
        for i in range(n):
            word = f"arrival{i}"
            watcher = env.start_probe("wait-clipboard", word, APPEAR_MS)
            t0 = s.clip.copy(word)
            rc, out, err = watcher.finish()
            check(rc == 0, f"copying {word!r}: {err.strip()}")
            arrivals.append((float(parse_description(out)["found_at"]) - t0) * 1000)
        s.start()
        for i in range(n):
            time.sleep(random.uniform(0, POLL_MS / 1000))
            text, caption = words[i % len(words)]
            box, latency = s.copy_and_wait(text, caption)
            samples.append(latency * 1000)
            dismissals.append(s.dismiss(box))
    finally:
        s.close()
    report("X11 copy to text readable in Wine", arrivals)
    report("copy-to-notice latency", samples)
    report("OK pressed to notice gone", dismissals)


def report(what, samples):
    ordered = sorted(samples)
    print(f"{what}, ms: " + " ".join(f"{x:.0f}" for x in samples))
    print(f"  n={len(samples)} min={ordered[0]:.0f} median={statistics.median(ordered):.0f} "
          f"p90={ordered[int(0.9 * (len(ordered) - 1))]:.0f} worst={ordered[-1]:.0f} ms")


def measure_startup(env, exe, n):
    times = []
    for _ in range(n):
        app = Voltaro(env, exe)
        try:
            app.start()
            times.append(app.startup_s * 1000)
        finally:
            app.stop()
    report("start to main dialog visible", times)


def cpu_ticks(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime + stime


def prefix_processes(prefix, wanted):
    """Pids of processes of this Wine prefix whose command line contains wanted."""
    pids = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                if wanted.encode() not in f.read():
                    continue
            with open(f"/proc/{pid}/environ", "rb") as f:
                env = dict(e.split(b"=", 1) for e in f.read().split(b"\0") if b"=" in e)
            if os.path.realpath(env.get(b"WINEPREFIX", b"").decode()) == os.path.realpath(prefix):
                pids.append(int(pid))
        except OSError:
            continue
    return pids


def measure_idle_cpu(env, exe, seconds):
    hz = os.sysconf("SC_CLK_TCK")
    app = Voltaro(env, exe)
    try:
        app.start()
        time.sleep(1)
        # The program, the server that delivers its timer messages and Wine's desktop process.
        prefix = os.environ["WINEPREFIX"]
        pids = {"voltaro.exe": app.proc.pid}
        for name in ("wineserver", "explorer.exe"):
            for pid in prefix_processes(prefix, name):
                pids[f"{name} ({pid})"] = pid
        before = {name: cpu_ticks(pid) for name, pid in pids.items()}
        t0 = time.time()
        time.sleep(seconds)
        elapsed = time.time() - t0
        for name, pid in pids.items():
            used = (cpu_ticks(pid) - before[name]) / hz
            print(f"idle CPU over {elapsed:.0f} s: {name} {used:.2f} s = {100 * used / elapsed:.2f} % of one core")
        check(app.alive(), "the program ended while idle")
    finally:
        app.stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--exe", required=True, help="voltaro.exe")
    parser.add_argument("--probe", required=True, help="probe.exe")
    parser.add_argument("--wine", default="wine", help="the wine command")
    parser.add_argument("-n", type=int, default=None, help="copies (latency) or starts (startup)")
    parser.add_argument("--seconds", type=int, default=30, help="idle-cpu: how long to watch")
    parser.add_argument("-v", "--verbose", action="store_true", help="show every probe call and its time")
    parser.add_argument("what", nargs="+",
                        help="scenarios (" + ", ".join(SCENARIOS) + "), all, latency, startup or idle-cpu")
    a = parser.parse_args()
    try:
        env = Env(a.wine, a.probe)
    except Failure as e:
        print(f"FAIL: {e}")
        return 1
    Env.verbose = a.verbose
    names = list(SCENARIOS) if a.what == ["all"] else a.what
    failed = []
    for name in names:
        try:
            if name == "latency":
                measure_latency(env, a.exe, a.n or 20)
            elif name == "startup":
                measure_startup(env, a.exe, a.n or 5)
            elif name == "idle-cpu":
                measure_idle_cpu(env, a.exe, a.seconds)
            elif name in SCENARIOS:
                t0 = time.time()
                s = Session(env, a.exe)
                try:
                    SCENARIOS[name](s)
                finally:
                    s.close()
                print(f"ok   {name} ({time.time() - t0:.1f} s)")
            else:
                print(f"unknown: {name}")
                failed.append(name)
        except (Failure, subprocess.TimeoutExpired) as e:
            print(f"FAIL {name}: {e}")
            failed.append(name)
        sys.stdout.flush()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
