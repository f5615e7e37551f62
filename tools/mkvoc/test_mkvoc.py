"""Tests for mkvoc: the dictd decoding, the query folding, and whole conversions checked
against the program's lookup rule (the first line that begins with the folded query)."""

import contextlib
import gzip
import io
import os
import subprocess
import sys
import tempfile
import unittest
from unittest import mock

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import mkvoc  # noqa: E402

SCRIPT = os.path.join(HERE, "mkvoc.py")

# The program reads with fgets into 4096 bytes: 4095 at most, the LF that text mode leaves
# of CR LF included. A longer line would arrive in pieces, each compared as a line.
LONGEST_LINE = 4094


def encode_b64_number(value):
    digits = ""
    while True:
        digits = mkvoc.B64_DIGITS[value % 64] + digits
        value //= 64
        if value == 0:
            return digits


def write_dictd(directory, entries, compress=True):
    """Write (index headword, body) pairs as a dictd .index/.dict pair; returns both paths.

    The .dict holds the bodies in the given order, the .index lists them in the same
    order, like dictfmt's output."""
    data = b""
    index = []
    for headword, body in entries:
        raw = body.encode("utf-8")
        index.append("%s\t%s\t%s\n" % (headword, encode_b64_number(len(data)), encode_b64_number(len(raw))))
        data += raw
    index_path = os.path.join(directory, "test.index")
    dict_path = os.path.join(directory, "test.dict.dz" if compress else "test.dict")
    with open(index_path, "w", encoding="utf-8") as f:
        f.writelines(index)
    with open(dict_path, "wb") as f:
        f.write(gzip.compress(data) if compress else data)
    return index_path, dict_path


def first_line_beginning_with(voc, query):
    """The program's lookup on a CR LF file: the first line whose first bytes are query."""
    start = (b"\n" + voc).find(b"\n" + query)
    if start < 0:
        return None
    return voc[start:voc.index(b"\r\n", start)]


def shown(voc, query):
    """The same answer as text, as the message box shows it."""
    line = first_line_beginning_with(voc, query)
    return None if line is None else line.decode("cp1252")


class DecodeNumberTest(unittest.TestCase):
    def test_values(self):
        # "CIf"/"BW" are abbandonare's offset and length in the Debian index.
        for text, value in [("A", 0), ("B", 1), ("Z", 25), ("a", 26), ("0", 52), ("+", 62), ("/", 63),
                            ("BA", 64), ("AB", 1), ("//", 4095), ("CIf", 8735), ("BW", 86),
                            ("BAAAAA", 64 ** 5)]:
            with self.subTest(text=text):
                self.assertEqual(mkvoc.decode_b64_number(text), value)

    def test_rejects_non_digits(self):
        for text in ["", "A=", "-", "B A", "\u00e9"]:
            with self.subTest(text=text):
                with self.assertRaises(ValueError):
                    mkvoc.decode_b64_number(text)

    def test_index_lines(self):
        text = "casa\tI3/\tf\n\n00databaseutf8\tA\tB\nmalformed\n"
        with self.assertRaisesRegex(ValueError, "line 4"):
            mkvoc.parse_index(text)
        self.assertEqual(mkvoc.parse_index(text[:-len("malformed\n")]),
                         [("casa", 36351, 31), ("00databaseutf8", 0, 1)])


class FoldTest(unittest.TestCase):
    def test_table(self):
        for given, folded in [
            (b"CASA ROSSA", b"Casa rossa"),     # whole text at once, not word by word
            (b"l'ACQUA", b"L'acqua"),
            (b"casa", b"Casa"),
            (b"z", b"Z"),
            (b"Citt\xe0", b"Citt\xe0"),          # "citta" with a-grave: 0xE0 stays
            (b"CITT\xc0", b"Citt\xc0"),          # A-grave is no ASCII capital either
            (b"\xe0 casa", b"\xe0 casa"),        # an accented first letter is not raised
            (b" casa", b" casa"),                # only the first byte is raised, a blank is no letter
            (b"1A", b"1a"),
            (b"@[`{", b"@[`{"),                  # neighbours of A-Z and a-z stay
            (b"", b""),
        ]:
            with self.subTest(given=given):
                self.assertEqual(mkvoc.fold(given), folded)


