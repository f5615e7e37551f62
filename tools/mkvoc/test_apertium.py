"""Tests for the vocabulary from Apertium's data (apertium.py) and how mkvoc puts it together with
FreeDict's: the transducer's paths, the composition of the two steps, the analyser's output,
the sense order, FreeDict's phrase senses, glosses that code page 1252 cannot write, and the
messages when Apertium's data or tools are missing or fail."""

import contextlib
import io
import os
import sys
import tempfile
import unittest
from unittest import mock

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import apertium  # noqa: E402
import mkvoc  # noqa: E402
from test_mkvoc import write_dictd  # noqa: E402

# lt-print's text of a small transducer: "casa<n>" -> "casa<n>", "tasto<n><m>" -> "tecla<n><f>"
# (sharing the first state), a self-loop at state 9 (a pattern of any letters), an arc into the
# digits of a number pattern, and a second section after "--".
ATT = "\n".join([
    "0\t1\tc\tc\t0.000000\t", "1\t2\ta\ta\t0.000000\t", "2\t3\ts\ts\t0.000000\t", "3\t4\ta\ta\t0.000000\t",
    "4\t20\t<n>\t<n>\t0.000000\t",
    "0\t5\tt\tt\t0.000000\t", "5\t6\ta\te\t0.000000\t", "6\t7\ts\tc\t0.000000\t", "7\t8\tt\tl\t0.000000\t",
    "8\t10\to\ta\t0.000000\t", "10\t11\t<n>\t<n>\t0.000000\t", "11\t20\t<m>\t<f>\t0.000000\t",
    "0\t9\tx\tx\t0.000000\t", "9\t9\ta\ta\t0.000000\t", "9\t20\t<web>\t<web>\t0.000000\t",
    "0\t12\t1\t1\t0.000000\t", "12\t20\t<num>\t<num>\t0.000000\t",
    "0\t13\t\u03b5\tx\t0.000000\t", "13\t20\t\u03b5\t\u03b5\t0.000000\t",
    "20\t0.000000",
    "--",
    "0\t1\tg\tg\t0.000000\t", "1\t2\t<n>\t<n>\t0.000000\t", "2\t0.000000",
    ""])


class TransducerTest(unittest.TestCase):
    def test_paths(self):
        self.assertEqual(apertium.read_paths(ATT), [
            ("casa<n>", "casa<n>"), ("tasto<n><m>", "tecla<n><f>"),
            ("", "x"),                 # epsilons dropped; (left out later: no lemma)
            ("g<n>", "g<n>")])         # the second section

    def test_entries(self):
        for text, entry in [
            ("casa<n><f>", ("casa", ("n", "f"))),
            ("throw# out<vblex><sep>", ("throw out", ("vblex", "sep"))),
            ("Secretary# General<n>", ("Secretary General", ("n",))),
            ("abbandonare", ("abbandonare", ())),
        ]:
            with self.subTest(text=text):
                self.assertEqual(apertium.parse_entry(text), entry)

    def test_compose(self):
        first = apertium.bilingual([
            ("tasto<n><m>", "tecla<n><f>"), ("canale<n><m>", "canal<n><mf>"), ("tirare<vblex>", "tirar<vblex>"),
            ("tirare<vblex>", "llançar<vblex>"), ("Germania<np><top>", "Alemanya<np><top>"),
            ("Mario<np><ant>", "Mario<np><ant>"), ("elettrico<adj><sup><f>", "elèctric<adj><f>"),
            ("a causa di<pr>", "a causa de<pr>"), ("lato<n>", "costat<n>"), ("ciao<ij>", "adéu<ij>")])
        second = apertium.bilingual([
            ("tecla<n><f>", "key<n>"), ("canal<n><m>", "channel<n>"), ("canal<n><m>", "canal<n>"),
            ("tirar<vblex>", "throw<vblex>"), ("tirar<vblex>", "throw# out<vblex><sep>"),
            ("llançar<vblex>", "throw<vblex>"), ("llançar<vblex>", "launch<vblex>"),
            ("Alemanya<np><top>", "Germany<np><top>"), ("costat<adj>", "side<adj>"),
            ("elèctric<adj><f>", "electric<adj>")])
        self.assertEqual(apertium.compose(first, second), [
            ("tasto", "n", ["key"]),
            ("canale", "n", ["channel", "canal"]),   # "mf" leaves the gender open
            ("tirare", "vblex", ["throw", "throw out", "launch"]),   # each gloss once, in order
            ("Germania", "np", ["Germany"]),
            # not: names of people, superlatives, lemmas of several words, another part of speech
            # (lato<n> is no costat<adj>), a Catalan word without English
        ])

    def test_analyses(self):
        text = ("^braccia/braccio<n><f><pl>$\n^ultima/ultimo<adj><f><sg>/ultimare<vblex><pri><p3><sg>"
                "/ultimare<vblex><imp><p2><sg>$\n^xyzzy/*xyzzy$\n^dimmelo/dire<vblex><imp><p2><sg>+mi<prn><enc>$\n")
        self.assertEqual(apertium.parse_analyses(text), {
            "braccia": [("braccio", ("n", "f", "pl"))],
            "ultima": [("ultimo", ("adj", "f", "sg")), ("ultimare", ("vblex", "pri", "p3", "sg")),
                       ("ultimare", ("vblex", "imp", "p2", "sg"))],
            # a reading with a pronoun joined says so
            "dimmelo": [("dire", ("vblex", "imp", "p2", "sg", apertium.ENCLITIC))]})


