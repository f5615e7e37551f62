"""Tests for the inflected forms (hunforms) and the whole building of a dictionary from
sources, supplement and forms, on a small hunspell dictionary written here that holds the
traps of the real one (caso/casa, participles listed apart, an irregular verb)."""

import os
import re
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import hunforms  # noqa: E402
import mkvoc  # noqa: E402
from mkvoc import Source  # noqa: E402
from test_mkvoc import shown  # noqa: E402

AFF = """SET UTF-8
PFX T Y 1
PFX T 0 l' [aeiou]
SFX o Y 6
SFX o o i [^igc]o
SFX o o hi [gc]o
SFX o o a o
SFX o o e [^gc]o
SFX o o he [gc]o
SFX o o 0 io
SFX W Y 1
SFX W o issimo o
SFX A Y 6
SFX A are o are
SFX A are i [^icg]are
SFX A are 0 iare
SFX A re 0 are
SFX A are ano are
SFX A are ante are
SFX A re vamo are
SFX B Y 4
SFX B ere i ere
SFX B ere o ere
SFX B re 0 ere
SFX B ere ono ere
SFX G Y 3
SFX G o i o
SFX G o a o
SFX G o emeli o
SFX I Y 3
SFX I e lo [aei]re
SFX I e ci [aei]re
SFX I e 0 [aei]re
"""

DIC = """20
caso/oW
gatto/o
amo/o
amare/AI
parlare/AIT
parlato/o
essere/BI
vedere/BI
amico/o
amici
fato
occhio/o
isolato/G
isolare/A
figliare/A
dove
dovere/B
fungere/B
radiare/A
"""

HEADWORDS = {"casa", "caso", "gatto", "amo", "amare", "parlare", "essere", "amico", "fare", "occhio", "isolato",
             "isolare"}


def fixture_hunspell(aff_text=AFF, dic_text=DIC):
    with tempfile.TemporaryDirectory() as temp:
        aff, dic = os.path.join(temp, "x.aff"), os.path.join(temp, "x.dic")
        with open(aff, "w", encoding="utf-8") as f:
            f.write(aff_text)
        with open(dic, "w", encoding="utf-8") as f:
            f.write(dic_text)
        return hunforms.Hunspell("it", aff, dic)


class AffOptionsTest(unittest.TestCase):
    def test_options_the_reader_does_not_follow_are_refused(self):
        for option, message in [("FLAG long", "line 2: FLAG long: only flags of one character are read"),
                                ("FLAG num", "line 2: FLAG num"), ("SET ISO8859-15", "line 2: SET ISO8859-15: only UTF-8"),
                                ("AF 2", "line 2: AF: flag aliases are not read")]:
            with self.subTest(option=option):
                with self.assertRaisesRegex(hunforms.HunspellError, "x.aff: " + re.escape(message)):
                    fixture_hunspell("# options\n" + option + "\n" + AFF)
        # What hunspell-it and hunspell-en-us use is read.
        self.assertTrue(fixture_hunspell("SET UTF-8\nICONV 1\nICONV \u2019 '\n" + AFF).rules)


class LinkFormsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.hunspell = fixture_hunspell()
        cls.links = hunforms.link_forms(cls.hunspell, HEADWORDS, irregular={"essere"})

    def test_links(self):
        for form, lemmas in [
            ("casi", ["caso"]),
            # The feminine of "caso" is a headword of its own: its plural goes there.
            ("case", ["casa"]),
            ("gatti", ["gatto"]), ("gatta", ["gatto"]), ("gatte", ["gatto"]),
            ("occhi", ["occhio"]),
            ("amo", ["amare"]),            # also the headword "amo" (the caller shows it first)
            ("ami", ["amo", "amare"]),     # a form of two headwords
            ("parla", ["parlare"]), ("parlano", ["parlare"]), ("parlarlo", ["parlare"]), ("parlar", ["parlare"]),
            # participles are words of their own in the Italian dictionary
            ("parlato", ["parlare"]), ("parlata", ["parlare"]), ("parlati", ["parlare"]),
            ("amici", ["amico"]),          # plural in -ci listed apart from its singular
            # a participle that is a headword keeps gender and number; with pronouns it is the verb's
            ("isolati", ["isolato"]), ("isolata", ["isolato"]), ("isolatemeli", ["isolare"]),
            # an irregular verb keeps only its infinitive with pronouns joined
            ("esserlo", ["essere"]), ("esserci", ["essere"]), ("esser", ["essere"]),
        ]:
            with self.subTest(form=form):
                self.assertEqual(self.links.get(form), lemmas)

    def test_not_linked(self):
        for form in [
            "casa",          # no form of "caso": a headword of its own
            "casissimo",     # superlative: a derivation
            "parlante",      # present participle: mostly a noun or adjective of its own
            "l'amo",         # prefix rules (elisions) are left out
            "esso", "essono",  # regular classes of an irregular verb
            "vede",          # "vedere" is no headword
            "fato",          # not a participle of "fare": too short a root
            "caso", "gatto", "parlare",  # a headword is no form of itself
        ]:
            with self.subTest(form=form):
                self.assertNotIn(form, self.links)

    def test_guessed_plurals(self):
        # hunspell-it knows "figlio" only as a form of "figliare": its plural is guessed, when
        # hunspell accepts it as a word.
        headwords = HEADWORDS | {"figlio", "dove", "fungo", "radio"}
        links = hunforms.link_forms(self.hunspell, headwords, {"essere"}, headwords - {"radio"})
        self.assertEqual(links.get("figli"), ["figlio"])
        self.assertNotIn("dovi", links)     # "dove" is a stem without classes: it does not change
        self.assertNotIn("fungi", links)    # -go: "funghi", never guessed
        # the verbs of one_pronoun keep their forms with one pronoun joined; the test for two holds
        # for verbs, not for a noun's plural that merely ends like them ("aggiuntivi": ti + vi)
        hunspell = fixture_hunspell(AFF + "SFX Q Y 2\nSFX Q are armelo are\nSFX Q are arlo are\n",
                                    "2\nparlare/Q\naggiuntivo/o\n")
        links = hunforms.link_forms(hunspell, {"parlare", "aggiuntivo"}, (), None, {"parlare", "aggiuntivo"})
        self.assertEqual((links.get("parlarlo"), links.get("parlarmelo"), links.get("aggiuntivi")),
                         (["parlare"], None, ["aggiuntivo"]))
        # a plural that hunspell's rules make only with a two-level suffix: taken where text holds it
        words = headwords | {"aggiuntivo"}
        self.assertNotIn("aggiuntivi", hunforms.link_forms(self.hunspell, words, {"essere"}, words))
        self.assertEqual(hunforms.link_forms(self.hunspell, words, {"essere"}, words,
                                             known={"aggiuntivo", "aggiuntivi"}).get("aggiuntivi"), ["aggiuntivo"])
        # a participle that is a headword of its own ("predefinito") takes its gender and number
        hunspell = fixture_hunspell(AFF + "SFX P Y 4\nSFX P are ato are\nSFX P are ata are\nSFX P are ati are\n"
                                          "SFX P are ate are\n", "1\npredefinare/P\n")
        links = hunforms.link_forms(hunspell, {"predefinato"}, (), {"predefinato"})
        self.assertEqual({f: links[f] for f in links if f.startswith("predefinat")},
                         {"predefinata": ["predefinato"], "predefinati": ["predefinato"],
                          "predefinate": ["predefinato"]})
        self.assertNotIn("radi", links)     # not among the words whose plural may be guessed
        self.assertIn("radi", self.hunspell.words)
        self.assertIn("dovi", self.hunspell.words)

    def test_conditions(self):
        self.assertEqual(self.hunspell.forms["caso"], {"casi": "i", "casa": "a", "case": "e"})
        self.assertIn("amichi", self.hunspell.words)   # [gc]o -> hi, as hunspell's own rules say
        self.assertNotIn("amici", self.hunspell.forms["amico"])


SUPPLEMENT = """# test
!irregular\tessere
con\twith
e\tand
essere\tbe
più\tmore; most
sono\t=essere\tI am; they are
fatto\t=fare\tdone, made; fact
è\t=essere\tis
son\t=essere
"""