class TextTest(unittest.TestCase):
    def test_cp1252(self):
        for text, strict, encoded in [
            ("citt\u00e0", True, b"citt\xe0"),
            ("well\u2010known", False, b"well-known"),   # the hyphen FreeDict uses
            ("5 \u20ac", True, b"5 \x80"),
            ("Erd\u0151s", True, b"Erdos"),               # no o-double-acute in cp1252
            ("\ufb01ne", False, b"fine"),                 # ligature
            ("a\u65e5b", False, b"ab"),
            ("\u65e5\u672c", True, None),
        ]:
            with self.subTest(text=text):
                self.assertEqual(mkvoc.to_cp1252(text, strict), encoded)

    def test_split_entry(self):
        for index_headword, body, expected in [
            ("abbandonare", "abbandonare /ab\u02d0andon\u02c8are/\n1. abandon, forsake\n2. leave behind\n",
             ("abbandonare", ["abandon, forsake", "leave behind"])),
            # dictfmt strips the index key; the body keeps the spelling users copy.
            ("allestero", "all'estero /\u02c8al \u02c8\u025bstero/\nabroad\n", ("all'estero", ["abroad"])),
            ("america", "America /am\u02c8\u025brika/\nNorth America\n", ("America", ["North America"])),
            # A body line that is not this headword: the index wins.
            ("foo", "bar /x/\nbaz\n", ("foo", ["baz"])),
            ("", "...\n... ago\n", ("...", ["... ago"])),
            ("x", "x /x/\n  a\tb  \x00c\x1a\r\n\n3. 2.5 m\n", ("x", ["a b c", "2.5 m"])),
        ]:
            with self.subTest(body=body):
                self.assertEqual(mkvoc.split_entry(index_headword, body), expected)

    def test_long_entries_stay_within_one_read(self):
        sense = "w" * 1000
        many, _ = mkvoc.build_lines([("casa", "casa\n" + "\n".join(sense + str(i) for i in range(9)))])
        huge, _ = mkvoc.build_lines([("casa", "casa\n" + "w" * 5000 + "\nhome\n")])
        for lines in (many, huge):
            self.assertEqual(len(lines), 1)
            self.assertLessEqual(len(lines[0]), LONGEST_LINE)
            self.assertTrue(lines[0].startswith(b"Casa - www"))
        # Whole senses are left out rather than cut when any fits.
        self.assertTrue(many[0].endswith(sense.encode() + b"3"))
        self.assertEqual(len(huge[0]), LONGEST_LINE)


FIXTURE = [
    ("00databaseinfo", "Italian-English test\n"),
    ("00databaseshort", "casa - metadata\n"),
    ("casale", "casale /kaz\u02c8ale/\nfarmhouse\n"),
    ("casa", "casa /k\u02c8aza/\n1. house\n2. home\n"),
    ("casarossa", "casa rossa /x/\nred house\n"),
    ("casaedificio", "casa (edificio) /x/\nbuilding\n"),
    ("citt\u00e0", "citt\u00e0 /t\u0283it\u02d0\u02c8a/\ncity, town\n"),
    ("conosciuto", "conosciuto /x/\nwell\u2010known\n"),
    ("\u65e5\u672c", "\u65e5\u672c /x/\nJapan\n"),
    ("casa", "Casa /k\u02c8aza/\nhome\ndwelling\n"),   # merged with "casa", "home" once
    ("vuoto", "vuoto /x/\n\n"),
]

EXPECTED_VOC = (
    b"Casa - house; home; dwelling\r\n"
    b"Casa (edificio) - building\r\n"
    b"Casa rossa - red house\r\n"
    b"Casale - farmhouse\r\n"
    b"Citt\xe0 - city, town\r\n"
    b"Conosciuto - well-known\r\n"
)


