#!/usr/bin/env python3
"""voltaro.exe under Wine: what a large dictionary costs from copy to notice, and what the idle
200 ms tick costs.

    wine_voltaro.py --exe voltaro.exe --probe probe.exe latency --dictionary FILE [-n 20]
    wine_voltaro.py --exe voltaro.exe --probe probe.exe idle [--seconds 60]
    wine_voltaro.py --exe voltaro.exe --probe probe.exe idle-floor --floor idle_floor.exe
                    [--before OLD.exe] [--seconds 60]

Drives the program with the end-to-end tier's driver (tests/e2e/driver.py).

latency: xclip puts words that the dictionary lacks on the X11 clipboard, each at a random moment
of the poll period; probe.exe waits for the notice ("Voltaro" / "Voce Non Trovata") and presses
OK. Meanwhile a thread watches /proc/PID/fd for the dictionary: the time from its opening to its
closing is the lookup's reading, the scan seen from outside. The same runs with the small fixture
dictionary; the difference of the copy-to-notice medians is what the dictionary's size costs.

idle: the CPU time (from /proc) of voltaro.exe and of the wineserver over the given time with the
poll timer running and clipboard unchanged, then the same after pressing Stop, which kills the
timer. The difference is the ticks' own cost.

idle-floor: side by side in one run, one after another, each for the given time with the clipboard
unchanged: a Win32 program that does nothing but run a 200 ms timer (the floor), voltaro.exe as it
was before (--before), and voltaro.exe; for each, its own CPU, the wineserver's and that of Wine's
desktop process (explorer.exe, which bridges the X11 clipboard).

Needs DISPLAY, WINEPREFIX and a running wineserver."""
import argparse
import os
import random
import statistics
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import driver as e2e  # noqa: E402

# Words that no entry begins with (their folded forms are checked against the dictionary).
MISSES = ["casamatta", "kzar", "zuzzurellone", "quixotico", "wolframio", "jazzista"]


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


def measure(env, exe, dictionary, n):
    s = e2e.Session(env, exe)
    latencies = []
    try:
        s.start()
        if dictionary:
            os.remove(s.app.dictionary)
            try:
                os.link(dictionary, s.app.dictionary)
            except OSError:
                import shutil
                shutil.copyfile(dictionary, s.app.dictionary)
        watch = OpenWatch(s.app.proc.pid, s.app.dictionary)
        watch.start()
        for i in range(n):
            time.sleep(random.uniform(0, e2e.POLL_MS / 1000))
            box, latency = s.copy_and_wait(MISSES[i % len(MISSES)], "Voltaro")
            e2e.check(box.get("text") == "Voce Non Trovata", f"unexpected notice {box.get('text')!r}")
            latencies.append(latency * 1000)
            s.dismiss(box)
        watch.stopping = True
        watch.join()
    finally:
        s.close()
    return latencies, [span * 1000 for span in watch.spans]


def summary(samples):
    ordered = sorted(samples)
    return (f"n={len(ordered)} median={statistics.median(ordered):.0f} ms "
            f"(min {ordered[0]:.0f}, p90 {ordered[int(0.9 * (len(ordered) - 1))]:.0f}, max {ordered[-1]:.0f})")


def cpu_seconds(pids):
    """User and system time of each process so far, from /proc/PID/stat."""
    hz = os.sysconf("SC_CLK_TCK")
    times = {}
    for name, pid in pids.items():
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        times[name] = (int(fields[11]) + int(fields[12])) / hz
    return times


def wineserver_pid(prefix):
    """The wineserver that serves the given prefix."""
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/comm") as f:
                if not f.read().startswith("wineserver"):
                    continue
            with open(f"/proc/{pid}/environ", "rb") as f:
                env = dict(e.split(b"=", 1) for e in f.read().split(b"\0") if b"=" in e)
            if os.path.realpath(env.get(b"WINEPREFIX", b"").decode()) == os.path.realpath(prefix):
                return int(pid)
        except OSError:
            continue
    return None