def build(sources, hunspell=None, supplement=SUPPLEMENT, plain=True):
    parsed = mkvoc.parse_supplement(supplement) if supplement else None
    lines, _ = mkvoc.render(mkvoc.build_dictionary(sources, hunspell, parsed, plain))
    return b"".join(line + b"\r\n" for line in lines)


class BuildTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.hunspell = fixture_hunspell()
        cls.voc = build([
            Source("casa", ["house", "home"]), Source("casa", ["home, house", "dwelling"]),
            Source("casale", ["farmhouse"]), Source("caso", ["case, chance"]),
            Source("casolare", ["cottage"]), Source("concernere", ["concern"]),
            Source("Città", ["Cape Town"], proper=True), Source("città", ["city, town"]),
            Source("gatto", ["cat"]), Source("gattopardo", ["serval"]),
            Source("amo", ["hook"]), Source("amare", ["love"]), Source("amarezza", ["bitterness"]),
            Source("essere", ["sit"]), Source("parlare", ["speak, talk"]),
            Source("da", ["from"]), Source("dà", ["gives"]), Source("perché", ["because", "why"]),
            Source("ebano", ["ebony"]), Source("fatto", ["fact", "deed"]),
        ], cls.hunspell)

    def test_answers(self):
        for query, line in [
            (b"Casa", "Casa - house; home; dwelling"),             # no repeated senses
            (b"Case", "Case - casa: house; home; dwelling"),
            (b"Casi", "Casi - caso: case, chance"),
            (b"Caso", "Caso - case, chance"),                       # before "Casolare"
            (b"Citt\xe0", "Città - city, town; Cape Town"),         # common noun first
            (b"Con", "Con - with"),                                 # not "Concernere"
            (b"Gatti", "Gatti - gatto: cat"),
            (b"Ami", "Ami - amo: hook | amare: love"),
            (b"Amo", "Amo - hook | amare: love"),                   # own sense first
            (b"Sono", "Sono - essere: I am; they are"),
            (b"Son", "Son - essere: be"),                           # no gloss of its own: the lemma's
            (b"Essere", "Essere - be"),                             # the supplement's glosses whole, no "sit"
            (b"Esserci", "Esserci - essere: be"),
            (b"Parlato", "Parlato - parlare: speak, talk"),
            (b"Piu", "Piu - più: more; most"),                      # plain-ASCII spelling
            (b"Piu'", "Piu' - più: more; most"),
            (b"Perche", "Perche - perché: because; why"),
            (b"E", "E - and | è: is (essere)"),                     # its own sense first
            (b"\xe8", "è - essere: is"),
            (b"\xc8", "È - essere: is"),                            # "È" at a sentence's start
            (b"Da", "Da - from | dà: gives"),
            (b"D\xe0", "Dà - gives"),
            (b"Ebano", "Ebano - ebony"),
            (b"Esso", None),
            (b"Fatto", "Fatto - fare: done, made; fact | deed"),   # "fact" once
        ]:
            with self.subTest(query=query):
                self.assertEqual(shown(self.voc, query), line)

    def test_sorted_and_unique(self):
        lines = self.voc.split(b"\r\n")[:-1]
        heads = [line.split(b" - ", 1)[0] for line in lines]
        self.assertEqual(heads, sorted(heads))
        self.assertEqual(len(set(heads)), len(heads))
        for line, head in zip(lines, heads):
            self.assertEqual(shown(self.voc, head), line.decode("cp1252"))

    def test_long_lines_keep_whole_parts(self):
        voc = build([Source("casa", ["w%04d" % i for i in range(1000)])], self.hunspell, None, plain=False)
        casa = shown(voc, b"Casa")
        self.assertLessEqual(len(casa), mkvoc.MAX_LINE_BYTES)
        self.assertTrue(casa.endswith("; w%04d" % (len(casa.split("; ")) - 1)))
        # The form line repeats only the first senses of its lemma.
        self.assertLessEqual(len(shown(voc, b"Case")), len("Case - casa: ") + mkvoc.REFERENCE_BYTES)

    def test_a_verbs_form_is_no_form_of_its_other_forms(self):
        # hunspell makes "gatte" a form of "gatto"; when the supplement gives both to one verb,
        # "gatte" is that verb's alone. A form of a word of its own is still shown.
        supplement = SUPPLEMENT + "gatto\t=gattare\tcatted\ngatte\t=gattare\tcatted (pl.)\n"
        voc = build([Source("gatto", ["cat"])], self.hunspell, supplement)
        self.assertEqual(shown(voc, b"Gatte"), "Gatte - gattare: catted (pl.)")
        voc = build([Source("gatto", ["cat"])], self.hunspell, SUPPLEMENT + "gatte\t=gattare\tcatted (pl.)\n")
        self.assertEqual(shown(voc, b"Gatte"), "Gatte - gattare: catted (pl.) | gatto: cat")

    def test_common_words_of_the_supplement(self):
        # a content word's glosses are its senses, whole; it takes its forms as a source's word does
        supplement = SUPPLEMENT + "!content\ngatto\tcat; tomcat\namare\tlove; like\n"
        parsed = mkvoc.parse_supplement(supplement)
        self.assertEqual(parsed.content, {"gatto": ["cat", "tomcat"], "amare": ["love", "like"]})
        self.assertNotIn("gatto", parsed.words)
        sources = [Source("gatto", ["cat, puss"]), Source("amare", ["love, fancy"])]
        sources += [Source(w, senses, hand=True) for w, senses in parsed.content.items()]
        voc = build(sources, self.hunspell, supplement)
        for query, line in [(b"Gatto", "Gatto - cat; tomcat"), (b"Gatti", "Gatti - gatto: cat; tomcat"),
                            (b"Amare", "Amare - love; like"), (b"Amarlo", "Amarlo - amare: love; like"),
                            (b"Ami", "Ami - amare: love; like")]:
            with self.subTest(query=query):
                self.assertEqual(shown(voc, query), line)

    def test_the_supplement_says_which_reading_comes_first(self):
        for supplement, line in [
            ("legge\tlaw\nlegge\t=leggere\treads\n", "Legge - law | leggere: reads"),
            ("legge\t=leggere\treads\nlegge\tlaw\n", "Legge - leggere: reads | law"),
        ]:
            with self.subTest(supplement=supplement):
                self.assertEqual(shown(build([], None, SUPPLEMENT + supplement), b"Legge"), line)

    def test_without_extras(self):
        voc = build([Source("casa", ["house"]), Source("perché", ["because"])], None, None, plain=False)
        self.assertEqual(voc, b"Casa - house\r\nPerch\xe9 - because\r\n")