class ConvertTest(unittest.TestCase):
    def setUp(self):
        self.temp = tempfile.TemporaryDirectory()
        self.out = os.path.join(self.temp.name, "lem.voc")

    def tearDown(self):
        self.temp.cleanup()

    def test_end_to_end(self):
        # The fixture must really hold the trap of a whole-line sort.
        self.assertLess(b"Casa (edificio) - building", b"Casa - house; home; dwelling")
        for compress in (True, False):
            with self.subTest(compress=compress):
                index, dictionary = write_dictd(self.temp.name, FIXTURE, compress)
                report = io.StringIO()
                with contextlib.redirect_stdout(report), contextlib.redirect_stderr(report):
                    self.assertEqual(mkvoc.main(["--plain", "--index", index, "--dict", dictionary,
                                                 "-o", self.out]), 0)
                self.assertIn("wrote 6 lines", report.getvalue())
                self.assertIn("left out 2 headwords: \u65e5\u672c, Vuoto", report.getvalue())
                with open(self.out, "rb") as f:
                    voc = f.read()
                self.assertEqual(voc, EXPECTED_VOC)
                self.assertEqual(first_line_beginning_with(voc, b"Casa"), b"Casa - house; home; dwelling")
                self.assertEqual(first_line_beginning_with(voc, b"Casal"), b"Casale - farmhouse")
                self.assertFalse(os.path.exists(self.out + ".tmp"))

    def test_unusable_input_fails_with_a_message(self):
        index, dictionary = write_dictd(self.temp.name, FIXTURE)
        short_index = os.path.join(self.temp.name, "short.index")
        with open(short_index, "w") as f:
            f.write("casa\tA\tBAAA\n")   # 262144 bytes: beyond the end of the data
        latin1_index = os.path.join(self.temp.name, "latin1.index")
        with open(latin1_index, "wb") as f:
            f.write(b"casa\tA\tB\ncitt\xe0\tA\tB\n")
        missing = os.path.join(self.temp.name, "missing")
        for args, message in [
            (["--index", missing, "--dict", dictionary], "apt-get install dict-freedict-ita-eng"),
            (["--index", index, "--dict", missing], "apt-get install dict-freedict-ita-eng"),
            (["--index", short_index, "--dict", dictionary], "beyond the end"),
            (["--index", latin1_index, "--dict", dictionary], "latin1.index is no UTF-8 text (line 2: "),
        ]:
            with self.subTest(args=args):
                run = subprocess.run([sys.executable, SCRIPT] + args + ["-o", self.out],
                                     capture_output=True, text=True)
                self.assertEqual(run.returncode, 1, run.stderr)
                self.assertIn(message, run.stderr)
                self.assertNotIn("Traceback", run.stderr)
                self.assertFalse(os.path.exists(self.out))

    def test_failures_name_what_failed_and_leave_no_temporary_file(self):
        index, dictionary = write_dictd(self.temp.name, FIXTURE)
        plain = ["--plain", "--index", index, "--dict", dictionary]
        in_the_way = os.path.join(self.temp.name, "in-the-way")
        os.mkdir(in_the_way)   # renaming a file onto a folder fails after the file was written
        unreadable = mock.patch.object(mkvoc, "load_dictd", side_effect=PermissionError(13, "Permission denied", index))
        for name, args, patch, message in [
            ("input", plain, unreadable, "mkvoc: cannot read %s: Permission denied" % index),
            ("output", plain, contextlib.nullcontext(), "mkvoc: cannot write %s: " % in_the_way),
        ]:
            out = in_the_way if name == "output" else self.out
            with self.subTest(name), patch:
                report = io.StringIO()
                with contextlib.redirect_stdout(report), contextlib.redirect_stderr(report):
                    self.assertEqual(mkvoc.main(args + ["-o", out]), 1)
                self.assertIn(message, report.getvalue())
                self.assertFalse(os.path.exists(out + ".tmp"))
        self.assertTrue(os.path.isdir(in_the_way))

    def test_a_failed_write_removes_the_temporary_file_and_keeps_the_old(self):
        with open(self.out, "wb") as f:
            f.write(b"Casa - old\r\n")

        def lines():
            yield b"Casa - new"
            raise OSError(28, "No space left on device")
        with self.assertRaisesRegex(mkvoc.WriteError, "cannot write .*lem.voc: No space left on device"):
            mkvoc.write_voc(lines(), self.out)
        self.assertFalse(os.path.exists(self.out + ".tmp"))
        with open(self.out, "rb") as f:
            self.assertEqual(f.read(), b"Casa - old\r\n")


