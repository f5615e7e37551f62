"""Tests for the dictionary's part of scripts/lib.sh: a copy in the run folder is replaced only
while it is an unedited default, and the checker's findings are reported."""

import hashlib
import os
import subprocess
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
LIB = os.path.join(HERE, "..", "..", "scripts", "lib.sh")


def bash(script, build):
    run = subprocess.run(["bash", "-c", "set -euo pipefail; . \"$0\"; " + script, LIB],
                         env=dict(os.environ, VOLTARO_BUILD=build), capture_output=True, text=True)
    return run.returncode, run.stderr


class InstallDictionaryTest(unittest.TestCase):
    def setUp(self):
        self.temp = tempfile.TemporaryDirectory()
        self.build = self.temp.name
        self.run_dir = os.path.join(self.build, "run")
        self.voc = os.path.join(self.run_dir, "lem.voc")
        self.write(os.path.join(self.build, "lem.voc"), b"Casa - house\r\n")

    def tearDown(self):
        self.temp.cleanup()

    def write(self, path, data):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)

    def read(self):
        with open(self.voc, "rb") as f:
            return f.read()

    def install(self, default):
        self.write(os.path.join(self.build, "lem.voc"), default)
        status, err = bash('VOLTARO_VOC=$VOLTARO_BUILD/lem.voc; install_dictionary "$VOLTARO_BUILD/run"', self.build)
        self.assertEqual(status, 0, err)
        return err

    def test_copied_then_replaced_while_unedited(self):
        self.assertIn("copying the default dictionary", self.install(b"Casa - house\r\n"))
        self.assertEqual(self.read(), b"Casa - house\r\n")
        self.assertIn("the current default", self.install(b"Casa - house\r\n"))
        self.assertIn("replacing the unedited earlier default", self.install(b"Casa - house; home\r\n"))
        self.assertEqual(self.read(), b"Casa - house; home\r\n")

    def test_edited_copy_stays(self):
        self.install(b"Casa - house\r\n")
        self.write(self.voc, b"Casa - my house\r\n")
        self.assertIn("it was edited since it was copied", self.install(b"Casa - house; home\r\n"))
        self.assertEqual(self.read(), b"Casa - my house\r\n")

    def test_default_of_an_earlier_version_is_replaced(self):
        # Copied before a record was kept: known by its digest in the list of earlier defaults.
        earlier = os.path.join(self.build, "earlier.sha256")
        self.write(earlier, b"# list\n" + hashlib.sha256(b"Old - default\r\n").hexdigest().encode() + b"\n")
        os.environ["VOLTARO_EARLIER_DEFAULTS"] = earlier
        try:
            self.write(self.voc, b"Old - default\r\n")
            self.assertIn("replacing the unedited earlier default", self.install(b"Casa - house\r\n"))
            self.assertEqual(self.read(), b"Casa - house\r\n")
            self.write(self.voc, b"Old - default, edited\r\n")
            self.assertIn("edited since", self.install(b"Casa - house; home\r\n"))
        finally:
            del os.environ["VOLTARO_EARLIER_DEFAULTS"]

    def test_shipped_list_is_digests(self):
        with open(os.path.join(HERE, "earlier-defaults.sha256")) as f:
            digests = [line.strip() for line in f if line.strip() and not line.startswith("#")]
        self.assertTrue(digests)
        for digest in digests:
            self.assertRegex(digest, r"^[0-9a-f]{64}$")


class CheckDictionaryTest(unittest.TestCase):
    def test_findings_are_reported_and_never_fatal(self):
        with tempfile.TemporaryDirectory() as build:
            bad = os.path.join(build, "bad.voc")
            with open(bad, "wb") as f:
                f.write(b"Casale - farmhouse\r\nCasa - house\r\n")
            status, err = bash('check_dictionary "$VOLTARO_BUILD/bad.voc"; echo after >&2', build)
            self.assertEqual(status, 0)
            self.assertIn("bad.voc:2: error: entry 'Casa' is never shown", err)
            self.assertIn("Voltaro can never show some entries", err)
            self.assertTrue(err.rstrip().endswith("after"))


if __name__ == "__main__":
    unittest.main()
