"""Tests of the default dictionary as generated from Debian's packages (dict-freedict-ita-eng,
dict-freedict-eng-ita, hunspell-it, apertium-cat-ita, apertium-eng-cat, lttoolbox,
lttoolbox-dev): the file as the program reads it, the answers to the words that first showed its
faults, and the hand-checks of its form lines (handcheck-forms.tsv), its elided lines
(handcheck-elided.tsv) and its answers to held-out text (handcheck-heldout.tsv)."""

import contextlib
import glob
import io
import os
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import apertium  # noqa: E402
import checkvoc  # noqa: E402
import hunforms  # noqa: E402
import mkvoc  # noqa: E402
import quality  # noqa: E402
from test_mkvoc import shown  # noqa: E402

HAVE_INPUTS = (all(os.path.isfile(f) for f in mkvoc.pair_files("ita-eng")[:2] + mkvoc.pair_files("eng-ita")[:2])
               and all(os.path.isfile(f) for f in hunforms.dictionary_files("it") + apertium.transducer_files())
               and apertium.shutil.which(apertium.TOOL) and apertium.shutil.which(apertium.ANALYSE))
MISSING = ("one of dict-freedict-ita-eng, dict-freedict-eng-ita, hunspell-it, apertium-cat-ita, apertium-eng-cat, "
           "lttoolbox, lttoolbox-dev is not installed")

_voc = None


def default_voc():
    """The default dictionary's bytes, made once as `mkvoc.py -o FILE` makes it."""
    global _voc
    if _voc is None:
        with tempfile.TemporaryDirectory() as temp:
            out = os.path.join(temp, "lem.voc")
            with contextlib.redirect_stdout(io.StringIO()), contextlib.redirect_stderr(io.StringIO()):
                assert mkvoc.main(["-o", out]) == 0
            with open(out, "rb") as f:
                _voc = f.read()
    return _voc