class GlossesTest(unittest.TestCase):
    def test_order_of_senses(self):
        dictionary = ["drag, haul, pull", "building", "edifice"]
        for order, machine, expected in [
            # What both give comes first, in Apertium's order; then the dictionary's, then Apertium's.
            ("agreement", ["edifice, pull, throw"], ["edifice, pull", "drag, haul", "building", "throw"]),
            ("agreement", ["throw"], ["drag, haul, pull", "building", "edifice", "throw"]),
            ("dictionary", ["edifice, pull, throw"], ["drag, haul, pull", "building", "edifice", "throw"]),
            ("apertium", ["edifice, pull, throw"], ["edifice, pull, throw", "drag, haul", "building"]),
        ]:
            with self.subTest(order=order, machine=machine):
                self.assertEqual(mkvoc.dedup_senses(mkvoc.order_senses(dictionary, machine, order)), expected)

    def test_glosses_cp1252_cannot_write(self):
        counts = {}
        sources = mkvoc.apertium_sources([("tasto", "n", ["key", "\u6771\u4eac"]), ("Praga", "np", ["Praha"]),
                                          ("dvorak", "np", ["Dvo\u0159ak", "\u6771"]),
                                          ("tokyo", "np", ["\u6771\u4eac"])], counts)
        self.assertEqual([(s.headword, s.senses, s.proper, s.apertium) for s in sources], [
            ("tasto", ["key"], False, True), ("Praga", ["Praha"], True, True), ("dvorak", ["Dvorak"], True, True)])
        self.assertEqual(counts, {"transliterated": 1, "dropped": 3})

    def test_phrase_senses(self):
        # "in" has several entries in FreeDict's files: "at home" is "in casa", whose other word
        # the files lost. "riso" is rice and laughter, two words of one spelling.
        sources = [mkvoc.Source("in", ["in, into"]), mkvoc.Source("in", ["at home"]),
                   mkvoc.Source("in", ["partly"]), mkvoc.Source("riso", ["rice"]), mkvoc.Source("riso", ["laugh"]),
                   mkvoc.Source("ad", ["loudly"]), mkvoc.Source("ad", ["suddenly"]), mkvoc.Source("ambra", ["amber"]),
                   mkvoc.Source("in", ["in"], apertium=True)]
        reverse = [("laugh", "laugh\nriso\n"), ("loudly", "loudly\nad alta voce\n"),
                   ("amber", "amber\nambra gialla\n"), ("partly", "partly\nin parte\n")]
        confirmed = {"In": {"in", "into"}, "Riso": {"rice"}}
        mkvoc.mark_phrases(sources, confirmed, reverse)
        self.assertEqual([(s.headword, s.senses[0]) for s in sources if s.phrase],
                         [("in", "at home"), ("in", "partly"), ("ad", "loudly")])
        lines = mkvoc.build_dictionary(sources)
        self.assertEqual(mkvoc.line_text(lines, "In"), "in; into | in phrases: at home; partly")
        self.assertEqual(mkvoc.line_text(lines, "Riso"), "rice; laugh")
        self.assertEqual(mkvoc.line_text(lines, "Ad"), "suddenly | in phrases: loudly")
        self.assertEqual(mkvoc.line_text(lines, "Ambra"), "amber")   # one entry: its own

    def test_the_analyser_judges_the_lemmas_of_the_words_it_knows(self):
        class Hunspell:
            language = "xx"
            stems = []
            forms = {}
            words = {"braccia", "casa", "ultima", "mangiarmelo", "roma", "rome", "funzioni", "una", "fine", "parli",
                     "cascate", "ragazza", "duchessa", "capitolo", "segnale", "toltosi", "posizionali", "me", "sui"}
            elisions = {}
            verbs = {"funzionare", "unire", "parlare", "cascare", "capire", "segnare", "togliere", "posizionare"}
        asked = []
        enc = apertium.ENCLITIC
        readings = {"braccia": [("braccio", ("n", "f", "pl"))], "ultima": [("ultimo", ("adj", "f", "sg")),
                                                                          ("ultimare", ("vblex", "pri"))],
                    "rome": [("Roma", ("np", "top"))], "casa": [("casa", ("n", "f", "sg"))],
                    "funzioni": [("funzione", ("n", "f", "pl")), ("funzionare", ("vblex", "pri", "p2", "sg"))],
                    "una": [("uno", ("num", "f", "sp")), ("un", ("det", "ind", "f", "sg"))],
                    "fine": [("fine", ("n", "f", "sg")), ("fino", ("adj", "f", "pl"))],
                    "cascate": [("cascare", ("vblex", "pp", "f", "pl"))],
                    "ragazza": [("ragazzo", ("n", "f", "sg"))], "duchessa": [("duca", ("n", "f", "sg"))],
                    # a pronoun joined to a participle, or to an imperative of a word that is a noun too
                    "capitolo": [("capitolo", ("n", "m", "sg")), ("capire", ("vblex", "pp", "m", "sg", enc))],
                    "segnale": [("segnale", ("n", "m", "sg")), ("segnare", ("vblex", "imp", "p2", "sg", enc))],
                    "toltosi": [("togliere", ("vblex", "pp", "m", "sg", enc))],
                    "posizionali": [("posizionare", ("vblex", "imp", "p2", "sg", enc))],
                    "me": [("me", ("prn", "tn", "p1", "mf", "sg"))], "sui": [("su", ("pr",))]}

        def analyse(words):
            asked.extend(words)
            return {w: r for w, r in readings.items() if w in words}
        # hunspell's rules give "funzioni" to the verb alone, "una" to "unire", "parli" to "parlare"
        links = {"funzioni": ["funzionare"], "una": ["unire"], "parli": ["parlare"], "cascate": ["cascata"],
                 "capitolo": ["capire"], "segnale": ["segnare"],
                 "posizionali": ["posizionare", "posizionale"], "me": ["ma"], "sui": ["su", "suo"]}
        supplement = mkvoc.parse_supplement("una\ta, an; one\nuno\ta, an; one\nfino\tuntil\n!invariable\tfino\n"
                                            "!male\tduke\nme\tme\nma\tbut\nsu\ton\nsuo\this\n")
        with mock.patch("hunforms.link_forms", return_value=links):
            lines = mkvoc.build_dictionary([mkvoc.Source(w, [g]) for w, g in [
                ("braccio", "arm"), ("casa", "house"), ("ultimo", "last"), ("Roma", "Rome"), ("funzione", "function"),
                ("funzionare", "work"), ("unire", "join"), ("fine", "end"), ("parlare", "speak"),
                ("cascata", "waterfall"), ("cascare", "fall"), ("ragazzo", "boy"), ("ragazza", "girl"),
                ("duca", "duke"), ("capitolo", "chapter"), ("capire", "understand"), ("segnale", "signal"),
                ("segnare", "mark"), ("togliere", "remove"), ("posizionare", "position"),
                ("posizionale", "positional")]],
                Hunspell(), supplement, analyse=analyse)
        # every word but those with two pronouns joined is asked
        self.assertEqual(asked, ["braccia", "capitolo", "casa", "cascate", "duchessa", "fine", "funzioni", "me",
                                 "parli", "posizionali", "ragazza", "roma", "rome", "segnale", "sui", "toltosi",
                                 "ultima", "una"])
        for key, text in [
            ("Braccia", "braccio: arm"), ("Ultima", "ultimo: last"),   # ultimare has no entry
            ("Funzioni", "funzionare: work | funzione: function"),     # the noun the rules missed
            ("Una", "a, an; one"),             # neither hunspell's unire nor more of the supplement's words
            ("Fine", "end"),                   # not the invariable fino's
            ("Parli", "parlare: speak"),       # a word the analyser does not know keeps hunspell's lemma
            # the analyser lacks the noun: hunspell's stays, beside the participle the analyser names
            ("Cascate", "cascata: waterfall | cascare: fall"),
            # a feminine with senses of its own, or of a word for men, is no form of the masculine
            ("Ragazza", "girl"),
            # no pronoun joined to a participle, nor to an imperative where the word is a noun, has
            # senses of its own or is a form of one; but a participle with a pronoun and nothing else
            ("Capitolo", "chapter"), ("Segnale", "signal"), ("Posizionali", "posizionale: positional"),
            ("Toltosi", "togliere: remove"),
            # a function word of the supplement is a lemma where the analyser says so
            ("Me", "me"), ("Sui", "su: on"),
        ]:
            with self.subTest(key=key):
                self.assertEqual(mkvoc.line_text(lines, key) if key in lines else None, text)
        self.assertNotIn("Rome", lines)   # the analyser's names lead nowhere
        self.assertNotIn("Duchessa", lines)


