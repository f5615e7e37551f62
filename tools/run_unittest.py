#!/usr/bin/env python3
"""Runs one unittest module for CTest and tells CTest about skips, which `python3 -m unittest`
counts as passes.

    run_unittest.py MODULE

A test that skips (its Debian data or a tool is not installed) makes the run end with status 77,
which CTest shows as "Skipped" (SKIP_RETURN_CODE), unless something failed. With CI set (as
scripts/test.sh sets it, after installing everything the tests need), a skip is a failure
instead, naming what was missing: there it means a package list has a gap.
"""

import os
import sys
import unittest

SKIPPED = 77


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    # As `python3 -m unittest` does: modules are found in the working folder (CTest's, the
    # module's own), not beside this script.
    sys.path.insert(0, os.getcwd())
    suite = unittest.defaultTestLoader.loadTestsFromName(argv[1])
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    if not result.wasSuccessful():
        return 1
    if result.skipped:
        for test, reason in result.skipped:
            print(f"skipped: {test.id()}: {reason}", file=sys.stderr)
        if os.environ.get("CI"):
            print(f"FAIL: {len(result.skipped)} tests skipped under CI, where everything they need "
                  "is installed (scripts/lib/packages.tsv): see the reasons above", file=sys.stderr)
            return 1
        return SKIPPED
    if result.testsRun == 0:
        print(f"FAIL: {argv[1]} holds no test", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
