"""Tests of the default dictionary as generated from Debian's packages (dict-freedict-ita-eng,
dict-freedict-eng-ita, hunspell-it, apertium-cat-ita, apertium-eng-cat, lttoolbox,
lttoolbox-dev): the file as the program reads it, the answers to the words that first showed its
faults, and the hand-checks of its form lines (handcheck-forms.tsv), its elided lines
(handcheck-elided.tsv) and its answers to held-out text (handcheck-heldout.tsv, handcheck-reader.tsv,
handcheck-teacher.tsv, handcheck-second.tsv, handcheck-third.tsv)."""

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
import corpus  # noqa: E402
import english  # noqa: E402
import l10n  # noqa: E402
import hunforms  # noqa: E402
import mkvoc  # noqa: E402
import quality  # noqa: E402
from test_mkvoc import shown  # noqa: E402

ROOT = os.environ.get(mkvoc.ROOT_VARIABLE) or "/"
HAVE_DATA = (all(english.files(ROOT)) and all(os.path.isfile(f) for f in english.files(ROOT)[1] + l10n.files(ROOT))
             and len(l10n.files(ROOT)) > 2 and all(paths for _, paths, _ in corpus.text_files(ROOT)))
HAVE_INPUTS = (all(os.path.isfile(f) for f in mkvoc.pair_files("ita-eng")[:2] + mkvoc.pair_files("eng-ita")[:2])
               and all(os.path.isfile(f) for f in hunforms.dictionary_files("it") + apertium.transducer_files())
               and apertium.shutil.which(apertium.TOOL) and apertium.shutil.which(apertium.ANALYSE) and HAVE_DATA)
