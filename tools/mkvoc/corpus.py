"""How often each reading of an Italian word is met in Italian text: which of the lemmas of an
ambiguous form ("cartelle": cartella or cartello; "strumenti": strumento or strumentare) is the
commoner.

The text is the Italian of seven Debian packages, none of them a text the dictionary is measured
on: the translations of LibreOffice and Firefox (libreoffice-l10n-it, firefox-esr-l10n-it), the
Debian Reference, the Debian Developer's Reference and aptitude's manual in Italian
(debian-reference-it, developers-reference-it, aptitude-doc-it), the Italian manual pages
(manpages-it) and the Italian fortune cookies (fortunes-it), about a million words. Apertium's
Italian analyser (lt-proc) gives each word its possible readings and Apertium's part-of-speech
tagger (apertium-tagger, package apertium) chooses one by the words around it; the chosen
readings are counted.
"""

import collections
import glob
import gzip
import os
import re
import subprocess

import l10n

# (Debian package, its files under the root: the first pattern that any file matches (Debian 12's,
# then Debian 13's place), how the files are read)
TEXTS = [
    ("debian-reference-it", ["usr/share/debian-reference/debian-reference.it.txt.gz",
                             "usr/share/doc/debian-reference-common/docs/debian-reference.it.txt.gz"], "text"),
    ("developers-reference-it", ["usr/share/developers-reference/it/*.html"], "html"),
    ("aptitude-doc-it", ["usr/share/doc/aptitude/html/it/*.html"], "html"),
    ("manpages-it", ["usr/share/man/it/man*/*.gz"], "man"),
    # (Debian 13 puts them beside other languages' fortunes: under an unpacked root they are alone)
    ("fortunes-it", ["usr/share/games/fortunes/it/*", "usr/share/games/fortunes/*"], "text"),
]
PACKAGES = [l10n.LIBREOFFICE[0], l10n.FIREFOX[0]] + [package for package, _, _ in TEXTS]
# Characters that Apertium's stream format reserves.
_RESERVED = re.compile(r"[\^$/<>{}\[\]\\@*#+|~]")
_ROFF_ESCAPE = re.compile(r"\\(?:f(?:\[[^]]*\]|\(..|.)|\(..|\[[^]]*\]|\*(?:\(..|.)|s[-+]?\d*|.)")
_READING = re.compile(r"\^([^/$]*)/([^$]*)\$")


class CorpusError(Exception):
    """A text or a tool that is missing or fails; the message names the package."""


def text_files(root="/"):
    """[(package, [files], kind)] of the texts under root."""
    found = []
    for package, patterns, kind in TEXTS:
        paths = []
        for pattern in patterns:
            paths = sorted(p for p in glob.glob(os.path.join(root, pattern))
                           if not p.endswith((".dat", ".u8")) and os.path.isfile(p))
            if paths:
                break
        found.append((package, paths, kind))
    return found


def files(root="/"):
    """Every file read (the translations' too)."""
    return [p for _, paths, _ in text_files(root) for p in paths]


def _roff_text(text):
    """The words of a manual page's roff source: request lines keep their arguments, escapes go."""
    lines = []
    for line in text.splitlines():
        if line.startswith((".\\\"", "'\\\"", ".\\#")):
            continue
        if line.startswith((".", "'")):
            line = line.split(None, 1)[1] if len(line.split(None, 1)) == 2 else ""
        lines.append(_ROFF_ESCAPE.sub(" ", line))
    return "\n".join(lines)


def read(path, kind):
    if kind == "html":
        import quality
        return quality.read_text(path)
    opener = gzip.open if path.endswith(".gz") else open
    with opener(path, "rb") as f:
        raw = f.read()
    try:
        text = raw.decode("utf-8")
    except UnicodeDecodeError:
        text = raw.decode("latin-1")
    return _roff_text(text) if kind == "man" else text


def texts(root="/"):
    """[(package, text)] of the seven packages; CorpusError names one that is missing."""
    try:
        result = l10n.italian_texts(root)
    except l10n.L10nError as e:
        raise CorpusError(str(e)) from None
    for package, paths, kind in text_files(root):
        if not paths:
            raise CorpusError("the Italian text of %s was not found under %s; the dictionary's counts are "
                              "made from it" % (package, root))
        result.append((package, "\n".join(read(p, kind) for p in paths)))
    return result


TOKEN = re.compile(r"[^\W\d_]+")   # a word, as the counts split text


def bigrams(texts_):
    """Counter of (word before, word), both in small letters, of texts_ ([(package, text)]); the
    word before is "" at the start of a line. A word's own count is the sum over its words
    before."""
    counts = collections.Counter()
    for _, text in texts_:
        for line in text.splitlines():
            before = ""
            for word in TOKEN.findall(line.lower()):
                counts[(before, word)] += 1
                before = word
    return counts


