#!/usr/bin/env python3
"""Times whole processes side by side: every round runs each command once, in a shuffled order,
so that whatever else the machine does falls on all of them alike.

    timeside.py [--rounds N] [--warmup N] [--json FILE] LABEL=COMMAND ...

COMMAND is split like a shell would split it (no pipes, no redirections); its output goes to
/dev/null. Prints, for each command, the median and the spread of the wall-clock time, and the
median CPU time (user + system) from the process's own resource usage."""
import argparse
import json
import os
import random
import shlex
import statistics
import subprocess
import time


def run_once(argv):
    start = time.perf_counter()
    process = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.perf_counter() - start
    process.returncode = os.waitstatus_to_exitcode(status)
    return wall, usage.ru_utime, usage.ru_stime, process.returncode


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--rounds', type=int, default=20)
    parser.add_argument('--warmup', type=int, default=2)
    parser.add_argument('--json')
    parser.add_argument('commands', nargs='+', metavar='LABEL=COMMAND')
    args = parser.parse_args()

    commands = []
    for item in args.commands:
        label, _, command = item.partition('=')
        commands.append((label, shlex.split(command)))
    samples = {label: [] for label, _ in commands}
    status = {}
    for round_number in range(args.warmup + args.rounds):
        order = list(commands)
        random.shuffle(order)
        for label, argv in order:
            wall, user, system, code = run_once(argv)
            status[label] = code
            if round_number >= args.warmup:
                samples[label].append((wall, user, system))

    results = []
    for label, argv in commands:
        walls = sorted(s[0] for s in samples[label])
        results.append({
            'label': label,
            'command': shlex.join(argv),
            'exit_status': status[label],
            'median_s': statistics.median(walls),
            'q1_s': walls[len(walls) // 4],
            'q3_s': walls[(3 * len(walls)) // 4],
            'min_s': walls[0],
            'user_s': statistics.median(s[1] for s in samples[label]),
            'system_s': statistics.median(s[2] for s in samples[label]),
        })
    for r in results:
        print('%-14s median %8.2f ms  (q1 %8.2f, q3 %8.2f)  cpu %7.2f ms  exit %d' % (
            r['label'], r['median_s'] * 1e3, r['q1_s'] * 1e3, r['q3_s'] * 1e3,
            (r['user_s'] + r['system_s']) * 1e3, r['exit_status']))
    if args.json:
        with open(args.json, 'w') as out:
            json.dump(results, out, indent=1)


if __name__ == '__main__':
    main()