class MissingDataTest(unittest.TestCase):
    """A missing package or a failing tool: a message that names the package, and no lem.voc."""

    def setUp(self):
        self.temp = tempfile.TemporaryDirectory()
        self.out = os.path.join(self.temp.name, "lem.voc")
        self.index, self.dict = write_dictd(self.temp.name, [("casa", "casa\nhouse\n")])

    def tearDown(self):
        self.temp.cleanup()

    def run_main(self):
        report = io.StringIO()
        with contextlib.redirect_stdout(report), contextlib.redirect_stderr(report):
            status = mkvoc.main(["--index", self.index, "--dict", self.dict, "--forms", "none", "--no-reverse",
                                 "-o", self.out])
        return status, report.getvalue()

    def test_messages(self):
        empty = os.path.join(self.temp.name, "apertium")
        data = os.path.join(self.temp.name, "data")
        for package, _ in apertium.ROUTE:
            os.makedirs(os.path.join(data, package))
        for _, (package, name) in enumerate(apertium.ROUTE + [apertium.ANALYSER]):
            with open(os.path.join(data, package, name), "wb") as f:
                f.write(b"not a transducer")
        for directory, tool, message in [
            (empty, apertium.TOOL, "install Apertium's data with: apt-get install apertium-cat-ita"),
            (data, "no-such-lt-print", "no-such-lt-print not found; install it with: apt-get install lttoolbox-dev"),
            (data, "false", "false failed on %s (package apertium-cat-ita, exit status 1)"
             % os.path.join(data, "apertium-cat-ita", "ita-cat.autobil.bin")),
        ]:
            with self.subTest(tool=tool, directory=directory), mock.patch.object(apertium, "APERTIUM_DIR", directory), \
                    mock.patch.object(apertium, "TOOL", tool):
                status, report = self.run_main()
                self.assertEqual(status, 1)
                self.assertIn(message, report)
                self.assertFalse(os.path.exists(self.out))
                self.assertFalse(os.path.exists(self.out + ".tmp"))


