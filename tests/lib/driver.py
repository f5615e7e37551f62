"""The driver of voltaro.exe under Wine, shared by the end-to-end and desktop tiers and the
benchmarks: the Wine environment, probe.exe runs, the X11 clipboard, one run of the program, and a
session that copies words and reads the notices.

The program is started from a temporary working folder that holds the fixture "lem.voc"; the
executable itself is copied to another folder beside a decoy "lem.voc" whose entries all say
DECOY, so that a program opening the file beside itself (rather than in its current directory)
shows itself at once. Text is put on the X11 clipboard with xclip, as a Linux editor would do
it, and probe.exe (our Win32 console tool) answers questions about the windows.

Needs DISPLAY, WINEPREFIX and a running wineserver (scripts/test.sh provides them). Wine's ANSI
code page follows the Unix locale: every Wine process runs with LC_ALL=C.UTF-8, which Wine maps
to English (United States), code page 1252, and which keeps command lines and the X11 clipboard
in UTF-8.
"""

import os
import re
import select
import shutil
import struct
import subprocess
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
START_MS = 15000       # bound for starting the program and its first tick (a first Wine start is slow)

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


PACKAGES_TABLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "lib", "packages.tsv")


def tool_packages():
    """{command: Debian package} of every command the scripts and tests call, from the one table
    of packages (scripts/lib/packages.tsv)."""
    table = {}
    with open(PACKAGES_TABLE, encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if line.startswith("#") or len(fields) < 3:
                continue
            for tool in fields[2].split():
                table.setdefault(tool, fields[0])
    return table


def missing_tools(*tools):
    """The tools of tools that are not on PATH, each with the package that brings it."""
    packages = tool_packages()
    unlisted = "none: add it to scripts/lib/packages.tsv"
    return [f"{t} (Debian package {packages.get(os.path.basename(t), unlisted)})"
            for t in tools if shutil.which(t) is None]


def require_tools(*tools):
    """Fails, naming the package to install, when one of tools is not on PATH: a missing tool is
    a failed test with its cause on screen, never a traceback half-way through a scenario."""
    missing = missing_tools(*tools)
    check(not missing, "missing tools: " + ", ".join(missing) + "; scripts/test.sh installs them")


def program_under_test(exe):
    """The program a driver starts: exe, its --exe, unless VOLTARO_PROGRAM names another (the test
    command's stand-in, a program that shows nothing, with which every tier must fail)."""
    instead = os.environ.get("VOLTARO_PROGRAM")
    if instead:
        print(f"program under test: {instead} (VOLTARO_PROGRAM)")
        return instead
    return exe


def unescape(text):
    """Undoes probe.exe's escaping of control characters and backslashes."""
    return re.sub(r"\\(x[0-9A-F]{2}|.)",
                  lambda m: {"n": "\n", "r": "\r", "t": "\t", "\\": "\\"}.get(
                      m.group(1), chr(int(m.group(1)[1:], 16)) if m.group(1)[0] == "x" else m.group(0)),
                  text)


def colour_share(path, rect, colour):
    """Share of the pixels in rect (x, y, w, h) of a screenshot that are of the colour (r, g, b),
    within 8 per channel. (The screen tiers judge what a user sees by it.)"""
    rx, ry, rw, rh = rect
    raw = subprocess.run(["convert", path, "-crop", f"{rw}x{rh}+{rx}+{ry}", "+repage", "-depth", "8", "rgb:-"],
                         stdout=subprocess.PIPE, check=True).stdout
    n = len(raw) // 3
    hits = sum(1 for i in range(0, n * 3, 3) if all(abs(raw[i + k] - colour[k]) <= 8 for k in range(3)))
    return hits / max(n, 1)


def parse_description(out):
    return {key: unescape(value) for key, _, value in
            (line.partition("=") for line in out.splitlines() if "=" in line)}


class Env:
    """The Wine side: the wine command, the probe and the environment every Wine process gets."""

    def __init__(self, wine, probe, server=False, env=None):
        """env: the environment of the Wine processes and the X11 tools (DISPLAY, WINEPREFIX), by
        default this process's. With server, the probe's questions go to one probe process that
        answers them in turn (probe serve), not to a process each: a Wine process takes a few
        tenths of a second to start. The commands started in the background (start_probe) are
        processes of their own."""
        base = os.environ if env is None else env
        for var in ("DISPLAY", "WINEPREFIX"):
            if not base.get(var):
                raise Failure(f"{var} is not set: run the tests through scripts/test.sh, which "
                              "provides an X display, a Wine prefix and a running wineserver")
        require_tools("xclip", wine)
        self.wine = wine
        self.probe_exe = probe
        self.env = dict(base)
        # C.UTF-8: Wine's ANSI code page 1252 and UTF-8 on the Unix side (see the top).
        self.env.update(LC_ALL="C.UTF-8", WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
        # (VOLTARO_PROBE_SERVER=no: a process per question, as for a look at one that misbehaves.)
        server = server and os.environ.get("VOLTARO_PROBE_SERVER") != "no"
        self.server = ProbeServer([self.wine, self.probe_exe], self.env) if server else None

    verbose = False

    def close(self):
        """Ends the probe server, if there is one (it ends by itself when this process ends)."""
        if self.server:
            self.server.close()

    def probe(self, *args, timeout=30):
        """Runs one probe command; returns (exit status, stdout, stderr). The probe says why
        whenever it fails, so a run that failed with nothing said never got going (under load,
        Wine now and then ends a process at its start): it is run once more."""
        t0 = time.time()
        # (Wine under load now and then ends a process, the server too: a question the server
        # could not answer goes to a probe of its own, and the next one to a new server.)
        result = self.server.ask(args, timeout) if self.server else None
        if result is None:
            result = self.start_probe(*args, watching=False).finish(timeout)
            if result[0] != 0 and not result[1].strip() and not result[2].strip():
                print(f"  (probe {args[0]} ended at its start with nothing said, exit {result[0]}: run again)")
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

    def run(self, exe, *args, timeout=30):
        """Runs another Windows program of the tests to its end; returns (exit status, stdout, stderr)."""
        return ProbeRun([self.wine, exe, *map(str, args)], self.env).finish(timeout)

    def start_probe(self, *args, watching=True):
        """Starts a probe command; with watching, returns once it watches (it says "waiting"). One
        that ended at its start with nothing said is started once more, as in probe()."""
        run = ProbeRun([self.wine, self.probe_exe, *map(str, args)], self.env)
        if watching and not run.wait_watching():
            print(f"  (probe {args[0]} ended at its start with nothing said, exit {run.proc.returncode}: run again)")
            run = ProbeRun([self.wine, self.probe_exe, *map(str, args)], self.env)
            if not run.wait_watching():
                raise Failure(f"probe {' '.join(map(str, args))} ended at its start twice with nothing said "
                              f"(exit {run.proc.returncode})")
        return run


class ProbeServer:
    """One probe process answering commands in turn (probe serve): a command a line, an answer
    framed as "=probe STATUS OUT-BYTES ERR-BYTES" and the bytes. A server that has ended (under load
    Wine now and then ends a process at its start) is started again for the next question; one
    that does not answer within the bound is ended, and the question fails as a probe process of
    its own would."""

    def __init__(self, cmd, env):
        self.cmd, self.env, self.proc = cmd + ["serve"], env, None

    def start(self):
        # (The server writes every answer, the reasons too, to stdout; what comes on its stderr is
        # Wine's own, kept for a server that ends before it answers.)
        self.err = tempfile.TemporaryFile()
        self.proc = subprocess.Popen(self.cmd, env=self.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=self.err)
        self.buf = b""

    def close(self):
        if self.proc:
            try:
                self.proc.stdin.close()
                self.proc.wait(5)
            except (OSError, subprocess.TimeoutExpired):
                self.proc.kill()
                self.proc.wait()
            self.proc.stdout.close()
            self.proc = None
            self.err.close()

    def ended(self):
        """How the server that stopped answering ended: its exit status and Wine's last words."""
        try:
            rc = self.proc.wait(5)
        except subprocess.TimeoutExpired:
            rc = "still running, its output closed"
        self.err.seek(0)
        said = self.err.read().decode("utf-8", "replace").strip()[-400:]
        return f"exit {rc}" + (f": {said}" if said else ", nothing said")

    def ask(self, args, timeout):
        """The server's answer, or None when the server ended twice before it gave one (the
        question is then the caller's to ask another way)."""
        for attempt in (1, 2):
            if self.proc is None or self.proc.poll() is not None:
                self.close()
                self.start()
            try:
                return self.exchange(args, timeout)
            except (BrokenPipeError, EOFError):
                how = self.ended()
                self.close()
                again = "started again" if attempt == 1 else "asked of a probe process of its own"
                print(f"  (the probe server ended before it answered {args[0]} ({how}): {again})")
        return None

    def exchange(self, args, timeout):
        escape = lambda a: str(a).replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n")  # noqa: E731
        self.proc.stdin.write(("\t".join(escape(a) for a in args) + "\n").encode())
        self.proc.stdin.flush()
        deadline = time.time() + timeout
        self.read_until(lambda: b"\n" in self.buf, deadline, args, timeout)
        line, self.buf = self.buf.split(b"\n", 1)
        _, status, n_out, n_err = line.decode().split()
        size = int(n_out) + int(n_err)
        self.read_until(lambda: len(self.buf) >= size, deadline, args, timeout)
        body, self.buf = self.buf[:size], self.buf[size:]
        out, err = body[:int(n_out)].decode("utf-8", "replace"), body[int(n_out):].decode("utf-8", "replace")
        return int(status), out, err.replace("waiting\n", "", 1)

    def read_until(self, done, deadline, args, timeout):
        fd = self.proc.stdout.fileno()
        while not done():
            left = deadline - time.time()
            if left <= 0:
                self.proc.kill()
                self.close()
                raise Failure(f"probe {' '.join(map(str, args))} did not end within {timeout} s")
            if select.select([fd], [], [], left)[0]:
                chunk = os.read(fd, 65536)
                if not chunk:
                    raise EOFError
                self.buf += chunk


class ProbeRun:
    """One probe process. Its output goes to files, not pipes: a Wine process may start Wine's
    desktop process (explorer), which inherits its output handles and outlives it, and a reader
    waiting for the end of a pipe would then wait for the desktop to end."""

    def __init__(self, cmd, env):
        self.cmd = cmd
        # The process appends to its files, and they are read through descriptors of their own:
        # reading while it writes must not move where its next line goes.
        writers = []
        for name in ("out", "err"):
            fd, path = tempfile.mkstemp(prefix=f"voltaro-probe-{name}-")
            os.close(fd)
            writers.append(os.open(path, os.O_WRONLY | os.O_APPEND))
            setattr(self, name, open(path, "rb"))
            os.unlink(path)
        try:
            self.proc = subprocess.Popen(cmd, env=env, stdin=subprocess.DEVNULL, stdout=writers[0], stderr=writers[1])
        finally:
            for fd in writers:
                os.close(fd)

    def _read(self, f):
        f.seek(0)
        return f.read().decode("utf-8", "replace")

    def wait_watching(self, timeout=30):
        """Waits until the probe says "waiting"; False when it ended first with nothing said."""
        deadline = time.time() + timeout
        while "waiting\n" not in self._read(self.err):
            ended = self.proc.poll() is not None
            if ended and not self._read(self.err).strip() and not self._read(self.out).strip():
                return False
            if ended or time.time() > deadline:
                raise Failure(f"{' '.join(self.cmd[1:])} did not start watching (exit {self.proc.poll()}): "
                              f"{self._read(self.err).strip()}")
            time.sleep(0.002)
        return True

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
        watcher = self.env.start_probe("wait-window", MAIN_CAPTION, START_MS)
        t0 = time.time()
        # No output pipes: a Wine process must not hold the test's pipes open. What Wine says
        # goes to a file, for a program that ends when it should not (said()).
        self.stderr_path = os.path.join(self.root, "wine-stderr.txt")
        with open(self.stderr_path, "wb") as err_file:
            self.proc = subprocess.Popen([self.env.wine, self.exe, *self.args], cwd=self.workdir,
                                         env=self.env.env, stdin=subprocess.DEVNULL,
                                         stdout=subprocess.DEVNULL, stderr=err_file)
        rc, out, err = watcher.finish()
        if rc == 0 and not out.split():
            # A watcher that ended with success and nothing said did not run its command (seen
            # once under load, as Wine now and then ends a process at its start): asked again.
            print("  (probe wait-window ended at its start with nothing said, exit 0: asked again)")
            rc, out, err = self.env.probe("wait-window", MAIN_CAPTION, START_MS)
        if rc != 0:
            raise Failure(f"the main dialog \"{MAIN_CAPTION}\" did not appear: {err.strip()}")
        self.hwnd = out.split()[0]
        found = re.search(r"found_at=([0-9.]+)", err)
        self.startup_s = float(found.group(1)) - t0 if found else None
        return self

    def alive(self):
        return self.proc is not None and self.proc.poll() is None

    def said(self):
        """The last of what Wine wrote on the program's stderr, or "nothing said"."""
        try:
            with open(self.stderr_path, "rb") as f:
                text = f.read().decode("utf-8", "replace").strip()
        except OSError:
            text = ""
        return text[-400:] if text else "nothing said"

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
        """Starts the program with a known text on the clipboard (a text left over from an earlier
        run would otherwise swallow a first copy of the same) and waits for its first tick, which
        records that text.

        Of a tick only its clipboard read shows outside the program. So the text is offered as
        many Windows programs copy, handed over only when a program asks for it: probe.exe sees
        the first read, and that the reader opened the clipboard for no window of its own, as the
        watcher does (Wine's bridge to X11 opens it for its window). Its end means the program
        has read the text and closed the clipboard again."""
        offer = self.env.start_probe("offer-clipboard", clipboard, START_MS)
        try:
            self.app = Voltaro(self.env, self.exe, **kwargs)
            self.app.start()
        except BaseException:
            offer.proc.kill()
            offer.finish()
            raise
        rc, out, err = offer.finish(START_MS / 1000 + 10)
        if rc != 0:
            raise Failure(f"the program's first tick did not read the clipboard: {err.strip()}")
        reader = parse_description(out).get("reader")
        check(reader == "0x0", f"the clipboard was first read by the program of window {reader}, "
                               "not by the watcher, which opens it for no window")
        return self.app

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

    def copy_arrived(self, text, target=None, holds=None):
        """Copies text (as target, if given) and waits until the Windows side of the clipboard
        holds it (or holds, the text it is to read as: "" for none)."""
        # (Read only once Wine has begun to import the copy: see probe's wait-clipboard.)
        since = self.env.ask("clipboard-sequence").strip()
        self.clip.copy(text, target=target)
        self.env.ask("wait-clipboard", text if holds is None else holds, APPEAR_MS, "--since", since)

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

    def wait_hidden(self, hwnd, what):
        """Waits until the window is off the screen (not visible), though it may still exist."""
        deadline = time.time() + APPEAR_MS / 1000
        while self.info(hwnd)["visible"] != "0":
            check(time.time() < deadline, f"{what}: still on the screen after {APPEAR_MS} ms")
            time.sleep(0.02)

    def info(self, hwnd=None):
        return parse_description(self.env.ask("info", hwnd or self.app.hwnd))