class OtherInputsTest(unittest.TestCase):
    def setUp(self):
        self.temp = tempfile.TemporaryDirectory()
        self.out = os.path.join(self.temp.name, "lem.voc")

    def tearDown(self):
        self.temp.cleanup()

    def run_main(self, *args):
        report = io.StringIO()
        with contextlib.redirect_stdout(report), contextlib.redirect_stderr(report):
            status = mkvoc.main(list(args) + ["-o", self.out])
        return status, report.getvalue()

    def read(self):
        with open(self.out, "rb") as f:
            return f.read()

    def test_tsv_glossary(self):
        glossary = os.path.join(self.temp.name, "words.tsv")
        with open(glossary, "w", encoding="utf-8") as f:
            f.write("# my words\ncasale\tfarmhouse\ncasa\thouse\textra\n\nno tab here\n"
                    "citt\u00e0\tcity\n\u65e5\tsun\ncasa\thome\n")
        status, report = self.run_main("--tsv", glossary)
        self.assertEqual(status, 0, report)
        self.assertIn("words.tsv:5: left out, not 'headword<TAB>text'", report)
        self.assertIn("words.tsv:7: left out, code page 1252 cannot write the headword", report)
        voc = self.read()
        self.assertTrue(voc.startswith(b"# - this lem.voc was made by Voltaro's dictionary generator (tools/mkvoc) "
                                       b"from the glossary words.tsv.\r\n"))
        self.assertEqual(voc.split(b"\r\n", 1)[1],
                         b"Casa - house extra; home\r\nCasale - farmhouse\r\nCitt\xe0 - city\r\n")

    def test_tsv_in_another_encoding(self):
        glossary = os.path.join(self.temp.name, "words.tsv")
        with open(glossary, "wb") as f:
            f.write(b"citt\xe0\tcity\n")
        status, report = self.run_main("--tsv", glossary)
        self.assertEqual(status, 1)
        self.assertIn("is not utf-8 text", report)
        status, report = self.run_main("--tsv", glossary, "--encoding", "cp1252")
        self.assertEqual(status, 0, report)
        self.assertTrue(self.read().endswith(b"Citt\xe0 - city\r\n"))

    def test_pairs_that_cp1252_cannot_write_are_refused(self):
        greek = write_dictd(self.temp.name, [("\u03c3\u03c0\u03af\u03c4\u03b9", "\u03c3\u03c0\u03af\u03c4\u03b9\ncasa\n"),
                                             ("\u03b3\u03ac\u03c4\u03b1", "\u03b3\u03ac\u03c4\u03b1\ngatto\n")])
        status, report = self.run_main("--pair", "ell-ita", "--index", greek[0], "--dict", greek[1])
        self.assertEqual(status, 1)
        self.assertIn("the headwords of dict-freedict-ell-ita do not fit code page 1252 (only 0 of 2", report)
        russian = write_dictd(self.temp.name, [("house", "house\n\u0434\u043e\u043c\n"),
                                               ("cat", "cat\n\u043a\u043e\u0442\n")])
        status, report = self.run_main("--pair", "eng-rus", "--index", russian[0], "--dict", russian[1])
        self.assertEqual(status, 1)
        self.assertIn("the translations of dict-freedict-eng-rus do not fit code page 1252", report)
        self.assertFalse(os.path.exists(self.out))
        status, report = self.run_main("--pair", "english")
        self.assertIn("'english' is no FreeDict pair name", report)

    def test_reverse_pair_adds_only_words_the_pair_lacks(self):
        # English-Italian entries as FreeDict's index leaves them: "with child" kept only "with".
        eng_ita = [("foot", "foot /x/\npiede\n"), ("with", "with /x/\nincinta\n"),
                   ("pregnant", "pregnant /x/\nincinta\n"), ("house", "house /x/\n1. casa\n2. dimora\n"),
                   ("of", "of /x/\ndi ogni genere\n"), ("jupiter", "Jupiter /x/\nGiove\n"),
                   ("hoof", "hoof /x/\nzoccolo, piede\n"), ("voice", "voice /x/\nvoce\n"),
                   ("well", "well /x/\nbene, pozzo\n")]
        sources = mkvoc.reverse_sources(eng_ita, known={"Casa", "Bene"})
        self.assertEqual([(s.headword, s.senses, s.proper) for s in sources], [
            ("piede", ["foot", "hoof"], False),     # every English headword that gives it, in file order
            ("incinta", ["pregnant"], False),      # not "with": the first word of a lost headword
            ("dimora", ["house"], False),          # "casa" has its own senses: it gets nothing
            ("Giove", ["Jupiter"], True),          # "di ogni genere" is a phrase: left out
            ("zoccolo", ["hoof"], False), ("voce", ["voice"], False), ("pozzo", ["well"], False)])
        voc = b"".join(line + b"\r\n" for line in mkvoc.render(mkvoc.build_dictionary(
            mkvoc.dictd_sources([("casa", "casa\nhouse\n")])[0] + sources))[0])
        self.assertEqual(first_line_beginning_with(voc, b"Casa"), b"Casa - house")
        self.assertEqual(first_line_beginning_with(voc, b"Piede"), b"Piede - foot; hoof")

    def test_print_inputs(self):
        out = io.StringIO()
        with contextlib.redirect_stdout(out):
            self.assertEqual(mkvoc.main(["--print-inputs"]), 0)
        inputs = out.getvalue().split()
        for name in ["mkvoc.py", "hunforms.py", "vocfile.py", "supplement-it.tsv", "freedict-ita-eng.index",
                     "freedict-ita-eng.dict.dz", "freedict-eng-ita.index", "freedict-eng-ita.dict.dz",
                     "it_IT.aff", "it_IT.dic", "apertium.py", "apertium-cat-ita/ita-cat.autobil.bin",
                     "apertium-eng-cat/cat-eng.autobil.bin", "apertium-cat-ita/ita-cat.automorf.bin"]:
            self.assertTrue(any(path.endswith("/" + name) for path in inputs), name)
        out = io.StringIO()
        with contextlib.redirect_stdout(out):
            self.assertEqual(mkvoc.main(["--print-inputs", "--no-apertium"]), 0)
        self.assertFalse([path for path in out.getvalue().split() if "apertium" in path])

    @unittest.skipUnless(os.path.isfile("/usr/share/dictd/freedict-eng-ita.index")
                         and os.path.isfile("/usr/share/hunspell/en_US.dic"),
                         "dict-freedict-eng-ita or hunspell-en-us is not installed")
    def test_english_italian(self):
        status, report = self.run_main("--pair", "eng-ita")
        self.assertEqual(status, 0, report)
        voc = self.read()
        for query, begins in [(b"House", b"House - casa"), (b"Houses", b"Houses - house: casa"),
                              (b"Going", b"Going - "), (b"#", b"# - this lem.voc was made")]:
            with self.subTest(query=query):
                self.assertTrue((first_line_beginning_with(voc, query) or b"").startswith(begins))
        self.assertIn(b"hunspell-en-us", first_line_beginning_with(voc, b"#"))
        self.assertIn(b"Going - ", voc)
        self.assertIn(b"go: andare", first_line_beginning_with(voc, b"Going"))