ELISION_AFF = """SET UTF-8
PFX T Y 4
PFX T 0 l' [aeiouhAEIOUH]
PFX T 0 dell' [aeiouhAEIOUH]
PFX T 0 L' [AEIOUH]
PFX T a l'A a
PFX U Y 1
PFX U 0 un' [aeiouhAEIOUH]
PFX X Y 1
PFX X 0 c' [aeiouAEIOU]
SFX o Y 4
SFX o o i o
SFX o o a o
SFX o o e o
SFX A Y 2
SFX A are o are
SFX A re 0 are
"""

ELISION_DIC = """14
acqua/TU
acquaforte/TU
amore/TU
oggi/T
abbonato/oT
Italia/TU
iato/T
analisi/TU
amare/ATUX
altro/oT
oltre/TU
cos'è
cos'ha
c'amo
"""


class ElisionTest(unittest.TestCase):
    """Words copied with an elided word before them: the classes of hunspell-it's prefix rules
    and the grammar that narrows them, the supplement's pronouns, hunspell's listed elisions."""

    @classmethod
    def setUpClass(cls):
        hunspell = fixture_hunspell(ELISION_AFF, ELISION_DIC)
        supplement = SUPPLEMENT + ("!article\taltro\naltro\tother\noltre\tbeyond\ndell\tof the (before a vowel)\n"
                                   "cos\t=cosa\twhat\nci\tthere; us\n!elision\tc'\tthere (ci)\tè\n")
        cls.voc = build([Source("acqua", ["water"]), Source("acquaforte", ["etching"]), Source("amore", ["love"]),
                         Source("oggi", ["today"]), Source("abbonato", ["subscriber"]),
                         Source("Italia", ["Italy"], proper=True), Source("iato", ["hiatus"]),
                         Source("analisi", ["analysis"]), Source("amare", ["love"])], hunspell, supplement)

    def test_lines(self):
        for query, line in [
            (b"L'acqua", "L'acqua - acqua: water"), (b"Dell'acqua", "Dell'acqua - acqua: water"),
            (b"L'ACQUA", None),                       # not folded: the program never asks for it
            (b"Un'acqua", "Un'acqua - acqua: water"),  # un' before a feminine
            (b"L'amore", "L'amore - amore: love"),
            (b"Un'amore", None),                      # un' not before a word in -e: its gender is unknown
            (b"L'oggi", None),                        # a word in -i is no singular
            (b"L'abbonata", "L'abbonata - abbonata: subscriber (abbonato)"),   # the feminine of a stem in -o
            (b"Un'abbonata", "Un'abbonata - abbonata: subscriber (abbonato)"),
            (b"Un'abbonato", None), (b"L'abbonati", None),
            (b"Dell'italia", "Dell'italia - Italia: Italy"),   # folded as a copied "dell'Italia"
            (b"Un'italia", None),                     # no un' before a name
            (b"L'iato", None),                        # "lo iato": no elision before a semivowel
            (b"L'analisi", "L'analisi - analisi: analysis"),
            (b"L'amare", None),                      # verbs: the classes say nothing of them
            (b"L'altro", "L'altro - altro: other"),   # a word of the supplement that !article names
            (b"L'oltre", None),                       # ... and one it does not
            (b"C'\xe8", "C'è - c': there (ci) | è: is (essere)"),   # the supplement's !elision
            (b"C'e", "C'e - c': there (ci) | è: is (essere)"),       # as plain ASCII writes it
            (b"C'e'", "C'e' - c': there (ci) | è: is (essere)"),
            (b"C'amo", None),                         # hunspell's class X: clitics before every verb
            (b"Cos'\xe8", "Cos'è - cos': what (cosa) | è: is (essere)"),  # listed by hunspell, both parts known
            (b"Cos'ha", None),                        # "ha" has no line here
            (b"L\x92acqua", None),                   # the typographic apostrophe is left out
            # The elided word's own line comes first: a copy split at the apostrophe finds it.
            (b"Dell", "Dell - of the (before a vowel)"),
        ]:
            with self.subTest(query=query):
                self.assertEqual(shown(self.voc, query), line)

    def test_exact_line_before_longer_ones(self):
        self.assertEqual(shown(self.voc, b"L'acquaforte"), "L'acquaforte - acquaforte: etching")
        self.assertLess(self.voc.index(b"L'acqua - "), self.voc.index(b"L'acquaforte - "))


