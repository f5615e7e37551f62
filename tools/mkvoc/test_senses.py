"""Tests of what a line says first (senses.py), of the English word resources (english.py), the
translations' interface terms (l10n.py) and the counts of readings (corpus.py), on small data
made here; and of the messages that name a missing package of the data that the generator only
reads."""

import collections
import contextlib
import io
import os
import sys
import tempfile
import unittest
import zipfile
from unittest import mock

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import corpus  # noqa: E402
import english  # noqa: E402
import l10n  # noqa: E402
import mkvoc  # noqa: E402
from senses import Arranger  # noqa: E402

ENGLISH = english.English(
    levels={"run": 10, "execute": 10, "keep": 10, "perform": 10, "pull": 10, "draw": 10, "drag": 20,
            "haul": 35, "tug": 35, "son": 10, "daughter": 10, "bairn": 55, "child": 10, "black": 10,
            "nigger": 40, "thither": 50, "setting": 10, "approach": 10},
    counts={"run": 297, "execute": 11, "keep": 346, "perform": 65, "pull": 76, "draw": 122, "drag": 34},
    labels={"bairn": "rare", "nigger": "offensive"})


class ArrangerTest(unittest.TestCase):
    def test_order(self):
        arranger = Arranger(ENGLISH, male=["son"], female=["daughter"])
        for dictionary, machine, software, gender, corroborating, senses in [
            # FreeDict's alphabetical synonyms by commonness (SCOWL's class, then WordNet's count)
            (["drag, draw, haul, pull, tug"], [], {}, None, (), ["draw, pull, drag, haul, tug"]),
            # glosses two sources give come first, then the lists by their commonest word
            (["keep, perform"], ["execute, run"], {"run": 5}, None, (), ["run", "keep, perform", "execute"]),
            (["keep, perform"], ["execute, run"], {}, None, (), ["keep, perform", "run, execute"]),
            # a term the translations give too seldom to be shown still counts as agreement
            (["keep, perform"], ["execute, run"], {}, None, {"run": 1}, ["run", "keep, perform", "execute"]),
            # the other sex's word is left out of a noun of known gender
            (["son, daughter"], [], {}, "m", (), ["son"]),
            (["son, daughter"], [], {}, "f", (), ["daughter"]),
            (["son, daughter"], [], {}, None, (), ["son, daughter"]),
            # rare words last, as a sense of their own (words SCOWL's common lists lack too);
            # offensive ones labelled, after the others
            (["bairn, child"], [], {}, None, (), ["child", "bairn"]),
            (["nigger, black"], [], {}, None, (), ["black, nigger (offensive)"]),
            # an interface term that the translations give far more often than any other comes first
            ([], ["approach"], {"setting": 42, "run": 2}, None, (), ["setting", "approach", "run"]),
            ([], ["approach"], {"setting": 2, "run": 2}, None, (), ["approach", "setting, run"]),
            ([], ["approach"], {"setting": 2, "setup": 2}, None, (), ["approach", "setting", "setup"]),
            # a plural beside its singular, and a leading "the", say nothing more
            (["keep, keeps"], ["the draw, draws"], {"the setting": 3}, None, (), ["setting", "keep", "draw"]),
        ]:
            with self.subTest(dictionary=dictionary, machine=machine, software=software, gender=gender):
                self.assertEqual(arranger.arrange(dictionary, machine, software, gender, corroborating), senses)
        # a loanword's English plural is its singular
        self.assertEqual(arranger.arrange([], ["drivers"], {}, None, (), "driver"), ["driver"])
        self.assertEqual(arranger.arrange([], ["drivers"], {}, None, ()), ["drivers"])