@unittest.skipUnless(os.path.isfile(mkvoc.DEFAULT_INDEX) and os.path.isfile(mkvoc.DEFAULT_DICT),
                     "dict-freedict-ita-eng is not installed")
class DebianDictionaryTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with tempfile.TemporaryDirectory() as temp:
            out = os.path.join(temp, "lem.voc")
            count, cls.dropped = mkvoc.convert(mkvoc.DEFAULT_INDEX, mkvoc.DEFAULT_DICT, out)
            with open(out, "rb") as f:
                cls.voc = f.read()
        cls.lines = cls.voc.split(b"\r\n")
        assert cls.lines.pop() == b"", "file must end with CR LF"
        assert len(cls.lines) == count

    def test_text_mode_safe(self):
        self.assertGreater(len(self.lines), 3000)
        self.assertNotIn(b"\x00", self.voc)
        self.assertNotIn(b"\x1a", self.voc)
        for line in self.lines:
            self.assertNotIn(b"\n", line)
            self.assertNotIn(b"\r", line)
            self.assertLessEqual(len(line), LONGEST_LINE)

    def test_headwords_folded_and_unique(self):
        headwords = [line.split(mkvoc.SEPARATOR, 1)[0] for line in self.lines]
        for line, headword in zip(self.lines, headwords):
            self.assertEqual(mkvoc.fold(headword), headword, line)
            self.assertGreater(len(line), len(headword) + len(mkvoc.SEPARATOR), line)
        self.assertEqual(len(set(headwords)), len(headwords))

    def test_every_headword_finds_its_own_line(self):
        # Covers "an exact headword before every longer line that begins with it".
        for line in self.lines:
            headword = line.split(mkvoc.SEPARATOR, 1)[0]
            self.assertEqual(first_line_beginning_with(self.voc, headword), line)

    def test_known_words(self):
        for query, english in [(b"Casa", b"house"), (b"Citt\xe0", b"city"), (b"Abbandonare", b"abandon"),
                               (b"All'estero", b"abroad"), (b"Conosciuto", b"well-known")]:
            with self.subTest(query=query):
                self.assertIn(english, first_line_beginning_with(self.voc, query))


if __name__ == "__main__":
    unittest.main()
