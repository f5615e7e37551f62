#!/usr/bin/env python3
"""voltaro.exe under Wine, measured as a user meets it: how long from copy to notice, from start to
main dialog, what a large dictionary costs, and what the idle 200 ms tick costs.

    wine_voltaro.py --exe voltaro.exe --probe probe.exe latency [-n 20]
    wine_voltaro.py --exe voltaro.exe --probe probe.exe startup [-n 5]
    wine_voltaro.py --exe voltaro.exe --probe probe.exe dictionary --dictionary FILE [-n 20]
    wine_voltaro.py --exe voltaro.exe --probe probe.exe idle [--seconds 60] [--ticking-only]
    wine_voltaro.py --exe voltaro.exe --probe probe.exe idle-floor --floor idle_floor.exe
                    [--before OLD.exe] [--seconds 60]

Drives the program with the end-to-end tier's driver (tests/lib/driver.py) and its fixture
dictionary; every copy comes at a random moment of the poll period, and each notice is dismissed
before the next copy. bench/latency.sh runs latency, startup and idle on a private display.

latency: the time from an X11 copy until a Windows program can read the text (probe.exe
wait-clipboard, without Voltaro running), then with Voltaro running the copy-to-notice time of
words the fixture has and the time from OK pressed to the notice gone.

startup: the time from starting `wine voltaro.exe` until its main dialog is visible.

dictionary: xclip puts words that the dictionary lacks on the X11 clipboard; probe.exe waits for
the notice ("Voltaro" / "Voce Non Trovata") and presses OK. Meanwhile a thread watches
/proc/PID/fd for the dictionary: the time from its opening to its closing is the lookup's
reading, the scan seen from outside. The same runs with the small fixture dictionary; the
difference of the copy-to-notice medians is what the dictionary's size costs.

idle: the CPU time (from /proc) of voltaro.exe, of the wineserver that delivers its timer
messages and of Wine's desktop process (explorer.exe, which bridges the X11 clipboard) over the
given time with the poll timer running and the clipboard unchanged; then (unless --ticking-only)
the same after pressing Stop, which kills the timer. The difference is the ticks' own cost.

idle-floor: side by side in one run, one after another, each for the given time with the clipboard
unchanged: a Win32 program that does nothing but run a 200 ms timer (the floor), voltaro.exe as it
was before (--before), and voltaro.exe; for each, its own CPU, the wineserver's and the desktop
process's.

Needs DISPLAY, WINEPREFIX and a running wineserver."""
import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "lib"))
import driver as e2e  # noqa: E402

# Words that no entry begins with (their folded forms are checked against the dictionary).
MISSES = ["casamatta", "kzar", "zuzzurellone", "quixotico", "wolframio", "jazzista"]
# Words of the fixture dictionary, with the caption of their notice.
HITS = [("casa", "Traduci - Casa"), ("mare", "Traduci - Mare"), ("sole", "Traduci - Sole")]


# ---- Figures

def summary(samples):
    ordered = sorted(samples)
    return (f"n={len(ordered)} min={ordered[0]:.0f} median={statistics.median(ordered):.0f} "
            f"p90={ordered[int(0.9 * (len(ordered) - 1))]:.0f} worst={ordered[-1]:.0f} ms")


def report(what, samples):
    print(f"{what}, ms: " + " ".join(f"{x:.0f}" for x in samples))
    print(f"  {summary(samples)}")


# ---- Copy to notice

def copies_to_notices(s, n, words, text=None):
    """n copies of words (text, caption) in turn, each at a random moment of the poll period, with
    a running session; returns the copy-to-notice and the OK-to-gone times (ms). With text, every
    notice must say it."""
    latencies, dismissals = [], []
    for i in range(n):
        time.sleep(random.uniform(0, e2e.POLL_MS / 1000))
        word, caption = words[i % len(words)]
        box, latency = s.copy_and_wait(word, caption)
        e2e.check(text is None or box.get("text") == text, f"unexpected notice {box.get('text')!r}")
        latencies.append(latency * 1000)
        dismissals.append(s.dismiss(box))
    return latencies, dismissals


