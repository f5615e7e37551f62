"""Tests for the quality report: words taken from text, folded and looked up as the program
does, and put in the right class."""

import io
import os
import sys
import tempfile
import unittest
from unittest import mock

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import quality  # noqa: E402
import vocfile  # noqa: E402

VOC = (b"Casa - house\r\n"
       b"Case - casa: house\r\n"
       b"Concernere - concern\r\n"
       b"Vedere - see\r\n"
       b"Vuoto\r\n"
       b"Citt\xe0 - city, town\r\n"
       b"Pero - per\xf2: but\r\n"
       b"Acqua - water\r\n"
       b"Of - an English word, not Italian\r\n"
       b"Usr - not an Italian word (a name, an abbreviation or code)\r\n")


class ClassifyTest(unittest.TestCase):
    def test_classes(self):
        words = ["casa", "case", "con", "vede", "vuoto", "città", "Città", "CASA", "xyzzy", "pero", "acqua",
                 "\u65e5\u672c", "vedo", "of", "usr"]
        classes = quality.classify(VOC, dict.fromkeys(words, 1), {"vede": {"vedere"}, "vedo": {"vedere"}})
        self.assertEqual(classes, {
            "casa": "own", "CASA": "own", "città": "own", "Città": "own", "acqua": "own",
            "case": "lemma",        # a form line, "Form - lemma: ..."
            "pero": "lemma",
            "vede": "lemma",        # a longer headword that is its lemma
            "vedo": "missing",      # no line begins with it
            "con": "wrong",         # a longer headword that merely begins with it
            "vuoto": "no gloss",
            "xyzzy": "missing",
            "\u65e5\u672c": "missing",   # cp1252 cannot bring it to the program
            "of": "not Italian", "usr": "not Italian",   # a line that says the word is no Italian one
        })

    def test_the_generators_lines_of_words_that_are_not_italian(self):
        import mkvoc
        for text in (mkvoc.FOREIGN_TEXT, mkvoc.OTHER_TEXT):
            self.assertTrue(text.encode("cp1252").startswith(quality.NOT_ITALIAN), text)

    def test_words_of_a_text(self):
        text = "L'acqua è a casa, CASA-casa; perche' 3x città"
        self.assertEqual(quality._WORD.findall(text), ["acqua", "casa", "CASA", "casa", "perche", "città"])

    def test_words_with_an_apostrophe(self):
        text = "L'acqua dell'anno, c'\u00e8 l\u2019idea; perche' no? d'oro l' 3d'x po'"
        self.assertEqual(quality.elided_words(text),
                         (["L'acqua", "dell'anno", "c'\u00e8", "l\u2019idea", "d'oro", "d'x"], 9))
        classes = quality.classify(b"Acqua - water\r\nL'acqua - acqua: water\r\nL'acquaforte - etching\r\n",
                                   {"l'acqua": 1, "L'acqu": 1, "l'oro": 1}, {})
        self.assertEqual(classes, {"l'acqua": "lemma", "L'acqu": "wrong", "l'oro": "missing"})

    def test_the_file_is_read_as_the_program_reads_it(self):
        long_line = b"Xylo - " + b"y" * 4088 + b"Gatto - piece\r\n"   # its second piece begins "Gatto"
        data = b"Ca\x00sa - cut\r\nLone\rcr - x\n" + long_line + b"Gatto - cat\r\nEnd\x1aCane - dog\r\n"
        pieces = vocfile.read_pieces(data)
        self.assertEqual(pieces[0], (1, b"Ca"))
        self.assertEqual(pieces[1], (2, b"Lone\rcr - x"))
        self.assertEqual(pieces[3], (3, b"Gatto - piece"))
        self.assertEqual(pieces[-1], (5, b"End"))
        found = vocfile.first_pieces(pieces, {b"Gatto", b"Cane", b"Casa"})
        self.assertEqual(found, {b"Gatto": (3, b"Gatto - piece")})


class ReportTest(unittest.TestCase):
    def test_shares(self):
        with tempfile.TemporaryDirectory() as temp:
            voc = os.path.join(temp, "lem.voc")
            text = os.path.join(temp, "text.txt")
            with open(voc, "wb") as f:
                f.write(VOC)
            with open(text, "w", encoding="utf-8") as f:
                f.write("casa casa case con xyzzy vuoto città vede\n")
            out = io.StringIO()
            with mock.patch.object(quality, "hunspell_stems", return_value={"vede": {"vedere"}}):
                figures = quality.report(voc, [text], out=out, row="test")
        self.assertEqual(figures["own"], 100.0 * 3 / 8)
        self.assertEqual(figures["lemma"], 100.0 * 2 / 8)
        self.assertEqual(figures["useful"], 100.0 * 5 / 8)
        self.assertEqual(figures["wrong"], 100.0 / 8)
        self.assertEqual(figures["missing"], 100.0 / 8)
        self.assertEqual(figures["no gloss"], 100.0 / 8)
        self.assertEqual(out.getvalue(), "| test | 8 | 62.5 % | 37.5 % | 25.0 % | 12.5 % | 12.5 % | 0.0 % | 12.5 % |\n")


class TextsTest(unittest.TestCase):
    def test_html_pages_are_read_as_shown(self):
        with tempfile.TemporaryDirectory() as temp:
            page = os.path.join(temp, "page.it.html")
            with open(page, "wb") as f:
                f.write("<html><head><style>body { casa: 1 }</style><script>var cane;</script>"
                        "<title>Citt&agrave;</title></head><body><p>La <b>casa</b>&nbsp;era"
                        "<!-- gatto --> qui</p></body></html>".encode("utf-8"))
            self.assertEqual(quality._WORD.findall(quality.read_text(page)), ["Città", "La", "casa", "era", "qui"])

    def test_sample_of_copied_words(self):
        with tempfile.TemporaryDirectory() as temp:
            paths = []
            for name, text in (("b.txt", "gatto cane gatto"), ("a.txt", "casa e casa")):
                paths.append(os.path.join(temp, name))
                with open(paths[-1], "w", encoding="utf-8") as f:
                    f.write(text)
            drawn = quality.sample(paths, 4, 14)
            # every occurrence once at most, the files in name order whatever order they are given in
            self.assertEqual(drawn, quality.sample(list(reversed(paths)), 4, 14))
            self.assertEqual(len(drawn), 4)
            self.assertLessEqual(sum(1 for w, _ in drawn if w == "gatto"), 2)
            self.assertTrue(all(w in c for w, c in drawn))
            self.assertEqual(quality.shown_lines(VOC, ["casa", "CASA", "con", "xyzzy"]),
                             {"casa": "Casa - house", "CASA": "Casa - house", "con": "Concernere - concern"})


if __name__ == "__main__":
    unittest.main()