MISSING = ("one of dict-freedict-ita-eng, dict-freedict-eng-ita, hunspell-it, apertium-cat-ita, apertium-eng-cat, "
           "lttoolbox, lttoolbox-dev is not installed, or the packages the generator only reads are not under "
           "$VOLTARO_DICTIONARY_ROOT (scripts/lib.sh's fetch_dictionary_data unpacks them and sets it)")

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
            (b"Case", "Case - casa: home, house"), (b"Casa", "Casa - home, house"),
            (b"Vede", "Vede - vedere: sees"), (b"Dovuto", "Dovuto - dovere:"), (b"Piani", "Piani - piano:"),
            (b"Citt\xe0", "Città - city; town"),
            # Plain-ASCII spellings, and words of their own that keep their senses first.
            (b"Piu", "Piu - più: more"), (b"Perche", "Perche - perché: because"), (b"Puo", "Puo - può: can"),
            (b"Cosi", "Cosi - così: so"), (b"Citta", "Citta - città: city; town"),
            (b"E", "E - and | è: is"), (b"Da", "Da - from"), (b"La", "La - the"), (b"Se", "Se - if"),
            (b"Si", "Si - himself"),
            (b"\xe8", "è - essere: is"), (b"\xc8", "È - essere: is"),
            (b"#", "# - this lem.voc was made by Voltaro's dictionary generator"),
            # Words FreeDict's Italian-English data lacks, from its English-Italian data read backwards.
            (b"Piede", "Piede - foot"), (b"Zucchero", "Zucchero - sugar"), (b"Incudine", "Incudine - anvil"),
            (b"Melanzane", "Melanzane - melanzana: eggplant"),
            # The words without an entry, and its misleading longer headwords, now answered
            # from Apertium's data: their own lines, and forms by its analyser (braccia, ultima).
            (b"Mangiare", "Mangiare - eat"), (b"Risparmiare", "Risparmiare - save"), (b"Senso", "Senso - sense"),
            (b"Evento", "Evento - event"), (b"Canale", "Canale - channel"), (b"Universo", "Universo - universe"),
            (b"Tono", "Tono - key, tone"), (b"Area", "Area - area"), (b"Selezione", "Selezione - selection"),
            (b"Operazione", "Operazione - operation"), (b"Sezione", "Sezione - section"),
            (b"Gara", "Gara - competition"), (b"Tasti", "Tasti - tasto: key"),
            (b"Braccia", "Braccia - braccio: arm"), (b"Ultima", "Ultima - ultimo: last"),
            # Senses both sources give come first; FreeDict's phrase senses after the word's own, with
            # their phrase where the reverse pair names it, else not at all.
            (b"Il", "Il - the"), (b"Che", "Che - that; which, who; than; what"),
            (b"In", "In - in; into; to; by"), (b"Al", "Al - to the, at the | in phrases: al mese = monthly"),
            (b"Uomo", "Uomo - man"),
            # A noun's glosses keep to its gender; the other gender's word has its own.
            (b"Figlio", "Figlio - son"), (b"Figlia", "Figlia - daughter"), (b"Zio", "Zio - uncle"),
            (b"Zia", "Zia - aunt"), (b"Re", "Re - king"), (b"Regina", "Regina - queen"),
            (b"Nonno", "Nonno - grandfather"), (b"Nonna", "Nonna - grandmother"),
            # No tags; offensive glosses labelled.
            (b"Lui", "Lui - he; him"), (b"Negro", "Negro - black; nigger (offensive)"),
            # Ambiguous forms: the commoner reading first, each with its lemma.
            (b"Cartelle", "Cartelle - cartella: folder"), (b"Impostazioni", "Impostazioni - impostazione: setting"),
            (b"Strumenti", "Strumenti - strumento: "), (b"Filtri", "Filtri - filtro: filter"),
            (b"Parti", "Parti - parte: part"), (b"Rilasci", "Rilasci - rilascio: release"),
            # The words of software, from the translations of LibreOffice and Firefox.
            (b"Cursore", "Cursore - cursor"), (b"Puntatore", "Puntatore - pointer"),
            (b"Predefinito", "Predefinito - default"), (b"Incollare", "Incollare - paste"),
            (b"Scaricare", "Scaricare - download"), (b"Visualizza", "Visualizza - visualizzare: view"),
            (b"Sfumatura", "Sfumatura - gradient; nuance"),
            # The supplement's common words, whole; the analyser's readings ("funzioni": funzione, not
            # funzionare alone; "una": no unire; "capitolo": no capire); feminines are no forms of
            # their masculines.
            (b"Eseguire", "Eseguire - execute, carry out, perform; run (a program)"),
            (b"Fornire", "Fornire - provide, supply"), (b"Pagina", "Pagina - page"),
            (b"Funzioni", "Funzioni - funzione: function"), (b"Programmi", "Programmi - programma: programme"),
            (b"Una", "Una - a, an; one; una volta = once"), (b"Capitolo", "Capitolo - chapter"),
            (b"Li", "Li - them"), (b"Dati", "Dati - data; facts | dare: given"), (b"Legge", "Legge - law | leggere"),
            (b"Ragazza", "Ragazza - girl"), (b"Cascate", "Cascate - cascata: "),
            # English words and the names and code of texts about programs: no longer Italian words.
            (b"Of", "Of - an English word, not Italian"), (b"For", "For - an English word, not Italian"),
            (b"Foo", "Foo - not an Italian word"), (b"Dev", "Dev - not an Italian word"),
            (b"User", "User - an English word"), (b"Code", "Code - coda: tail; queue | also an English word"),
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
                     "version 3 or later", "libreoffice-l10n-it", "firefox-esr-l10n-it", "firefox-esr-l10n-en-gb",
                     "Mozilla Public License, version 2.0", "scowl", "wordnet-base", "WordNet 3.0 license",
                     "freedict, libreoffice-dictionaries, apertium-cat-ita, apertium-eng-cat, libreoffice and "
                     "firefox-esr, and Voltaro's tools/mkvoc"]:
            self.assertIn(text, notice)

    def test_the_reverse_pair_leaves_existing_lines_alone(self):
        # English-Italian has "be" -> valere and "give" -> cedere, first words of lost headwords.
        # (Apertium's glosses come in: "cost", and "yield" as a gloss both give, first; the supplement's
        # senses of valere before them.)
        for query, line in [(b"Valere", "Valere - be worth; apply, hold (vale per = applies to); vale a dire = "
                                        "that is, namely; cost"), (b"Incinta", "Incinta - pregnant"),
                            (b"Cedere", "Cedere - yield, cede; give up, give way, give in, relinquish")]:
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
                # (a part without a lemma gives the form's own senses)
                shown_lemmas = [part.split(":", 1)[0] if ": " in part else form.lower() for part in text.split(" | ")]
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
        check_drawn(self, [(r[0], r[1], r[5]) for r in rows], 14)

    # (The lines of this sample were judged as the generator made them then; the generator's
    # output is checked against the hand-check of handcheck-reader.tsv, which judged it anew.)


# The versions of the held-out texts' packages from which the samples were drawn (Debian 12's).
DRAWN_FROM = {"debian-history": "2.28", "maint-guide-it": "1.2.53"}
TEXT_PACKAGES = {"history": "debian-history", "guide": "maint-guide-it"}


def check_drawn(test, rows, seed):
    """rows, [(text, word, context)] of a sample drawn with seed, are those that quality.sample
    draws from the held-out texts, where their packages are the versions they were drawn from;
    with other versions (Debian 13's debian-history, which mends a typo and drops a few English
    sentences) the sample, a fixed input, is only checked to come from the text: nearly all its
    words (95 %) are words of the text."""
    for text, files in HELDOUT.items():
        with test.subTest(text=text):
            mine = [(w, c) for t, w, c in rows if t == text]
            version = mkvoc._package_version(TEXT_PACKAGES[text]).strip()
            if version == DRAWN_FROM[TEXT_PACKAGES[text]]:
                test.assertEqual([(w, c) for w, c in quality.sample(files(), len(mine), seed)], mine)
            else:
                words = set()
                for path in files():
                    words.update(quality._WORD.findall(quality.read_text(path)))
                gone = [w for w, _ in mine if w not in words]
                test.assertLessEqual(len(gone), 0.05 * len(mine), gone)