class SupplementParseTest(unittest.TestCase):
    def test_malformed_lines_are_named(self):
        for text, message in [
            ("con\n", "x:1: expected"),
            ("Con\twith\n", "x:1: expected"),
            ("con\t\n", "x:1: empty field"),
            ("# c\ncon\twith\ncon\tby\n", "x:3: con is listed twice"),
            ("con\twith\n!content\ncon\tby\n", "x:3: con is listed twice"),
            ("sono\t=essere\ta\tb\n", "x:1: too many fields"),
            ("sono\t=essere\nsono\t=essere\n", "x:2: sono is already a form of essere"),
            ("\u65e5\tsun\n", "x:1: empty field, or a word that code page 1252 cannot write"),
            ("!irregular\tessere\n", "x: !irregular names verbs without a line of their own: essere"),
            ("!article\taltro\n", "x: !article names words without a line of their own: altro"),
            ("!elision\tc\tthere\tè\n", "x:1: expected '!elision"),
            ("!elision\tc'\tthere\n", "x:1: expected '!elision"),
            ("è\t=essere\tis\n!elision\tc'\tthere\tè era\n",
             "x:2: !elision joins words the supplement does not have: era"),
        ]:
            with self.subTest(text=text):
                with self.assertRaisesRegex(mkvoc.MkvocError, message):
                    mkvoc.parse_supplement(text, "x")


if __name__ == "__main__":
    unittest.main()