class EnglishTest(unittest.TestCase):
    def test_read(self):
        with tempfile.TemporaryDirectory() as root:
            scowl = os.path.join(root, english.SCOWL_DIR)
            wordnet = os.path.join(root, english.WORDNET_DIR)
            os.makedirs(scowl)
            os.makedirs(wordnet)
            for name, words in (("english-words.10", "run\nkeep\n"), ("english-words.35", "haul\nrun\n"),
                                ("british-words.50", "colour\n"), ("english-upper.10", "Rome\n")):
                with open(os.path.join(scowl, name), "w") as f:
                    f.write(words)
            with open(os.path.join(wordnet, "cntlist.rev"), "w") as f:
                f.write("run%2:38:00:: 1 20\nrun%1:04:00:: 2 5\nkeep%2:41:00:: 1 9\n")
            lines = {
                "noun": "  1 licence text\n"
                        "09638009 18 n 02 nigger 0 nigga 0 001 ;u 06718862 n 0000 | (ethnic slur)\n"
                        "09833441 18 n 01 bairn 0 001 ;r 08890097 n 0000 | a child\n"
                        "09917593 18 n 02 child 0 bairn 0 000 | a young person\n",
                "verb": "", "adj": "", "adv": ""}
            for pos, text in lines.items():
                with open(os.path.join(wordnet, "data." + pos), "w") as f:
                    f.write(text)
            levels = english.read_levels(english.files(root)[0])
            self.assertEqual(levels, {"run": 10, "keep": 10, "haul": 35, "colour": 50})
            self.assertEqual(english.read_counts(os.path.join(wordnet, "cntlist.rev")), {"run": 25, "keep": 9})
            # every sense offensive: offensive; rare only where every sense is (bairn is also a child)
            self.assertEqual(english.read_labels(english.files(root)[1][1:]), {"nigger": "offensive",
                                                                                "nigga": "offensive"})
            with self.assertRaises(english.EnglishError) as raised:
                english.load(root)   # far fewer words than the real lists
            self.assertIn("scowl", str(raised.exception))

    def test_missing_packages_are_named(self):
        with tempfile.TemporaryDirectory() as root:
            with self.assertRaises(english.EnglishError) as raised:
                english.load(root)
            self.assertIn("apt-get install scowl", str(raised.exception))
            scowl = os.path.join(root, english.SCOWL_DIR)
            os.makedirs(scowl)
            with open(os.path.join(scowl, "english-words.10"), "w") as f:
                f.write("run\n")
            with self.assertRaises(english.EnglishError) as raised:
                english.load(root)
            self.assertIn("apt-get install wordnet-base", str(raised.exception))


class L10nTest(unittest.TestCase):
    def test_clean(self):
        for text, cleaned in [("~Settings...", "Settings"), ("_Open\u2026", "Open"), ("Save &As", "Save As"),
                              ("Name:", "Name"), ("Open { $file }", None), ("%S files", None), ("", None)]:
            with self.subTest(text=text):
                self.assertEqual(l10n.clean(text), cleaned)

    def test_language_packs_are_paired_by_file_and_message(self):
        with tempfile.TemporaryDirectory() as root:
            for package, path, locale, texts in (
                    (l10n.FIREFOX[0], l10n.FIREFOX[1], "it", ("Impostazioni", "Cartelle", "Apri { $file }")),
                    (l10n.FIREFOX_ENGLISH[0], l10n.FIREFOX_ENGLISH[1], "en-GB", ("Settings", "Folders", "Open"))):
                os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
                with zipfile.ZipFile(os.path.join(root, path), "w") as pack:
                    pack.writestr("browser/localization/%s/menu.ftl" % locale,
                                  "menu-settings =\n    .label = %s\n    .accesskey = I\nfolders = %s\nopen = %s\n"
                                  % texts)
                    pack.writestr("chrome/%s/locale/x.properties" % locale, "key.folder = %s\n" % texts[1])
            self.assertEqual(sorted(l10n.firefox_messages(root)), [
                ("Folders", "Cartelle"), ("Folders", "Cartelle"), ("Open", "Apri { $file }"),
                ("Settings", "Impostazioni")])
            with self.assertRaises(l10n.L10nError) as raised:
                l10n.term_pairs(root)   # no LibreOffice
            self.assertIn("libreoffice-l10n-it", str(raised.exception))


