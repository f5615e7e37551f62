#!/usr/bin/env python3
"""The end of scripts/test.sh: one line per tier (and window manager) with the tests run, passed,
failed and skipped, then "N passed, M failed". Exits 1 when anything failed, when a tier ran no
test, or when a test registered with CTest was run by no tier.

    test_summary.py LOG [REGISTERED]

LOG has one row per step of the run, tab-separated:
    ctest   TIER   JUNIT-FILE [SECONDS]     a CTest run, read from its JUnit report (--output-junit),
                                            and how long the step took
    check   TIER   pass|fail  TEXT          a check of test.sh's own (the format, a stand-in run, ...)
VOLTARO_TEST_STARTED, when set, is the run's start (seconds since the epoch): the last line then
says how long the whole run took.
REGISTERED, when given, lists the names of every test CTest knows, one per line.

A test that meets a known fault of a platform it runs on (not the program's) says so in a line of
its output that begins with "KNOWN FAULT"; such lines are listed under the summary, once each.

CTest's JUnit report marks a test "notrun" both when it asked to be skipped (SKIP_RETURN_CODE)
and when it could not be started at all (its program missing); only the first is a skip.
"""

import os
import sys
import time
import xml.etree.ElementTree as ET


def ctest_counts(path, known):
    """(passed, failed, skipped, names) of one CTest run; a report that is missing or unreadable
    (CTest did not get that far) counts as one failure. Adds the tests' KNOWN FAULT lines to the
    dict known (line: names of the tests that said it)."""
    try:
        root = ET.parse(path).getroot()
    except (OSError, ET.ParseError) as e:
        return 0, 0, 0, [], f"CTest wrote no report ({e.__class__.__name__})"
    passed = failed = skipped = 0
    names = []
    for case in root.iter("testcase"):
        names.append(case.get("name"))
        out = case.find("system-out")
        for line in (out.text or "").splitlines() if out is not None else ():
            if line.startswith("KNOWN FAULT"):
                known.setdefault(line.strip(), []).append(case.get("name"))
        status = case.get("status")
        skip = case.find("skipped")
        if status == "run":
            passed += 1
        elif status == "notrun" and skip is not None and skip.get("message", "").startswith("SKIP_RETURN_CODE"):
            skipped += 1
        else:
            failed += 1
    return passed, failed, skipped, names, ""


def minutes(seconds):
    return f"{int(seconds) // 60}m{int(seconds) % 60:02d}s"


def main(argv):
    rows = [line.rstrip("\n").split("\t") for line in open(argv[1], encoding="utf-8") if line.strip()]
    registered = set()
    if len(argv) > 2:
        registered = {line.strip() for line in open(argv[2], encoding="utf-8") if line.strip()}

    total_passed = total_failed = 0
    ran = set()
    lines = []
    known = {}
    for row in rows:
        kind, tier = row[0], row[1]
        if kind == "ctest":
            passed, failed, skipped, names, problem = ctest_counts(row[2], known)
            ran.update(names)
            run = passed + failed + skipped
            verdict = "ok" if failed == 0 and skipped == 0 and run > 0 else "FAILED"
            detail = problem or ("ran no test" if run == 0 else "")
            if run == 0:
                failed = 1  # a tier that ran nothing tested nothing
            took = f" {minutes(float(row[3])):>7}" if len(row) > 3 else ""
            lines.append(f"{verdict:6} {tier:34} {run:3} run {passed:3} passed {failed:3} failed "
                         f"{skipped:3} skipped{took}" + (f"  ({detail})" if detail else ""))
            total_passed += passed
            total_failed += failed + skipped
        else:
            ok = row[2] == "pass"
            lines.append(f"{'ok' if ok else 'FAILED':6} {tier:34} {row[3] if len(row) > 3 else ''}")
            total_passed += ok
            total_failed += not ok

    never = sorted(registered - ran)
    if never:
        lines.append(f"{'FAILED':6} {'tests no tier ran':34} {', '.join(never)}")
        total_failed += len(never)

    print("summary:")
    for line in lines:
        print("  " + line)
    for line, names in known.items():
        print(f"  {line} [{len(names)}x: {', '.join(sorted(set(names)))}]")
    started = os.environ.get("VOLTARO_TEST_STARTED")
    took = f" in {minutes(time.time() - float(started))}" if started else ""
    print(f"{total_passed} passed, {total_failed} failed{took}")
    return 1 if total_failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