@unittest.skipUnless(HAVE_INPUTS, MISSING)
class DefaultDictionaryTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.voc = default_voc()

    def test_the_checker_finds_nothing(self):
        self.assertEqual([(f.line, f.kind, f.text) for f in checkvoc.check(self.voc)], [])

    def test_sorted_by_headword(self):
        # With unique headwords in byte order, every exact headword precedes the longer ones
        # that begin with it.
        heads = [line.split(b" - ", 1)[0] for line in self.voc.split(b"\r\n")[:-1]]
        self.assertEqual(heads, sorted(set(heads)))
        self.assertGreater(len(heads), 100000)

    def test_answers(self):
        for query, begins in [
            # The words the first look at real text answered wrongly or not at all.
            (b"Con", "Con - with"), (b"Ma", "Ma - but"), (b"Dal", "Dal - from the"),
            (b"Ben", "Ben - bene: well"), (b"Sono", "Sono - essere: I am"), (b"Erano", "Erano - essere: they were"),
            (b"Del", "Del - of the"), (b"Ha", "Ha - avere: has"), (b"Quando", "Quando - when"),
            (b"Case", "Case - casa: house, home"), (b"Casa", "Casa - house, home"),
            (b"Vede", "Vede - vedere: sees"), (b"Dovuto", "Dovuto - dovere:"), (b"Piani", "Piani - piano:"),
            (b"Citt\xe0", "Città - city; town | in phrases: Cape Town"),
            # Plain-ASCII spellings, and words of their own that keep their senses first.
            (b"Piu", "Piu - più: more"), (b"Perche", "Perche - perché: because"), (b"Puo", "Puo - può: can"),
            (b"Cosi", "Cosi - così: so"), (b"Citta", "Citta - città: city; town"),
            (b"E", "E - and | è: is"), (b"Da", "Da - from"), (b"La", "La - the"), (b"Se", "Se - if"),
            (b"Si", "Si - himself"),
            (b"\xe8", "è - essere: is"), (b"\xc8", "È - essere: is"),
            (b"#", "# - this lem.voc was made by Voltaro's dictionary generator"),
            # Words FreeDict's Italian-English data lacks, from its English-Italian data read backwards.
            (b"Piede", "Piede - foot"), (b"Voce", "Voce - voice; vote"), (b"Guardare", "Guardare - look, watch"),
            (b"Guarda", "Guarda - guardare: look, watch"), (b"Signora", "Signora - lady; madam"),
            # The words without an entry, and its misleading longer headwords, now answered
            # from Apertium's data: their own lines, and forms by its analyser (braccia, ultima).
            (b"Mangiare", "Mangiare - eat"), (b"Risparmiare", "Risparmiare - save"), (b"Senso", "Senso - sense"),
            (b"Evento", "Evento - event"), (b"Canale", "Canale - canal, channel"), (b"Universo", "Universo - universe"),
            (b"Tono", "Tono - tone"), (b"Area", "Area - area"), (b"Selezione", "Selezione - selection"),
            (b"Operazione", "Operazione - operation"), (b"Sezione", "Sezione - section"),
            (b"Gara", "Gara - competition"), (b"Tasti", "Tasti - tasto: key"),
            (b"Braccia", "Braccia - braccio: arm"), (b"Ultima", "Ultima - ultimo: last"),
            # Senses both sources give come first; FreeDict's phrase senses after the word's own.
            (b"Il", "Il - the | in phrases: All Souls' Day"), (b"Che", "Che - that; which, who; than; what | in phrases: "),
            (b"In", "In - in; into; to; by"),
            # Words copied with an elided word before them, as a double-click selects them.
            (b"L'acqua", "L'acqua - acqua: water"), (b"Dell'anno", "Dell'anno - anno: year"),
            (b"Quest'anno", "Quest'anno - anno: year"), (b"Un'idea", "Un'idea - idea: idea"),
            (b"L'altro", "L'altro - altro: other"), (b"D'oro", "D'oro - oro: gold"),
            (b"C'\xe8", "C'è - c': there"), (b"C'e'", "C'e' - c': there"), (b"L'ho", "L'ho - l': him, her, it"),
            (b"S'era", "S'era - s': himself"), (b"Cos'\xe8", "Cos'è - cos': what"),
            (b"Anch'io", "Anch'io - anch': also"), (b"Dov'era", "Dov'era - dov': where"),
            (b"L'aia", "L'aia - The Hague"),          # FreeDict's own entry keeps its line
            # ... while the word split at the apostrophe still finds its own line first.
            (b"Dell", "Dell - of the"), (b"Coll", "Coll - with the"), (b"Quest", "Quest - questo: this"),
        ]:
            with self.subTest(query=query):
                self.assertTrue((shown(self.voc, query) or "").startswith(begins), shown(self.voc, query))

    def test_notice_names_every_licence(self):
        notice = shown(self.voc, b"#")
        for text in ["dict-freedict-ita-eng", "dict-freedict-eng-ita", "version 2 or later", "hunspell-it",
                     "version 3", "GNU General Public License, version 3", "apertium-cat-ita", "apertium-eng-cat",
                     "version 3 or later", "freedict, libreoffice-dictionaries, apertium-cat-ita and apertium-eng-cat, and Voltaro's tools/mkvoc"]:
            self.assertIn(text, notice)

    def test_the_reverse_pair_leaves_existing_lines_alone(self):
        # English-Italian has "be" -> valere and "give" -> cedere, first words of lost headwords.
        # (Apertium's glosses come in: "cost", and "yield" as a gloss both give, first.)
        for query, line in [(b"Valere", "Valere - be worth; cost"), (b"Incinta", "Incinta - pregnant"),
                            (b"Cedere", "Cedere - cede, yield; give in, give up, give way, relinquish")]:
            with self.subTest(query=query):
                self.assertEqual(shown(self.voc, query), line)


def read_rows(name):
    """The TAB-separated rows of a hand-check fixture, comments and blank lines left out."""
    with open(os.path.join(HERE, name), encoding="utf-8") as f:
        return [line.rstrip("\n").split("\t") for line in f if line.strip() and not line.startswith("#")]


def read_handcheck_elided():
    return [tuple(row) for row in read_rows("handcheck-elided.tsv")]


class HandcheckElidedTest(unittest.TestCase):
    """The judged sample of lines for elided spellings (handcheck-elided.tsv)."""

    def test_sample_within_five_percent(self):
        rows = read_handcheck_elided()
        self.assertEqual(len(rows), 120)
        self.assertEqual(len({r[0] for r in rows}), len(rows))
        for head, word, verdict, status, note in rows:
            self.assertIn("'", head)
            self.assertIn(verdict, ("right", "wrong"))
            self.assertEqual(bool(status), verdict == "wrong")
            if verdict == "wrong":
                self.assertIn(status, ("fixed", "left"))
                self.assertTrue(note)
        self.assertLessEqual(sum(1 for r in rows if r[2] == "wrong"), 6)

    @unittest.skipUnless(HAVE_INPUTS, MISSING)
    def test_verdicts_still_hold(self):
        voc = default_voc()
        for head, word, verdict, status, _ in read_handcheck_elided():
            with self.subTest(head=head):
                line = (b"\n" + voc).find(b"\n" + head.encode("cp1252") + b" - ")
                if verdict == "wrong" and status == "fixed":
                    self.assertLess(line, 0)
                    continue
                # A line judged right, or wrong and left as it is (the fixture says so), is made
                # as it was judged: it shows the same word's entry last.
                self.assertGreaterEqual(line, 0)
                text = shown(voc, head.encode("cp1252"))
                self.assertTrue(text.split(" | ")[-1].split(" - ")[-1].startswith(word + ": "), text)