class CountsTest(unittest.TestCase):
    def test_readings(self):
        counts = corpus.Counts(corpus.bigrams([("x", "i filtri del filtro\nsi filtri bene\nfiltri\ncartelle")]))
        self.assertEqual(counts.words["filtri"], 3)
        # the word before tells a noun (after an article) from a verb (after a pronoun)
        self.assertEqual(counts.readings("filtri", ["filtro", "filtrare"], {"filtrare"}),
                         {"filtro": 1, "filtrare": 1})
        self.assertEqual(counts.readings("cartelle", ["cartella"], set()), {"cartella": 1})
        # two nouns: the word before does not tell
        self.assertEqual(counts.readings("filtri", ["filtro", "filtra"], set()), {"filtro": 0, "filtra": 0})
        # after an article, a noun rather than an adjective that is no noun; a numeral is no adjective
        counts = corpus.Counts(corpus.bigrams([("x", "le note\ndelle note\nle sette\nla prima")]))
        noun, adj, num, adv = corpus.NOUN, corpus.ADJECTIVE, corpus.NUMERAL, corpus.ADVERB
        for form, kinds_of, told in [("note", {"nota": {noun}, "noto": {adj}}, {"nota": 2, "noto": 0}),
                                     ("sette", {"sette": {num}, "setta": {noun}}, {"sette": 0, "setta": 0}),
                                     ("prima", {"prima": {adv}, "primo": {adj}}, {"prima": 0, "primo": 1})]:
            with self.subTest(form=form):
                self.assertEqual(counts.readings(form, list(kinds_of), set(), kinds_of), told)

    def test_the_kinds_of_reading_the_analyser_gives(self):
        counts = corpus.Counts(corpus.bigrams([("x", "di leggere\nle leggere\nnon valido\nsi valido\nnon filtri")]))
        inf, adj, fin, noun = corpus.INFINITIVE, corpus.ADJECTIVE, corpus.FINITE, corpus.NOUN
        for form, kinds_of, told in [
            # after a preposition an infinitive or an adjective: no tell; after an article, the adjective
            ("leggere", {"leggere": {inf}, "leggero": {adj}}, {"leggere": 0, "leggero": 1}),
            # "non" tells nothing between an adjective and a verb; a pronoun tells the verb
            ("valido", {"valido": {adj}, "validare": {fin}}, {"valido": 0, "validare": 1}),
            # "non" tells a verb from a noun
            ("filtri", {"filtro": {noun}, "filtrare": {fin}}, {"filtro": 0, "filtrare": 1}),
        ]:
            with self.subTest(form=form):
                self.assertEqual(counts.readings(form, list(kinds_of), set(), kinds_of), told)
        # after a word that is only a noun, its adjective ("interfaccia grafica") or a finite verb ("il comando
        # mostra"); nothing where a reading is a participle ("messaggio inviato", "comando seguito"), nor for
        # a lemma whose kinds the analyser does not give ("anziano signore")
        counts = corpus.Counts(corpus.bigrams([("x", "interfaccia grafica\ncomando mostra\nla mostra\n"
                                                     "messaggio inviato\ncomando seguito\nanziano signore")]))
        nouns = {"interfaccia", "comando", "messaggio", "anziano"}
        pp = corpus.PARTICIPLE
        for form, kinds_of, told in [
            ("grafica", {"grafica": {noun}, "grafico": {adj}}, {"grafica": 0, "grafico": 1}),
            ("mostra", {"mostra": {noun}, "mostrare": {fin}}, {"mostra": 1, "mostrare": 1}),
            ("inviato", {"inviato": {noun}, "inviare": {pp}}, {"inviato": 0, "inviare": 0}),
            ("seguito", {"seguire": {pp}, "seguitare": {fin}}, {"seguire": 0, "seguitare": 0}),
            ("signore", {"signore": {noun}}, {"signore": 0, "signora": 0}),
        ]:
            with self.subTest(form=form):
                self.assertEqual(counts.readings(form, sorted(set(kinds_of) | set(told)), set(), kinds_of, nouns), told)
        self.assertEqual(counts.readings("grafica", ["grafica", "grafico"], set(),
                                         {"grafica": {noun}, "grafico": {adj}}), {"grafica": 0, "grafico": 0})
        for tags, kind in [(("n", "f", "pl"), noun), (("vblex", "inf"), inf), (("vblex", "pri", "p3", "sg"), fin),
                           (("vblex", "pp", "m", "sg"), corpus.PARTICIPLE), (("adv",), corpus.ADVERB),
                           (("adj", "f", "sg"), adj), (("num", "mf", "pl"), corpus.NUMERAL),
                           (("cnjcoo",), corpus.OTHER), ((), corpus.OTHER)]:
            with self.subTest(tags=tags):
                self.assertEqual(corpus.kinds(tags), kind)

    def test_missing_texts_are_named(self):
        with tempfile.TemporaryDirectory() as root:
            with self.assertRaises(corpus.CorpusError) as raised:
                corpus.texts(root)
            self.assertIn("libreoffice-l10n-it", str(raised.exception))


