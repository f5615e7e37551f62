#!/usr/bin/env python3
"""End-to-end tests of voltaro.exe under Wine, driven from outside as a user drives it.

The program is started from a temporary working folder that holds the fixture "lem.voc"; the
executable itself is copied to another folder beside a decoy "lem.voc" whose entries all say
DECOY, so that a program opening the file beside itself (rather than in its current directory)
shows itself at once. Text is put on the X11 clipboard with xclip, as a Linux editor would do
it, and probe.exe (our Win32 console tool) answers questions about the windows.

Nothing outside the program shows when its first poll tick has run, so after the main dialog
appears we wait more than two poll periods before the first copy. Every wait is for a condition
and has a bound; every "nothing appears" check watches for a bounded time (NOTHING_MS).

Needs DISPLAY, WINEPREFIX and a running wineserver (scripts/test.sh provides them). Wine's ANSI
code page follows the Unix locale: we run every Wine process with LC_ALL=C.UTF-8, which Wine maps
to English (United States), code page 1252, and which keeps command lines and the X11 clipboard
in UTF-8. The first scenario checks that the code page really is 1252.

    e2e.py --exe voltaro.exe --probe probe.exe SCENARIO...     run scenarios (or "all")
    e2e.py ... latency [-n 20]                                 copy-to-notice latency
    e2e.py ... startup [-n 5]                                  start to main dialog visible
    e2e.py ... idle-cpu [--seconds 30]                         CPU use of the idle program
"""

import argparse
import os
import random
import re
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time
import zlib

MAIN_CAPTION = "Quirimel"
ABOUT_CAPTION = "Informazioni sul Lemvoc"
HOWTO_TEXT = ("Spostati nei tuoi file di editor, seleziona il testo che vuoi tradurre e clicca i "
              "tasti ctrl e c in contemporanea")
IDOK, IDC_STOP, IDC_START, IDC_HOWTO = 1, 1000, 1001, 1002
IDM_ABOUTBOX, SC_CLOSE, VK_ESCAPE = 0x0010, 0xF060, 0x1B
WS_EX_APPWINDOW = 0x00040000
POLL_MS = 200
NOTHING_MS = 1000      # how long a "nothing appears" check watches
APPEAR_MS = 5000       # bound for what should come within a poll period or two (generous: loaded CI)

# The fixture dictionary, in code page 1252 (the accented entry is the point of one test).
FIXTURE = [
    "Acqua water",
    "Casa house, home",
    "Casale farmhouse",
    "Citt\u00e0 city, town",
    "Mare sea",
    "Sole sun",
    "Zucca pumpkin",
]


def encode_dictionary(lines):
    return "".join(line + "\r\n" for line in lines).encode("cp1252")


def tiny_png():
    """A valid 2 x 2 PNG picture."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"\x00" + b"\xff\x00\x00" * 2 + b"\x00" + b"\x00\xff\x00" * 2
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 2, 2, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def unescape(text):
    """Undoes probe.exe's escaping of control characters and backslashes."""
    return re.sub(r"\\(x[0-9A-F]{2}|.)",
                  lambda m: {"n": "\n", "r": "\r", "t": "\t", "\\": "\\"}.get(
                      m.group(1), chr(int(m.group(1)[1:], 16)) if m.group(1)[0] == "x" else m.group(0)),
                  text)


def parse_description(out):
    return {key: unescape(value) for key, _, value in
            (line.partition("=") for line in out.splitlines() if "=" in line)}