def read_handcheck():
    return [(form, lemmas.split(","), verdict, round_, wrong, note)
            for form, lemmas, verdict, round_, wrong, note in read_rows("handcheck-forms.tsv")]


class HandcheckFileTest(unittest.TestCase):
    def test_two_rounds_of_200_within_five_percent(self):
        rows = read_handcheck()
        for round_ in ("1", "2", "3"):
            judged = [r for r in rows if r[3] == round_]
            self.assertEqual(len(judged), 60 if round_ == "3" else 200)
            self.assertEqual(len({r[0] for r in judged}), len(judged))
            for form, lemmas, verdict, _, wrong, note in judged:
                self.assertIn(verdict, ("right", "wrong"))
                if verdict == "wrong":
                    self.assertIn(wrong, lemmas)
                    self.assertTrue(note)
        last = [r for r in rows if r[3] == "2"]
        self.assertLessEqual(sum(1 for r in last if r[2] == "wrong"), 10)


@unittest.skipUnless(HAVE_INPUTS, MISSING)
class HandcheckTest(unittest.TestCase):
    """The generator's current output against the verdicts of the hand-check."""

    def test_verdicts_still_hold(self):
        voc = default_voc()
        for form, lemmas, verdict, round_, wrong, _ in read_handcheck():
            with self.subTest(form=form, round=round_):
                line = shown(voc, mkvoc.fold(form.encode("cp1252")))
                head, _, text = (line or "").partition(" - ")
                if verdict == "wrong" and head != form:
                    continue   # the form's line is no longer made at all
                self.assertEqual(head, form)
                shown_lemmas = [part.split(":", 1)[0] for part in text.split(" | ")]
                if verdict == "right":
                    # (a form that is a word of its own shows its own senses too)
                    self.assertLessEqual(set(lemmas), set(shown_lemmas))
                else:
                    self.assertNotIn(wrong, shown_lemmas)


# The held-out texts of the hand-check (heldout.md), by the name the fixture gives them.
HELDOUT = {
    "history": lambda: sorted(glob.glob("/usr/share/doc/debian-history/docs/*.it.html")
                              + glob.glob("/usr/share/doc/debian-history/dedication/*.it.txt")),
    "guide": lambda: sorted(glob.glob("/usr/share/doc/maint-guide-it/html/*.it.html")),
}
VERDICTS = ("right", "partial", "wrong", "fair", "miss")


def read_handcheck_heldout():
    return [tuple(row) for row in read_rows("handcheck-heldout.tsv")]


class HandcheckHeldoutTest(unittest.TestCase):
    """The judged answers to 160 copied words of each held-out text (handcheck-heldout.tsv)."""

    def test_samples(self):
        rows = read_handcheck_heldout()
        for text in HELDOUT:
            judged = [r for r in rows if r[0] == text]
            self.assertEqual(len(judged), 160, text)
            for _, word, verdict, line, note, _ in judged:
                self.assertIn(verdict, VERDICTS)
                if verdict in ("wrong", "miss"):
                    self.assertTrue(note, word)
                if verdict in ("fair", "miss"):
                    # no line, or a longer headword: the word has no line of its own
                    self.assertFalse(line.lower().startswith(word.lower() + " - "), word)
            # The goal for real Italian words without an entry: at most 5 % of the copied words.
            self.assertLessEqual(sum(1 for r in judged if r[2] == "miss"), 8, text)

    @unittest.skipUnless(all(f() for f in HELDOUT.values()), "debian-history or maint-guide-it is not installed")
    def test_the_sample_is_the_one_drawn(self):
        rows = read_handcheck_heldout()
        for text, files in HELDOUT.items():
            with self.subTest(text=text):
                drawn = quality.sample(files(), 160, 14)
                self.assertEqual([(w, c) for w, c in drawn], [(r[1], r[5]) for r in rows if r[0] == text])

    @unittest.skipUnless(HAVE_INPUTS, MISSING)
    def test_verdicts_still_hold(self):
        # Each judged answer is still the one the generator gives: a change of the generator that
        # changes one is seen here, and the fixture must be judged again.
        rows = read_handcheck_heldout()
        lines = quality.shown_lines(default_voc(), [r[1] for r in rows])
        for text, word, verdict, line, _, _ in rows:
            with self.subTest(text=text, word=word, verdict=verdict):
                self.assertEqual(lines.get(word, "-"), line)


if __name__ == "__main__":
    unittest.main()