def measure_latency(env, exe, n):
    s = e2e.Session(env, exe)
    arrivals = []
    try:
        # The first part of the road: from the X11 copy until a Windows program can read the text.
        for i in range(n):
            word = f"arrival{i}"
            watcher = env.start_probe("wait-clipboard", word, e2e.APPEAR_MS)
            t0 = s.clip.copy(word)
            rc, out, err = watcher.finish()
            e2e.check(rc == 0, f"copying {word!r}: {err.strip()}")
            arrivals.append((float(e2e.parse_description(out)["found_at"]) - t0) * 1000)
        s.start()
        latencies, dismissals = copies_to_notices(s, n, HITS)
    finally:
        s.close()
    report("X11 copy to text readable in Wine", arrivals)
    report("copy-to-notice latency", latencies)
    report("OK pressed to notice gone", dismissals)


def measure_startup(env, exe, n):
    times = []
    for _ in range(n):
        app = e2e.Voltaro(env, exe)
        try:
            app.start()
            times.append(app.startup_s * 1000)
        finally:
            app.stop()
    report("start to main dialog visible", times)


class OpenWatch(threading.Thread):
    """Records the spans of time during which a process holds a given file open."""

    def __init__(self, pid, path):
        super().__init__(daemon=True)
        self.fd_dir = f"/proc/{pid}/fd"
        self.path = os.path.realpath(path)
        self.spans = []
        self.stopping = False

    def is_open(self):
        try:
            fds = os.listdir(self.fd_dir)
        except OSError:
            return False
        for fd in fds:
            try:
                if os.readlink(os.path.join(self.fd_dir, fd)) == self.path:
                    return True
            except OSError:
                pass
        return False

    def run(self):
        opened = None
        while not self.stopping:
            now = time.perf_counter()
            if self.is_open():
                if opened is None:
                    opened = now
            elif opened is not None:
                self.spans.append(now - opened)
                opened = None
            # A short pause: polling flat out would take a core from the program it measures.
            time.sleep(0.0005)


def misses_with(env, exe, dictionary, n):
    """Copy-to-notice times of n misses, and how long each lookup held the dictionary open (ms),
    with the given dictionary in place of the fixture (None: the fixture)."""
    s = e2e.Session(env, exe)
    try:
        s.start()
        if dictionary:
            os.remove(s.app.dictionary)
            try:
                os.link(dictionary, s.app.dictionary)
            except OSError:
                shutil.copyfile(dictionary, s.app.dictionary)
        watch = OpenWatch(s.app.proc.pid, s.app.dictionary)
        watch.start()
        latencies, _ = copies_to_notices(s, n, [(word, "Voltaro") for word in MISSES], "Voce Non Trovata")
        watch.stopping = True
        watch.join()
    finally:
        s.close()
    return latencies, [span * 1000 for span in watch.spans]


def measure_dictionary(env, exe, dictionary, n):
    with open(dictionary, "rb") as f:
        head = f.read(1 << 20)
    for word in MISSES:
        folded = word[0].upper() + word[1:]
        e2e.check(b"\n" + folded.encode() not in head and not head.startswith(folded.encode()),
                  f"{folded} begins an entry of the dictionary")
    size_mb = os.path.getsize(dictionary) / 1e6
    for label, used in ((f"{size_mb:.0f} MB dictionary", dictionary), ("7-line fixture", None)):
        latencies, spans = misses_with(env, exe, used, n)
        print(f"{label}: copy to notice {summary(latencies)}")
        if spans:
            print(f"{label}: dictionary open (the scan) {summary(spans)}")
        sys.stdout.flush()


# ---- Idle CPU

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


def watched_processes(label, pid):
    """The program, and the processes of its Wine prefix that work for it: the wineserver, which
    delivers its timer messages, and Wine's desktop process (explorer.exe)."""
    pids = {label: pid}
    for name in ("wineserver", "explorer.exe"):
        for other in prefix_processes(os.environ["WINEPREFIX"], name):
            pids[f"{name} ({other})"] = other
    return pids


def cpu_seconds(pids):
    """User and system time of each process so far, from /proc/PID/stat."""
    hz = os.sysconf("SC_CLK_TCK")
    times = {}
    for name, pid in pids.items():
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        times[name] = (int(fields[11]) + int(fields[12])) / hz
    return times


def cpu_used(pids, seconds):
    """The CPU seconds each process uses over the next seconds, and the time that really passed."""
    before, t0 = cpu_seconds(pids), time.time()
    time.sleep(seconds)
    after, elapsed = cpu_seconds(pids), time.time() - t0
    return {name: after[name] - before[name] for name in pids}, elapsed


