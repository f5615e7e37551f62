"""Tests for checkvoc: every kind of finding on a small file that holds it, with its line
number, and the exit status."""

import contextlib
import io
import os
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import checkvoc  # noqa: E402


def kinds(data):
    return [(f.line, f.kind, f.error) for f in checkvoc.check(data)]


class CheckTest(unittest.TestCase):
    def test_clean_files(self):
        for data in [b"", b"Casa - house\r\nCasale - farmhouse\r\n", b"Casa - house",
                     b"Citt\xe0 - city\r\n\xe8 - is\r\n\xc8 - is\r\n", b"Casa\thouse\r\n",
                     b"Casa - house\r\n\x1a"]:    # a Ctrl+Z as the very last byte ends nothing
            with self.subTest(data=data):
                self.assertEqual(kinds(data), [])

    def test_findings(self):
        for data, expected in [
            (b"Casa - house\r\ncasa - home\r\n", [(2, "not-folded", True)]),
            (b"CASA - house\r\n", [(1, "not-folded", True)]),
            (b"Casa ROSSA - red house\r\n", [(1, "not-folded", True)]),
            (b"Casale - farmhouse\r\nCasa - house\r\n", [(2, "shadowed", True)]),
            (b"Casa - house\r\nCasa - home\r\n", [(2, "shadowed", True)]),
            # A headword behind a blank when the line has no " - ".
            (b"Casale farmhouse\r\nCasa house\r\n", [(2, "shadowed", True)]),
            (b"X" + b"x" * 255 + b" - long\r\n", [(1, "too-long", True)]),
            (b"\xef\xbb\xbfCasa - house\r\n", [(1, "bom", True), (1, "utf-8", False)]),
            (b"Casa - house\r\nGatto - cat\x1a\r\nZebra - zebra\r\n", [(2, "ctrl-z", False)]),
            (b"Casa - ho\x00use\r\n", [(1, "nul", False)]),
            (b"Casa - ho\ruse\r\n", [(1, "lone-cr", False)]),
            (b"Casa - house\nGatto - cat\r\n", [(1, "bare-lf", False)]),
            (b"Casa - house\r\nGatto - cat\n", [(2, "bare-lf", False)]),
            (b"Casa - \x81\x8d\x8f\x90\x9d\r\n", [(1, "undefined", False)]),
            (b"Citt\xc3\xa0 - city\r\n", [(1, "utf-8", False)]),
            (b"Casa - " + b"x" * 4088 + b"\r\n", [(1, "long", False)]),
        ]:
            with self.subTest(data=data[:40]):
                self.assertEqual(kinds(data), expected)

    def test_longest_line_read_whole(self):
        # fgets with 4096 bytes reads 4095: 4094 bytes and the LF, or 4095 at the end of the file.
        self.assertEqual(kinds(b"Casa - " + b"x" * 4087 + b"\r\n"), [])
        self.assertEqual(kinds(b"Casa - " + b"x" * 4088), [])
        self.assertEqual(kinds(b"Casa - " + b"x" * 4089), [(1, "long", False)])

    def test_later_piece_of_a_long_line_shadows(self):
        # The second piece of line 1 begins "Gatto": the program shows it for *Gatto*.
        data = b"Casa - " + b"x" * 4088 + b"Gatto - piece\r\nGatto - cat\r\n"
        self.assertEqual(kinds(data), [(1, "long", False), (2, "shadowed", True)])

    def test_nul_hides_the_rest_of_a_line_from_matching(self):
        # "Gatto" after the NUL is never compared, so line 2 is not shadowed by line 1.
        self.assertEqual(kinds(b"X\x00Gatto - no\r\nGatto - cat\r\n"), [(1, "nul", False)])


class MainTest(unittest.TestCase):
    def run_main(self, data, *args):
        with tempfile.TemporaryDirectory() as temp:
            path = os.path.join(temp, "lem.voc")
            with open(path, "wb") as f:
                f.write(data)
            out = io.StringIO()
            with contextlib.redirect_stdout(out):
                status = checkvoc.main(list(args) + [path])
        return status, out.getvalue().replace(path, "lem.voc")

    def test_exit_status_and_report(self):
        status, out = self.run_main(b"Casa - house\r\nGatto - cat\n")
        self.assertEqual(status, 0)
        self.assertIn("lem.voc:2: warning: ends in a bare LF", out)
        self.assertIn("lem.voc: 2 lines, 0 errors, 1 warning", out)
        status, out = self.run_main(b"Casale - farmhouse\r\nCasa - house\r\n")
        self.assertEqual(status, 1)
        self.assertIn("lem.voc:2: error: entry 'Casa' is never shown: line 1", out)

    def test_many_findings_are_summed_up(self):
        data = b"".join(b"w%d - x\r\n" % i for i in range(25))
        status, out = self.run_main(data)
        self.assertEqual(status, 1)
        self.assertEqual(out.count(": error:"), checkvoc.SHOWN_PER_KIND)
        self.assertIn("... and 15 more of the kind not-folded", out)
        status, out = self.run_main(data, "--all")
        self.assertEqual(out.count(": error:"), 25)

    def test_missing_file(self):
        with contextlib.redirect_stderr(io.StringIO()):
            self.assertEqual(checkvoc.main(["/nonexistent/lem.voc"]), 2)


if __name__ == "__main__":
    unittest.main()