# What the word before tells of a word's reading:
# - after an article, an articled preposition, a determiner or a numeral, a noun or adjective
#   comes ("i filtri", "degli strumenti", "questi file"), not a verb; of a noun and an adjective
#   that is no noun, the noun ("le note": nota, not noto);
# - after a simple preposition, a noun, an adjective or an infinitive ("di filtri", "di leggere");
# - after a pronoun joined to the verb or a subject pronoun, a verb ("si specifica", "io filtro");
# - after "non", anything but a noun ("non solo", "non valido", "non filtra");
# - after a noun (a word that is only a noun), an adjective ("interfaccia grafica", "innovazione
#   tecnica": Italian puts an adjective after its noun) or a finite verb of which it is the subject
#   ("il comando mostra"), where the analyser reads the word so; nothing where one of its readings
#   is a participle, as common after a noun ("messaggio inviato", "comando seguito": seguire's
#   participle, not seguitare's finite form).
# The articles "lo", "la", "le", "gli" are also pronouns before a verb ("la modifica"); they are
# read as articles, which they mostly are.
BEFORE_NOUN = set("""il lo la i gli le un uno una l dei degli delle del dello della dell al allo alla ai agli alle all
dal dallo dalla dai dagli dalle dall nel nello nella nei negli nelle nell sul sullo sulla sui sugli sulle sull
col coi questo questa questi queste quel quello quella quei quegli quelle ogni
alcuni alcune molti molte tanti tante pochi poche due tre quattro cinque sei sette otto nove dieci cento
mille suo sua suoi sue mio mia miei mie tuo tua tuoi tue nostro nostra nostri nostre vostro vostra vostri
vostre loro tali altri altre vari varie diversi diverse nuovi nuove""".split())
BEFORE_NOUN_OR_INFINITIVE = set("di a ad da in con su per tra fra senza".split())
BEFORE_VERB = set("mi ti ci vi si ne io tu noi voi".split())
NOT_BEFORE_NOUN = {"non"}
# The kinds of reading (kinds()), and the kinds each of those words allows after it.
NOUN, ADJECTIVE, NUMERAL, FINITE, INFINITIVE, PARTICIPLE, ADVERB, OTHER = (
    "n", "adj", "num", "finite", "inf", "pp", "adv", "other")
KINDS = (NOUN, ADJECTIVE, NUMERAL, FINITE, INFINITIVE, PARTICIPLE, ADVERB, OTHER)
_ALLOWED = [(BEFORE_NOUN, {NOUN, ADJECTIVE, NUMERAL}),
            (BEFORE_NOUN_OR_INFINITIVE, {NOUN, ADJECTIVE, NUMERAL, INFINITIVE}),
            (BEFORE_VERB, {FINITE}), (NOT_BEFORE_NOUN, set(KINDS) - {NOUN})]
_AFTER_NOUN = {ADJECTIVE, FINITE}
_VERBS = ("vblex", "vbmod", "vbser", "vbhaver")


def kinds(tags):
    """The kind of one reading of Apertium's analyser by its tags: ("n", "f", "pl") -> NOUN,
    ("vblex", "inf") -> INFINITIVE, ("vblex", "pri", "p3", "sg") -> FINITE."""
    if not tags:
        return OTHER
    if tags[0] in _VERBS:
        return INFINITIVE if "inf" in tags else PARTICIPLE if "pp" in tags else FINITE if len(tags) > 1 else OTHER
    return {"n": NOUN, "adj": ADJECTIVE, "num": NUMERAL, "adv": ADVERB, "preadv": ADVERB}.get(tags[0], OTHER)


class Counts:
    """Which lemma each occurrence of a form in the corpus is, where that can be told: a form of
    one lemma only, or one whose word before leaves one of its lemmas (a noun or adjective
    after an article, a verb after a pronoun)."""

    def __init__(self, pairs):
        self.pairs = pairs                        # (word before, word) -> count
        self.words = collections.Counter()
        self.before = collections.defaultdict(list)
        for (before, word), n in pairs.items():
            self.words[word] += n
            self.before[word].append((before, n))

    def readings(self, form, lemmas, verbs, kinds_of=None, nouns=()):
        """{lemma: occurrences of form read as it} for the lemmas of form. kinds_of gives each
        lemma's kinds of reading for this form ({"filtro": {NOUN}, "filtrare": {FINITE}}, from the
        analyser); a lemma it leaves out is a verb's finite form or infinitive if it is in verbs,
        else a noun or adjective. nouns are the words that are only nouns: after one, a form that the
        analyser reads (kinds_of names all its lemmas) is its adjective or its finite verb."""
        form = form.lower()
        if len(lemmas) == 1:
            return {lemmas[0]: self.words.get(form, 0)}
        told = dict.fromkeys(lemmas, 0)
        found = {lemma: (kinds_of or {}).get(lemma) or ({FINITE, INFINITIVE} if lemma in verbs else {NOUN, ADJECTIVE})
                 for lemma in lemmas}
        for before, n in self.before.get(form, ()):
            allowed = next((kept for words, kept in _ALLOWED if before in words),
                           _AFTER_NOUN if before in nouns else None)
            if allowed is None:
                continue
            if allowed is _AFTER_NOUN and (not all(lemma in (kinds_of or {}) for lemma in lemmas)
                                           or any(PARTICIPLE in found[lemma] for lemma in lemmas)):
                continue
            kept = [lemma for lemma in lemmas if found[lemma] & allowed]
            if len(kept) > 1 and before in BEFORE_NOUN and any(NOUN in found[lemma] for lemma in kept):
                # (a noun before an adjective that is no noun: an adjective after an article mostly
                # stands before its noun, "la nuova versione"; "le note" are notes)
                kept = [lemma for lemma in kept if found[lemma] & allowed != {ADJECTIVE}]
            if len(kept) == 1:
                told[kept[0]] += n
        return told


def load(root="/"):
    """The word pairs of the seven packages' text."""
    return Counts(bigrams(texts(root)))