def measure_idle(env, exe, seconds):
    """CPU of voltaro.exe and the wineserver over seconds, ticking, then stopped."""
    s = e2e.Session(env, exe)
    try:
        s.start()
        pids = {"voltaro.exe": s.app.proc.pid}
        server = wineserver_pid(os.environ["WINEPREFIX"])
        if server:
            pids["wineserver"] = server
        used = {}
        for phase in ("ticking", "stopped"):
            if phase == "stopped":
                env.ask("press", s.app.hwnd, e2e.IDC_STOP)
                s.wait_enabled(e2e.IDC_STOP, False, "Stop after pressing Stop")
            time.sleep(1)
            before, t0 = cpu_seconds(pids), time.time()
            time.sleep(seconds)
            after, elapsed = cpu_seconds(pids), time.time() - t0
            used[phase] = {name: after[name] - before[name] for name in pids}
            for name in pids:
                print(f"{phase}: {name} {used[phase][name]:.2f} s of CPU in {elapsed:.0f} s "
                      f"= {100 * used[phase][name] / elapsed:.2f} % of one core")
        ticks = seconds * 1000 / e2e.POLL_MS
        for name in pids:
            per_tick = (used["ticking"][name] - used["stopped"][name]) / ticks
            print(f"the ticks' own cost, {name}: {per_tick * 1e6:.0f} us per tick, "
                  f"{per_tick * 3600 * 1000 / e2e.POLL_MS:.1f} s of CPU per hour")
        e2e.check(s.app.alive(), "the program ended while idle")
    finally:
        s.close()


def desktop_processes(prefix):
    """Wine's desktop processes (explorer.exe) of the prefix."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                if b"explorer.exe" not in f.read():
                    continue
            with open(f"/proc/{pid}/environ", "rb") as f:
                env = dict(e.split(b"=", 1) for e in f.read().split(b"\0") if b"=" in e)
            if os.path.realpath(env.get(b"WINEPREFIX", b"").decode()) == os.path.realpath(prefix):
                found.append(int(pid))
        except OSError:
            continue
    return found


def measure_idle_floor(env, programs, seconds):
    """Idle CPU of each (label, exe, is_voltaro) in turn, with the wineserver's and the desktop's."""
    prefix = os.environ["WINEPREFIX"]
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
            pids = {"program": pid}
            server = wineserver_pid(prefix)
            if server:
                pids["wineserver"] = server
            for i, desktop in enumerate(desktop_processes(prefix)):
                pids[f"explorer{i}"] = desktop
            before, t0 = cpu_seconds(pids), time.time()
            time.sleep(seconds)
            after, elapsed = cpu_seconds(pids), time.time() - t0
            share = {name: 100 * (after[name] - before[name]) / elapsed for name in pids}
            desktop = sum(v for k, v in share.items() if k.startswith("explorer"))
            rows.append((label, share["program"], share.get("wineserver", 0.0), desktop, elapsed))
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
    for label, program, server, desktop, _ in rows:
        print(f"  {label:28} {program:8.2f} {server:11.2f} {desktop:9.2f} {program + server + desktop:9.2f}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--exe", required=True)
    parser.add_argument("--probe", required=True)
    parser.add_argument("--wine", default="wine")
    parser.add_argument("--dictionary", help="latency: the large lem.voc")
    parser.add_argument("-n", type=int, default=20, help="latency: copies per dictionary")
    parser.add_argument("--seconds", type=int, default=60, help="idle: seconds per phase")
    parser.add_argument("--floor", help="idle-floor: the program that only runs a 200 ms timer")
    parser.add_argument("--before", help="idle-floor: voltaro.exe as it was before")
    parser.add_argument("what", choices=["latency", "idle", "idle-floor"])
    a = parser.parse_args()
    env = e2e.Env(a.wine, a.probe)
    if a.what == "idle":
        measure_idle(env, a.exe, a.seconds)
        return 0
    if a.what == "idle-floor":
        if not a.floor:
            parser.error("idle-floor needs --floor")
        programs = [("floor (a 200 ms timer)", a.floor, False)]
        if a.before:
            programs.append(("voltaro.exe before", a.before, True))
        programs.append(("voltaro.exe", a.exe, True))
        measure_idle_floor(env, programs, a.seconds)
        return 0
    if not a.dictionary:
        parser.error("latency needs --dictionary")
    with open(a.dictionary, "rb") as f:
        head = f.read(1 << 20)
    for word in MISSES:
        folded = word[0].upper() + word[1:]
        e2e.check(b"\n" + folded.encode() not in head and not head.startswith(folded.encode()),
                  f"{folded} begins an entry of the dictionary")
    size_mb = os.path.getsize(a.dictionary) / 1e6
    for label, dictionary in ((f"{size_mb:.0f} MB dictionary", a.dictionary), ("7-line fixture", None)):
        latencies, spans = measure(env, a.exe, dictionary, a.n)
        print(f"{label}: copy to notice {summary(latencies)}")
        if spans:
            print(f"{label}: dictionary open (the scan) {summary(spans)}")
        sys.stdout.flush()
    return 0


if __name__ == "__main__":
    sys.exit(main())