class ExtrasTest(unittest.TestCase):
    """What the default dictionary's extras add to the lines: the order of readings, the lines of
    words that are no Italian ones."""

    def test_order_of_readings(self):
        counts = corpus.Counts(corpus.bigrams([("x", "la prima\nla prima\nla prima\nle amare\nle amare\n"
                                                     "le amare\nle amare\nle amare\nle amare\ni filtri")]))
        lines = {}
        for key, own, forms in [("Prima", ["before"], ["primo"]), ("Amare", ["love"], ["amaro"]),
                                ("Filtri", [], ["filtrare", "filtro"]), ("Primo", ["first"], []),
                                ("Amaro", ["bitter"], []), ("Filtro", ["filter"], []), ("Filtrare", ["filter"], [])]:
            lines[key] = mkvoc.Line()
            lines[key].own, lines[key].forms = own, forms
        analyses = {"prima": [("prima", ("adv",)), ("primo", ("adj", "f", "sg"))],
                    "amare": [("amare", ("vblex", "inf")), ("amaro", ("adj", "f", "pl"))],
                    "filtri": [("filtro", ("n", "m", "pl")), ("filtrare", ("vblex", "pri", "p2", "sg"))]}
        mkvoc._order_readings(lines, counts, {"amare", "filtrare"}, analyses, first={"Prima"})
        for key, line in [
            ("Prima", "before | primo: first"),     # a function word of the supplement keeps its own senses first
            ("Amare", "amaro: bitter"),            # told clearly more often: amaro before the word's own ...
            ("Filtri", "filtro: filter | filtrare: filter"),   # (a reading that adds nothing is not shown)
        ]:
            with self.subTest(key=key):
                self.assertEqual(mkvoc.line_text(lines, key).split(" | ")[0], line.split(" | ")[0])
        self.assertEqual(mkvoc.line_text(lines, "Amare"), "amaro: bitter | love")
        # a reading before the word's own senses that they give already adds nothing
        lines["Incinta"], lines["Incinto"] = mkvoc.Line(), mkvoc.Line()
        lines["Incinta"].own, lines["Incinta"].forms, lines["Incinto"].own = ["pregnant"], ["incinto"], ["pregnant"]
        lines["Incinta"].order = ["incinto", mkvoc.OWN]
        self.assertEqual(mkvoc.line_text(lines, "Incinta"), "pregnant")
        # ... but not where the text tells it only a little more often than the word's own
        counts = corpus.Counts(corpus.bigrams([("x", "le amare\nle amare")]))
        lines["Amare"].order = None
        mkvoc._order_readings(lines, counts, {"amare"}, analyses)
        self.assertEqual(mkvoc.line_text(lines, "Amare"), "love | amaro: bitter")

    def test_the_untold_occurrences_of_a_form_of_several_lemmas(self):
        # "la indica" tells the adjective indico once; the other occurrences go as the lemmas are met
        # where the text tells them ("indicare" three times): indicare first
        counts = corpus.Counts(corpus.bigrams([("x", "la indica\nindica\nindica\nindica\nindicare\nindicare\n"
                                                     "indicare\nil file\nfile\nfila\nfila")]))
        lines = {}
        for key, own, forms in [("Indica", [], ["indico", "indicare"]), ("Indico", ["Indian"], []),
                                ("Indicare", ["indicate"], []), ("File", ["file"], ["fila"]), ("Fila", ["row"], [])]:
            lines[key] = mkvoc.Line()
            lines[key].own, lines[key].forms = own, forms
        analyses = {"indica": [("indico", ("adj", "f", "sg")), ("indicare", ("vblex", "pri", "p3", "sg"))],
                    "file": [("file", ("n", "m", "sg")), ("fila", ("n", "f", "pl"))]}
        mkvoc._order_readings(lines, counts, {"indicare"}, analyses)
        self.assertEqual(mkvoc.line_text(lines, "Indica"), "indicare: indicate | indico: Indian")
        # ... not for a word of its own, whose occurrences the word before seldom tells from another
        # noun's: "file" keeps its own senses first, though "fila" is met alone
        self.assertEqual(mkvoc.line_text(lines, "File"), "file | fila: row")

    def test_phrase_senses(self):
        class Hunspell:
            words = {"per", "fortuna", "in", "fondo", "da", "molto", "precedenza", "precedenze", "grado"}
            stems, forms, elisions, verbs, flags = [], {}, {}, set(), {}
        counts = corpus.Counts(corpus.bigrams([("x", "in precedenza\nin precedenza\nla precedenza\nin grado di\n"
                                                     "il grado\nil grado\nil grado\nin modo semplice\nin modo semplice\n"
                                                     "in modo da\nil modo\nad esempio\nper esempio\nun esempio\nper te\nper te\n"
                                                     "a causa della\na causa dei\nla causa")]))
        supplement = mkvoc.parse_supplement("per\tfor; per esempio = for example\n!content\n"
                                            "precedenza\tpriority; in precedenza = previously\n"
                                            "grado\tdegree; in grado di = able to\n"
                                            "modo\tway; in modo da = so as to\n"
                                            "esempio\texample; ad esempio, per esempio = for example\n"
                                            "causa\tcause; a causa di = because of\n")
        sources = [mkvoc.Source(w, g, hand=True) for w, g in supplement.content.items()]
        for word, sense, phrase in [("per", "fortunately", "per fortuna"), ("in", "behind", "in fondo"),
                                    ("da", "hence", "da quésto"), ("da", "a long time", "da molto")]:
            sources.append(mkvoc.Source(word, [sense], phrase=True))
            sources[-1].phrases[sense] = phrase
        sources += [mkvoc.Source("in", ["in"]), mkvoc.Source("da", ["from"])]
        with mock.patch("hunforms.link_forms", return_value={"precedenze": ["precedenza"]}):
            lines = mkvoc.build_dictionary(sources, Hunspell(), supplement,
                                           extras=mkvoc.Extras(arranger=Arranger(), counts=counts))
        for key, text in [
            ("Precedenza", "in precedenza = previously; priority"),   # the phrase holds it two times in three
            ("Grado", "degree; in grado di = able to"),                # ... one time in four: where it is written
            ("Modo", "way; in modo da = so as to"),        # three words: held as often as their rarer pair, 1 in 4
            ("Esempio", "ad esempio, per esempio = for example; example"),   # two phrases: held as both, 2 in 3
            ("Causa", "a causa di = because of; cause"),   # a closing "di" held with its article too ("della")
            ("Precedenze", "precedenza: priority"),                    # a form's line: no phrase of its lemma
            ("Per", "for; per esempio = for example"),                 # the supplement's phrases, whole
            ("In", "in | in phrases: in fondo = behind"),
            ("Da", "from | in phrases: da molto = a long time"),       # no misspelt phrase
        ]:
            with self.subTest(key=key):
                self.assertEqual(mkvoc.line_text(lines, key), text)
        self.assertFalse(mkvoc.is_phrase_sense("own (il proprio = one's own)"))

    def test_words_that_are_no_italian_ones(self):
        class Hunspell:
            words = {"user", "de", "installabile", "code"}
        lines = {}
        for key, own in [("Offendere", ["offend"]), ("Username", ["user name"]), ("Football", ["football"]),
                         ("Dea", ["goddess"]), ("Installabilità", ["installability"]), ("Coda", ["tail"])]:
            lines[key] = mkvoc.Line()
            lines[key].own = own
        lines["Code"] = mkvoc.Line()
        lines["Code"].forms = ["coda"]
        foreign = {"of": mkvoc.FOREIGN_TEXT, "user": mkvoc.FOREIGN_TEXT, "foo": mkvoc.OTHER_TEXT,
                   "de": mkvoc.OTHER_TEXT, "installabile": mkvoc.OTHER_TEXT, "code": mkvoc.FOREIGN_TEXT}
        analyses = {"code": [("coda", ("n", "f", "pl"))]}
        mkvoc._add_foreign(lines, foreign, Hunspell(), analyses)
        self.assertEqual({k: mkvoc.line_text(lines, k) for k in ("Of", "User", "Foo", "De") if k in lines}, {
            "Of": mkvoc.FOREIGN_TEXT,
            "User": mkvoc.FOREIGN_TEXT,    # hunspell-it takes it in, Apertium's analyser does not know it
            "Foo": mkvoc.OTHER_TEXT,
            "De": mkvoc.OTHER_TEXT})       # of three letters: an abbreviation or a particle of a name
        self.assertNotIn("Installabile", lines)   # an Italian word hunspell-it knows, whatever the analyser says
        self.assertEqual(mkvoc.line_text(lines, "Code"), "coda: tail")   # the analyser knows it: Italian
        # without the analyser's readings, no line for a word hunspell-it knows
        lines = {"Username": lines["Username"]}
        mkvoc._add_foreign(lines, foreign, Hunspell())
        self.assertNotIn("User", lines)

    def test_an_english_word_that_is_an_italian_form_says_so(self):
        class Hunspell:
            words, stems, forms, elisions, verbs, flags = set(), [], {}, {}, set(), {}
        with mock.patch("hunforms.link_forms", return_value={"code": ["coda"], "case": ["casa"]}):
            lines = mkvoc.build_dictionary([mkvoc.Source("coda", ["tail"]), mkvoc.Source("casa", ["house"]),
                                            mkvoc.Source("come", ["how"])], Hunspell(),
                                           extras=mkvoc.Extras(english={"code", "come"}))
        self.assertEqual(mkvoc.line_text(lines, "Code"), "coda: tail | " + mkvoc.ALSO_ENGLISH)
        self.assertEqual(mkvoc.line_text(lines, "Case"), "casa: house")   # not among the commonest English words
        self.assertEqual(mkvoc.line_text(lines, "Come"), "how")   # a word with senses of its own: no note