class Env:
    """The Wine side: the wine command, the probe and the environment every Wine process gets."""

    def __init__(self, wine, probe):
        for var in ("DISPLAY", "WINEPREFIX"):
            if not os.environ.get(var):
                raise Failure(f"{var} is not set: run the tests through scripts/test.sh, which "
                              "provides an X display, a Wine prefix and a running wineserver")
        self.wine = wine
        self.probe_exe = probe
        self.env = dict(os.environ)
        # C.UTF-8: Wine's ANSI code page 1252 and UTF-8 on the Unix side (see the top).
        self.env.update(LC_ALL="C.UTF-8", WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")

    verbose = False

    def probe(self, *args, timeout=30):
        """Runs one probe command; returns (exit status, stdout, stderr)."""
        t0 = time.time()
        result = self.start_probe(*args, watching=False).finish(timeout)
        if self.verbose:
            print(f"  {time.time() - t0:6.3f} s  probe {' '.join(map(str, args))} -> {result[0]}")
        return result

    def ask(self, *args, timeout=30):
        """Runs a probe command that must succeed; returns its stdout."""
        rc, out, err = self.probe(*args, timeout=timeout)
        if rc != 0:
            raise Failure(f"probe {' '.join(map(str, args))}: {err.strip() or out.strip()} (exit {rc})")
        return out

    def start_probe(self, *args, watching=True):
        """Starts a probe command; with watching, returns once it watches (it says "waiting")."""
        run = ProbeRun([self.wine, self.probe_exe, *map(str, args)], self.env)
        if watching:
            run.wait_watching()
        return run


class ProbeRun:
    """One probe process. Its output goes to files, not pipes: a Wine process may start Wine's
    desktop process (explorer), which inherits its output handles and outlives it, and a reader
    waiting for the end of a pipe would then wait for the desktop to end."""

    def __init__(self, cmd, env):
        self.cmd = cmd
        self.out = tempfile.TemporaryFile()
        self.err = tempfile.TemporaryFile()
        self.proc = subprocess.Popen(cmd, env=env, stdin=subprocess.DEVNULL, stdout=self.out, stderr=self.err)

    def _read(self, f):
        f.seek(0)
        return f.read().decode("utf-8", "replace")

    def wait_watching(self, timeout=30):
        deadline = time.time() + timeout
        while "waiting\n" not in self._read(self.err):
            if self.proc.poll() is not None or time.time() > deadline:
                raise Failure(f"{' '.join(self.cmd[1:])} did not start watching: {self._read(self.err).strip()}")
            time.sleep(0.002)

    def finish(self, timeout=30):
        """Waits for the end; returns (exit status, stdout, stderr without the "waiting" line)."""
        try:
            rc = self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            raise Failure(f"{' '.join(self.cmd[1:])} did not end within {timeout} s")
        out, err = self._read(self.out), self._read(self.err).replace("waiting\n", "", 1)
        self.out.close()
        self.err.close()
        return rc, out, err


class Clipboard:
    """Puts text on the X11 CLIPBOARD selection with xclip, as a Linux program's Ctrl+C does.

    xclip stays in the foreground (-verbose) serving the selection, so we know its process, and
    it ends by itself when the next copy takes the selection over."""

    def __init__(self, env):
        self.env = env
        self.owners = []

    def copy(self, text, target=None):
        """Copies text (str: UTF-8, or bytes); returns the Unix time just before the copy."""
        data = text.encode("utf-8") if isinstance(text, str) else text
        cmd = ["xclip", "-selection", "clipboard", "-verbose", "-i"]
        if target:
            cmd += ["-t", target]
        t0 = time.time()
        p = subprocess.Popen(cmd, env=self.env, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE)
        p.stdin.write(data)
        p.stdin.close()
        # It says so once it owns the selection and serves it.
        for line in p.stderr:
            if line.startswith(b"Waiting for selection requests"):
                break
        else:
            raise Failure(f"xclip did not take the clipboard (exit {p.wait()})")
        self.owners = [q for q in self.owners if q.poll() is None] + [p]
        return t0

    def close(self):
        for p in self.owners:
            if p.poll() is None:
                p.kill()
            p.wait()
        self.owners = []


class Voltaro:
    """One run of the program: its folders, its process and its main dialog."""

    def __init__(self, env, exe, dictionary=None, args=()):
        self.env = env
        self.root = tempfile.mkdtemp(prefix="voltaro-e2e-")
        self.workdir = os.path.join(self.root, "work")
        self.exedir = os.path.join(self.root, "program")
        os.makedirs(self.workdir)
        os.makedirs(self.exedir)
        self.exe = os.path.join(self.exedir, "voltaro.exe")
        shutil.copy(exe, self.exe)
        self.dictionary = os.path.join(self.workdir, "lem.voc")
        self.write_dictionary(FIXTURE if dictionary is None else dictionary)
        decoy = [line.split(" ")[0] + " DECOY: read from beside the executable" for line in FIXTURE]
        with open(os.path.join(self.exedir, "lem.voc"), "wb") as f:
            f.write(encode_dictionary(decoy))
        self.args = list(args)
        self.proc = None
        self.hwnd = None

    def write_dictionary(self, lines):
        with open(self.dictionary, "wb") as f:
            f.write(encode_dictionary(lines))

    def start(self):
        rc, out, _ = self.env.probe("find", MAIN_CAPTION)
        check(rc != 0, f"a \"{MAIN_CAPTION}\" window ({out.strip()}) is open before the start: "
                       "an earlier run was left over")
        watcher = self.env.start_probe("wait-window", MAIN_CAPTION, 15000)
        t0 = time.time()
        # No output pipes: a Wine process must not hold the test's pipes open.
        self.proc = subprocess.Popen([self.env.wine, self.exe, *self.args], cwd=self.workdir,
                                     env=self.env.env, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        rc, out, err = watcher.finish()
        if rc != 0:
            raise Failure(f"the main dialog \"{MAIN_CAPTION}\" did not appear: {err.strip()}")
        self.hwnd = out.split()[0]
        found = re.search(r"found_at=([0-9.]+)", err)
        self.startup_s = float(found.group(1)) - t0 if found else None
        # The first tick only records the clipboard; give it two periods and a margin.
        time.sleep(2 * POLL_MS / 1000 + 0.05)
        return self

    def alive(self):
        return self.proc is not None and self.proc.poll() is None

    def dictionary_handles(self):
        """How many of the process's open files are the fixture dictionary (and the decoy)."""
        fixture = decoy = 0
        fd_dir = f"/proc/{self.proc.pid}/fd"
        for fd in os.listdir(fd_dir):
            try:
                target = os.readlink(os.path.join(fd_dir, fd))
            except OSError:
                continue
            fixture += target == self.dictionary
            decoy += target == os.path.join(self.exedir, "lem.voc")
        return fixture, decoy

    def wait_dictionary_handles(self, expected, ms=APPEAR_MS):
        deadline = time.time() + ms / 1000
        while True:
            fixture, decoy = self.dictionary_handles()
            check(decoy == 0, "the program opened the lem.voc beside the executable")
            if fixture == expected:
                return
            if time.time() > deadline:
                raise Failure(f"expected lem.voc open {expected} time(s), it is open {fixture} time(s)")
            time.sleep(0.01)

    def stop(self):
        if self.proc is not None and self.proc.poll() is None:
            self.proc.kill()
        if self.proc is not None:
            self.proc.wait()
        shutil.rmtree(self.root, ignore_errors=True)


# ---- Helpers shared by the scenarios


class Session:
    def __init__(self, env, exe):
        self.env = env
        self.exe = exe
        self.clip = Clipboard(env.env)
        self.app = None

    def start(self, clipboard="(e2e start)", **kwargs):
        """Starts the program with a known text on the clipboard, which its first tick records:
        a text left over from an earlier run would otherwise swallow a first copy of the same."""
        self.copy_arrived(clipboard)
        self.app = Voltaro(self.env, self.exe, **kwargs)
        return self.app.start()

    def close(self):
        if self.app:
            self.app.stop()
        self.clip.close()

    def copy_and_wait(self, text, caption_prefix, exclude=()):
        """Copies text and waits for the notice; returns its description and the latency (s)."""
        args = ["wait-msgbox", caption_prefix, APPEAR_MS]
        for hwnd in exclude:
            args += ["--not", hwnd]
        watcher = self.env.start_probe(*args)
        t0 = self.clip.copy(text)
        rc, out, err = watcher.finish()
        if rc != 0:
            raise Failure(f"after copying {text!r}: {err.strip()}")
        box = parse_description(out)
        return box, float(box["found_at"]) - t0

    def expect_nothing(self, what, exclude=()):
        args = ["no-msgbox", "", NOTHING_MS]
        for hwnd in exclude:
            args += ["--not", hwnd]
        rc, out, _ = self.env.probe(*args)
        if rc != 0:
            box = parse_description(out)
            raise Failure(f"{what}: expected no message box for {NOTHING_MS} ms, got "
                          f"{box.get('caption')!r} / {box.get('text')!r}")

    def copy_arrived(self, text):
        """Copies text and waits until the Windows side of the clipboard holds it."""
        self.clip.copy(text)
        self.env.ask("wait-clipboard", text, APPEAR_MS)

    def copy_expect_nothing(self, text, exclude=()):
        # Watching starts once the text is there, so the program has had its ticks to react.
        self.copy_arrived(text)
        self.expect_nothing(f"after copying {text!r}", exclude)

    def dismiss(self, box):
        """Presses OK; returns once the box is gone, with the time that took (ms)."""
        out = self.env.ask("dismiss", box["hwnd"], APPEAR_MS)
        return float(parse_description(out)["gone_after_ms"])

    def expect_notice(self, box, caption, text, icon):
        """A notice: caption, text, icon, OK only, owned by the main dialog."""
        for key, want in (("caption", caption), ("text", text), ("icon", icon),
                          ("buttons", "1:OK"), ("owner", self.app.hwnd),
                          ("owner_caption", MAIN_CAPTION)):
            check(box.get(key) == want, f"notice {key}: expected {want!r}, got {box.get(key)!r} "
                                        f"(caption {box.get('caption')!r}, text {box.get('text')!r})")

    def lookup(self, text, caption, line, exclude=()):
        """Copies text, expects the entry notice, returns it (still open)."""
        box, latency = self.copy_and_wait(text, "", exclude)
        self.expect_notice(box, caption, line, "question")
        return box, latency

    def is_enabled(self, ctrl=None):
        args = ["is-enabled", self.app.hwnd] + ([ctrl] if ctrl is not None else [])
        return self.env.ask(*args).strip() == "1"

    def wait_enabled(self, ctrl, want, what):
        deadline = time.time() + APPEAR_MS / 1000
        while self.is_enabled(ctrl) != want:
            check(time.time() < deadline, f"{what}: expected {'enabled' if want else 'disabled'}")
            time.sleep(0.02)

    def info(self, hwnd=None):
        return parse_description(self.env.ask("info", hwnd or self.app.hwnd))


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