def measure_idle(env, exe, seconds, ticking_only):
    """CPU of voltaro.exe and Wine's processes over seconds, ticking, then stopped."""
    s = e2e.Session(env, exe)
    try:
        s.start()
        pids = watched_processes("voltaro.exe", s.app.proc.pid)
        used = {}
        for phase in ("ticking",) if ticking_only else ("ticking", "stopped"):
            if phase == "stopped":
                env.ask("press", s.app.hwnd, e2e.IDC_STOP)
                s.wait_enabled(e2e.IDC_STOP, False, "Stop after pressing Stop")
            time.sleep(1)
            used[phase], elapsed = cpu_used(pids, seconds)
            for name in pids:
                print(f"{phase}: {name} {used[phase][name]:.2f} s of CPU in {elapsed:.0f} s "
                      f"= {100 * used[phase][name] / elapsed:.2f} % of one core")
        if not ticking_only:
            ticks = seconds * 1000 / e2e.POLL_MS
            for name in pids:
                per_tick = (used["ticking"][name] - used["stopped"][name]) / ticks
                print(f"the ticks' own cost, {name}: {per_tick * 1e6:.0f} us per tick, "
                      f"{per_tick * 3600 * 1000 / e2e.POLL_MS:.1f} s of CPU per hour")
        e2e.check(s.app.alive(), "the program ended while idle")
    finally:
        s.close()


def measure_idle_floor(env, programs, seconds):
    """Idle CPU of each (label, exe, is_voltaro) in turn, with the wineserver's and the desktop's."""
    rows = []
    for label, exe, is_voltaro in programs:
        s = e2e.Session(env, exe) if is_voltaro else None
        floor = None
        try:
            if s:
                s.start()
                pid = s.app.proc.pid
            else:
                floor = subprocess.Popen([env.wine, exe], env=env.env, stdin=subprocess.DEVNULL,
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                pid = floor.pid
            time.sleep(2)
            used, elapsed = cpu_used(watched_processes("program", pid), seconds)
            share = {name: 100 * value / elapsed for name, value in used.items()}
            server = sum(v for k, v in share.items() if k.startswith("wineserver"))
            desktop = sum(v for k, v in share.items() if k.startswith("explorer.exe"))
            rows.append((label, share["program"], server, desktop))
            e2e.check(floor is None or floor.poll() is None, f"{label} ended while idle")
            e2e.check(s is None or s.app.alive(), f"{label} ended while idle")
        finally:
            if s:
                s.close()
            if floor:
                floor.kill()
                floor.wait()
    print(f"idle CPU, % of one core, over {seconds} s each (load average {open('/proc/loadavg').read().split()[0]}):")
    print(f"  {'':28} {'program':>8} {'wineserver':>11} {'explorer':>9} {'together':>9}")
    for label, program, server, desktop in rows:
        print(f"  {label:28} {program:8.2f} {server:11.2f} {desktop:9.2f} {program + server + desktop:9.2f}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--exe", required=True)
    parser.add_argument("--probe", required=True)
    parser.add_argument("--wine", default="wine")
    parser.add_argument("-n", type=int, help="latency, dictionary: copies (20); startup: starts (5)")
    parser.add_argument("--dictionary", help="dictionary: the large lem.voc")
    parser.add_argument("--seconds", type=int, default=60, help="idle, idle-floor: seconds of each phase")
    parser.add_argument("--ticking-only", action="store_true", help="idle: without the phase after Stop")
    parser.add_argument("--floor", help="idle-floor: the program that only runs a 200 ms timer")
    parser.add_argument("--before", help="idle-floor: voltaro.exe as it was before")
    parser.add_argument("what", choices=["latency", "startup", "dictionary", "idle", "idle-floor"])
    a = parser.parse_args()
    env = e2e.Env(a.wine, a.probe)
    if a.what == "latency":
        measure_latency(env, a.exe, a.n or 20)
    elif a.what == "startup":
        measure_startup(env, a.exe, a.n or 5)
    elif a.what == "dictionary":
        if not a.dictionary:
            parser.error("dictionary needs --dictionary")
        measure_dictionary(env, a.exe, a.dictionary, a.n or 20)
    elif a.what == "idle":
        measure_idle(env, a.exe, a.seconds, a.ticking_only)
    else:
        if not a.floor:
            parser.error("idle-floor needs --floor")
        programs = [("floor (a 200 ms timer)", a.floor, False)]
        if a.before:
            programs.append(("voltaro.exe before", a.before, True))
        programs.append(("voltaro.exe", a.exe, True))
        measure_idle_floor(env, programs, a.seconds)
    return 0


if __name__ == "__main__":
    sys.exit(main())