class GeneratorDataTest(unittest.TestCase):
    def test_a_missing_package_is_named_and_the_file_is_kept(self):
        with tempfile.TemporaryDirectory() as temp:
            out = os.path.join(temp, "lem.voc")
            with open(out, "wb") as f:
                f.write(b"Casa - house\r\n")
            err = io.StringIO()
            with contextlib.redirect_stderr(err), contextlib.redirect_stdout(io.StringIO()):
                status = mkvoc.main(["-o", out, "--data-root", temp])
            self.assertEqual(status, 1)
            self.assertIn("apt-get install scowl", err.getvalue())
            with open(out, "rb") as f:
                self.assertEqual(f.read(), b"Casa - house\r\n")
            self.assertEqual(os.listdir(temp), ["lem.voc"])

    def test_software_terms_go_to_their_lemmas(self):
        class Hunspell:
            forms = {"impostazione": {"impostazioni": "i"}, "eseguire": {"esegui": "i"},
                     "predefinire": {"predefinito": "ito"}, "cartello": {"cartella": "a", "cartelle": "e"}}
            verbs = {"eseguire", "predefinire"}
        pairs = collections.Counter({("Settings", "Impostazioni"): 42, ("Run", "Esegui"): 5,
                                     ("Default", "Predefinito"): 38, ("Folders", "Cartelle"): 2,
                                     ("Folder", "Cartella"): 5, ("Of", "Di"): 3})
        sources = mkvoc.software_sources(pairs, Hunspell(), None, skip={"di"}, nouns={"cartello"})
        self.assertEqual({s.headword: s.software for s in sources}, {
            "impostazione": {"setting": 42}, "eseguire": {"run": 5}, "predefinito": {"default": 38},
            "cartella": {"folder": 7}})


if __name__ == "__main__":
    unittest.main()