class HandcheckLinesTest:
    """A hand-check of the lines a reader meets on the held-out texts (FIXTURE, drawn with SEED): the
    sample is the one drawn, every row well formed, the goals the judged lines meet still met, and
    each word's line still one that was judged."""
    FIXTURE = SEED = None
    SIZE = 160   # the words drawn of each text
    # The goals on held-out text that the judged lines meet (docs/dictionary.md gives all the
    # figures): real Italian words with a wrong line at most WRONG, without a line at most NONE,
    # names, English words and code with a misleading line at most OTHERS, on either release's data.
    WRONG, NONE, OTHERS = 0.02, None, 0.1

    @classmethod
    def setUpClass(cls):
        cls.rows = quality.read_handcheck(os.path.join(HERE, cls.FIXTURE))

    def test_sample(self):
        main = [r for r in self.rows if r["data"] == "12"]
        for text in HELDOUT:
            judged = [r for r in main if r["text"] == text]
            self.assertEqual([int(r["n"]) for r in judged], list(range(1, self.SIZE + 1)), text)
        keys = {(r["text"], r["n"]) for r in main}
        for row in self.rows:
            with self.subTest(text=row["text"], n=row["n"], data=row["data"]):
                self.assertIn(row["data"], ("12", "13"))
                self.assertIn((row["text"], row["n"]), keys)   # another release's line of a word drawn
                self.assertIn(row["class"], quality.CLASSES_OF_TOKENS)
                self.assertEqual(row["kind"] in ("content", "function"), row["class"] == "italian")
                for when, line in (("before", row["before_line"]), ("after", row["line"])):
                    verdict = row[when]
                    if row["data"] != "12" and when == "before" and verdict == "-":
                        continue   # the Debian 12 row's
                    self.assertIn(verdict, quality.VERDICTS)
                    # none-miss is for Italian words without a line; none-fair for the others, or a
                    # line that says the word is no Italian one
                    self.assertEqual(verdict == "none-miss", row["class"] == "italian" and line == "-")
                    if verdict == "none-fair":
                        self.assertTrue(line == "-" or line.endswith((mkvoc.FOREIGN_TEXT, mkvoc.OTHER_TEXT)), line)
                if row["after"] in ("wrong", "partial", "none-miss") and row["line"] != row["before_line"]:
                    self.assertTrue(row["note"], row["word"])

    def test_goals_that_hold(self):
        for data in ("12", "13"):
            rows = quality.handcheck_rows(self.rows, data)
            italian = [r for r in rows if r["class"] == "italian"]
            others = [r for r in rows if r["class"] in ("name", "foreign", "code")]
            self.assertLessEqual(sum(r["after"] == "wrong" for r in italian), self.WRONG * len(italian), data)
            if self.NONE is not None:
                self.assertLessEqual(sum(r["after"] == "none-miss" for r in italian), self.NONE * len(italian), data)
            self.assertLessEqual(sum(r["after"] == "wrong" for r in others), self.OTHERS * len(others), data)

    @unittest.skipUnless(all(f() for f in HELDOUT.values()), "debian-history or maint-guide-it is not installed")
    def test_the_sample_is_the_one_drawn(self):
        check_drawn(self, [(r["text"], r["word"], r["context"]) for r in self.rows if r["data"] == "12"], self.SEED)

    @unittest.skipUnless(HAVE_INPUTS, MISSING)
    def test_lines_still_hold(self):
        # Each word's line is one that was judged: Debian 12's, or Debian 13's where its data makes
        # another. A change of the generator or of its data that changes one is seen here, and the
        # line must be judged (a row for it added, or the row judged again).
        judged = {}
        for row in self.rows:
            judged.setdefault((row["text"], row["n"]), []).append(row["line"])
        lines = quality.shown_lines(default_voc(), [r["word"] for r in self.rows])
        for row in self.rows:
            if row["data"] != "12":
                continue
            with self.subTest(text=row["text"], n=row["n"], word=row["word"]):
                self.assertIn(lines.get(row["word"], "-"), judged[(row["text"], row["n"])])


class HandcheckReaderTest(HandcheckLinesTest, unittest.TestCase):
    """The second hand-check (handcheck-reader.tsv, seed 23); read since, no longer held out."""
    FIXTURE, SEED = "handcheck-reader.tsv", 23


class HandcheckTeacherTest(HandcheckLinesTest, unittest.TestCase):
    """The third (handcheck-teacher.tsv, seed 61), drawn once the generator's changes were done; read
    since, no longer held out."""
    FIXTURE, SEED = "handcheck-teacher.tsv", 61
    NONE = 0.02


class HandcheckSecondTest(HandcheckLinesTest, unittest.TestCase):
    """The fourth (handcheck-second.tsv, seed 97), drawn once the changes of the second round were done."""
    FIXTURE, SEED = "handcheck-second.tsv", 97
    NONE = 0.02


class HandcheckThirdTest(HandcheckLinesTest, unittest.TestCase):
    """The fifth (handcheck-third.tsv, seed 151, 200 words of each text), drawn once the changes of the
    third round were done."""
    FIXTURE, SEED, SIZE = "handcheck-third.tsv", 151, 200
    NONE = 0.02


if __name__ == "__main__":
    unittest.main()
