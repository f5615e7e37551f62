#!/usr/bin/env python3
"""End-to-end tests of voltaro.exe under Wine, driven from outside as a user drives it (the
driver, with the fixture dictionary and the decoy beside the executable, is in driver.py).

Each scenario waits for the program's first poll tick before its first copy: the text on the
clipboard at start is offered so that its first read shows (driver.Session.start). Every wait is
for a condition and has a bound; every "nothing appears" check watches for a bounded time (NOTHING_MS). The accent
scenario checks that Wine's code page really is 1252.

    e2e.py --exe voltaro.exe --probe probe.exe SCENARIO...     run scenarios (or "all")

What the program costs under Wine (latency, start-up, idle CPU) is measured by
bench/wine_voltaro.py with the same driver.
"""

import argparse
import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
from driver import (ABOUT_CAPTION, APPEAR_MS, HOWTO_TEXT, IDC_HOWTO, IDC_START, IDC_STOP, IDM_ABOUTBOX,  # noqa: E402
                    IDOK, MAIN_CAPTION, POLL_MS, SC_CLOSE, VK_ESCAPE, WS_EX_APPWINDOW, Env, Failure, Session,
                    check, parse_description, program_under_test, tiny_png)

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
    s.copy_arrived(tiny_png(), target="image/png", holds="")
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


def scenario_close_under_notices(s):
    """Closed while notices are open: the main dialog leaves the screen at once; the process goes
    on, ticks included, while a notice is open, and ends once the last one is answered, whatever
    the order of the answers."""
    app = s.start()
    first, _ = s.lookup("casa", "Traduci - Casa", "Casa house, home\n")
    second, _ = s.lookup("mare", "Traduci - Mare", "Mare sea\n", exclude=[first["hwnd"]])
    # WM_CLOSE: what Close on the taskbar button, a session's end or another program sends.
    s.env.ask("close", app.hwnd)
    s.wait_hidden(app.hwnd, "the main dialog after Close with two notices open")
    check(app.alive(), "voltaro.exe ended with its notices still open")
    # The hidden dialog keeps its poll timer until its window goes: a word copied now is looked up.
    third, _ = s.lookup("sole", "Traduci - Sole", "Sole sun\n", exclude=[first["hwnd"], second["hwnd"]])
    # Answered out of order, the outermost first: it leaves the screen at once.
    s.env.ask("press", first["hwnd"], IDOK)
    s.wait_hidden(first["hwnd"], "the first notice, answered under the others")
    s.dismiss(third)
    check(app.alive(), "voltaro.exe ended with a notice still open")
    check(s.info(second["hwnd"])["visible"] == "1", "the second notice went with the third")
    s.dismiss(second)
    try:
        app.proc.wait(timeout=APPEAR_MS / 1000)
    except subprocess.TimeoutExpired:
        raise Failure("voltaro.exe still runs after the last notice was answered")
    rc, _, _ = s.env.probe("find", MAIN_CAPTION)
    check(rc != 0, "the main dialog is still there")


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
    "close-under-notices": scenario_close_under_notices,
}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--exe", required=True, help="voltaro.exe")
    parser.add_argument("--probe", required=True, help="probe.exe")
    parser.add_argument("--wine", default="wine", help="the wine command")
    parser.add_argument("-v", "--verbose", action="store_true", help="show every probe call and its time")
    parser.add_argument("what", nargs="+", help="scenarios (" + ", ".join(SCENARIOS) + ") or all")
    a = parser.parse_args()
    a.exe = program_under_test(a.exe)
    try:
        env = Env(a.wine, a.probe, server=True)
    except Failure as e:
        print(f"FAIL: {e}")
        return 1
    Env.verbose = a.verbose
    names = list(SCENARIOS) if a.what == ["all"] else a.what
    failed = []
    for name in names:
        try:
            if name in SCENARIOS:
                t0 = time.time()
                s = Session(env, a.exe)
                try:
                    SCENARIOS[name](s)
                except Failure as e:
                    # (A notice that did not come may be a program that is no longer there.)
                    if s.app and s.app.proc and not s.app.alive():
                        raise Failure(f"{e}; voltaro.exe had ended (exit {s.app.proc.returncode}; "
                                      f"Wine's stderr: {s.app.said()})") from None
                    raise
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
    env.close()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