HAVE_APERTIUM = all(os.path.isfile(f) for f in apertium.transducer_files())
MISSING = "apertium-cat-ita, apertium-eng-cat, lttoolbox or lttoolbox-dev is not installed"


@unittest.skipUnless(HAVE_APERTIUM and apertium.shutil.which(apertium.TOOL) and apertium.shutil.which(apertium.ANALYSE),
                     MISSING)
class DebianDataTest(unittest.TestCase):
    def test_vocabulary(self):
        glossary = {(lemma, pos): english for lemma, pos, english in apertium.load()}
        self.assertGreater(len({lemma for lemma, _ in glossary}), 10000)
        for lemma, pos, gloss in [("mangiare", "vblex", "eat"), ("tasto", "n", "key"), ("senso", "n", "sense"),
                                  ("canale", "n", "channel"), ("risparmiare", "vblex", "save"),
                                  ("selezione", "n", "selection"), ("Germania", "np", "Germany")]:
            with self.subTest(lemma=lemma):
                self.assertIn(gloss, glossary[(lemma, pos)])

    def test_analyser(self):
        analyses = apertium.analyse(["braccia", "tasti", "xyzzy"])
        self.assertIn(("braccio", ("n", "f", "pl")), analyses["braccia"])
        self.assertEqual(analyses["tasti"][0][0], "tasto")
        self.assertNotIn("xyzzy", analyses)


if __name__ == "__main__":
    unittest.main()
