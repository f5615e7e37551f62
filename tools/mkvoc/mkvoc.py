#!/usr/bin/env python3
"""Build Voltaro's dictionary "lem.voc": by default from FreeDict's Italian-English dictd files,
with the Italian words that only its English-Italian files have (read backwards, glossed with
their English headwords), the inflected forms of the headwords (hunforms.py, from hunspell-it),
the hand-written supplement of frequent words (supplement-it.tsv) and plain-ASCII spellings of
accented words; or from another FreeDict pair (--pair) or a tab-separated glossary (--tsv).

    mkvoc.py -o lem.voc                     the default dictionary
    mkvoc.py --pair eng-ita -o lem.voc      English-Italian, with hunspell-en-us's forms
    mkvoc.py --tsv words.tsv -o lem.voc     headword<TAB>text lines
    mkvoc.py --plain -o lem.voc             FreeDict's entries alone

A line is "Headword - text". The text of a form leads to its lemma ("Case - casa: house;
home"), several lemmas are parted by " | ", and a word of its own keeps its own senses first
("E - and | è: is (essere)"). Senses whose headword is written as a proper name come after
the common ones ("Città - city, town; Cape Town"). A word copied with an elided article,
preposition or pronoun before it has a line that shows the parts ("L'acqua - acqua: water",
"C'è - c': there; us, to us (ci) | è: is (essere)"). The first line, "# - ...", names the
sources and their licences.

Input of the pair is Debian's dict-freedict-ita-eng package: an .index of lines
"headword<TAB>offset<TAB>length" (numbers in dictd's base64 digits) and a dictzip'd
.dict holding the entry bodies. A body looks like

    abbandonare /abːandonˈare/
    1. abandon, forsake
    2. leave behind

Output: one line per headword, "Headword - sense; sense; ...", CR LF line ends, code page
1252 bytes, no byte-order mark. The program shows the FIRST line that begins with the
folded query, so the file is built around that rule:

- Headwords are folded exactly as the program folds a query (ASCII A-Z lowered, then a
  leading ASCII a-z raised; every other byte, 0x80-0xFF included, untouched), applied to
  the cp1252 bytes. Entries whose headwords fold alike are merged into one line.
- Lines are sorted by the folded headword's bytes, not by whole lines, so "Casa - ..."
  comes before "Casa (x) - ..." and "Casale - ...": a whole-line sort would put
  "Casa (x)" first, since "(" sorts below the "-" of the separator.
- The spelling of a headword is taken from the first line of its body, not from the
  index: dictfmt strips the index keys of punctuation ("allestero"), while users copy
  "all'estero". The body's spelling is used only when it reduces to the index key;
  otherwise the index key is trusted.
- The pronunciation (the "/.../" tail of the first body line) is dropped; sense numbers
  are dropped; senses, and the bodies of several index lines with one headword, are
  joined with "; " in file order, repeats left out. Whitespace runs become one blank,
  other control characters (NUL, Ctrl+Z among them) are removed, so no line can be cut
  short or end the file early when read in text mode.
- Characters outside cp1252: a few typographic ones get their usual ASCII stand-ins (the
  dictionary uses U+2010 HYPHEN, which becomes "-"); others fall back to their
  compatibility decomposition without accents, much as Windows' best-fit conversion
  delivers such text on the ANSI clipboard. What still cannot be encoded is dropped from
  a translation; a headword that cannot be encoded drops its whole entry, since no ANSI
  query could ever match it.
- The program reads lines in pieces of 4095 bytes (its LF included) and treats every
  piece as a line of its own, so a line is kept within MAX_LINE_BYTES by leaving out
  trailing parts and senses (or, for a single huge sense, cutting it). Entries without any
  sense are left out.

The file is written to a temporary name and renamed, so a running program never reads a
half-written dictionary.
"""

import argparse
import concurrent.futures
import functools
import gzip
import os
import re
import subprocess
import sys
import unicodedata

from vocfile import fold  # the program's folding (also for the tests)

SEPARATOR = b" - "
SENSE_JOINER = b"; "
# fgets with a 4096-byte buffer delivers at most 4095 bytes, the LF included; the CR of
# each CR LF pair is dropped by text mode before that.
MAX_LINE_BYTES = 4094

B64_DIGITS = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
_B64_VALUE = {c: i for i, c in enumerate(B64_DIGITS)}

_METADATA_PREFIX = "00database"
_PRONUNCIATION = re.compile(r"\s*/[^/]*/\s*$")
_SENSE_NUMBER = re.compile(r"^\s*\d+\.\s+")

# Characters the dictionary (or similar sources) uses that cp1252 lacks, with the text a
# Windows user would type instead.
_STAND_INS = {
    "\u2010": "-",  # hyphen
    "\u2011": "-",  # non-breaking hyphen
    "\u2012": "-",  # figure dash
    "\u2015": "\u2014",  # horizontal bar -> em dash
    "\u2212": "-",  # minus sign
    "\u2032": "'",  # prime
    "\u2033": '"',  # double prime
    "\u2044": "/",  # fraction slash
    "\u200b": "",  # zero-width space
    "\u200c": "",
    "\u200d": "",
    "\ufeff": "",
}


class MkvocError(Exception):
    """Input that cannot be converted; the message says which file and why."""


DEFAULT_PAIR = "ita-eng"


def pair_files(pair):
    """FreeDict pair name ("ita-eng") -> (index path, dict path, Debian package)."""
    if not re.fullmatch(r"[a-z]{3}-[a-z]{3}", pair or ""):
        raise MkvocError("%r is no FreeDict pair name; pairs are named like ita-eng or eng-ita" % pair)
    base = "/usr/share/dictd/freedict-%s" % pair
    return base + ".index", base + ".dict.dz", "dict-freedict-" + pair


DEFAULT_INDEX, DEFAULT_DICT, PACKAGE = pair_files(DEFAULT_PAIR)


# --- dictd index -------------------------------------------------------------------------

def decode_b64_number(text):
    """dictd number: big-endian base-64 digits in the A-Za-z0-9+/ alphabet, no padding."""
    if not text:
        raise ValueError("empty dictd number")
    value = 0
    for ch in text:
        digit = _B64_VALUE.get(ch)
        if digit is None:
            raise ValueError("bad dictd number digit %r in %r" % (ch, text))
        value = value * 64 + digit
    return value


def parse_index(text):
    """Index text -> list of (headword, offset, length) in file order."""
    entries = []
    for number, line in enumerate(text.splitlines(), 1):
        if not line.strip():
            continue
        fields = line.split("\t")
        if len(fields) != 3:
            raise ValueError("index line %d: expected 3 tab-separated fields, got %d" % (number, len(fields)))
        try:
            entries.append((fields[0], decode_b64_number(fields[1]), decode_b64_number(fields[2])))
        except ValueError as e:
            raise ValueError("index line %d: %s" % (number, e)) from None
    return entries


def read_entries(index_entries, dict_data):
    """(headword, offset, length) rows and the uncompressed .dict -> (headword, body) pairs.

    Metadata entries (00database...) are left out."""
    entries = []
    for headword, offset, length in index_entries:
        if headword.startswith(_METADATA_PREFIX):
            continue
        if offset + length > len(dict_data):
            raise ValueError("entry %r lies beyond the end of the .dict data" % headword)
        body = dict_data[offset:offset + length].decode("utf-8")
        entries.append((headword, body))
    return entries


def load_dictd(index_path, dict_path, package=PACKAGE):
    """Read an .index and a .dict (dictzip'd, gzip'd or plain) -> (headword, body) pairs.

    A missing file is reported with the Debian package that installs it."""
    for path in (index_path, dict_path):
        if not os.path.isfile(path):
            raise MkvocError("%s not found; install the dictionary with: apt-get install %s" % (path, package))
    with open(index_path, "rb") as f:
        index_bytes = f.read()
    with open(dict_path, "rb") as f:
        raw = f.read()
    try:
        index_text = index_bytes.decode("utf-8")
    except UnicodeDecodeError as e:
        line = index_bytes.count(b"\n", 0, e.start) + 1
        raise MkvocError("%s is no UTF-8 text (line %d: %s); a FreeDict index is UTF-8" % (index_path, line, e.reason)) \
            from None
    try:
        # dictzip is gzip with an extra header field; it decompresses as plain gzip.
        data = gzip.decompress(raw) if raw[:2] == b"\x1f\x8b" else raw
        return read_entries(parse_index(index_text), data)
    except (OSError, EOFError, ValueError, UnicodeDecodeError) as e:
        raise MkvocError("%s / %s: %s" % (index_path, dict_path, e)) from None


# --- text clean-up -----------------------------------------------------------------------

def clean_text(text):
    """Collapse whitespace runs to one blank, drop other control characters, trim."""
    text = "".join(" " if ch.isspace() else ch for ch in text)
    text = "".join(ch for ch in text if unicodedata.category(ch) != "Cc")
    return " ".join(text.split())


def _char_to_cp1252(ch):
    """One character -> its cp1252 bytes, a stand-in, or None when nothing fits."""
    try:
        return ch.encode("cp1252")
    except UnicodeEncodeError:
        pass
    if ch in _STAND_INS:
        return _STAND_INS[ch].encode("cp1252")
    base = "".join(c for c in unicodedata.normalize("NFKD", ch) if not unicodedata.combining(c))
    try:
        return base.encode("cp1252") if base else None
    except UnicodeEncodeError:
        return None


def to_cp1252(text, strict):
    """Encode to cp1252 with stand-ins; unencodable characters are dropped, or with
    strict=True make the result None."""
    try:
        return text.encode("cp1252")
    except UnicodeEncodeError:
        pass
    out = bytearray()
    for ch in text:
        encoded = _char_to_cp1252(ch)
        if encoded is None:
            if strict:
                return None
            continue
        out += encoded
    return bytes(out)


# --- entries -----------------------------------------------------------------------------

def _index_key(text):
    """What dictfmt keeps of a headword for its index: lower-case letters and digits."""
    return "".join(ch for ch in text.lower() if ch.isalnum())


def split_entry(index_headword, body):
    """One dictd entry -> (headword text, list of sense texts)."""
    lines = body.split("\n")
    first = _PRONUNCIATION.sub("", lines[0])
    headword = index_headword
    if clean_text(first) and _index_key(first) == _index_key(index_headword):
        headword = first
    senses = [clean_text(_SENSE_NUMBER.sub("", line)) for line in lines[1:]]
    return clean_text(headword), [s for s in senses if s]


# --- building the dictionary -------------------------------------------------------------

PART_JOINER = " | "
# Senses of the phrases that begin with a word come after its own senses, behind this mark.
PHRASES_MARK = "in phrases: "
# A line that leads to another entry repeats that entry's first senses, up to this many bytes.
REFERENCE_BYTES = 160
_ACCENTED = str.maketrans("àèéìíòóùúÀÈÉÌÍÒÓÙÚ", "aeeiioouuAEEIIOOUU")
_LOWER_ACCENTED_INITIALS = "àèéìíòóùú"


@functools.lru_cache(maxsize=None)
def ufold(text):
    """fold() on text before encoding: the same bytes once encoded in cp1252. Characters that
    cp1252 lacks are first replaced by their stand-ins, so that a headword written with
    U+2010 HYPHEN and one written with "-" make one key."""
    encoded = to_cp1252(text, strict=True)
    if encoded is not None:
        return fold(encoded).decode("cp1252")
    # UTF-8 writes ASCII as itself and every other character with bytes above 0x7F, which
    # fold leaves alone: the same folding for a text that cp1252 cannot write.
    return fold(text.encode("utf-8", "surrogatepass")).decode("utf-8", "surrogatepass")


def _word(key):
    """A folded headword as it is written inside a line: "Così" -> "così"."""
    return key[0].lower() + key[1:] if "A" <= key[0] <= "Z" else key


def dedup_senses(senses):
    """Senses in order without repeats: a sense, or a comma-separated item of one, that
    already appeared (ignoring case) is left out."""
    seen = set()
    kept = []
    for sense in senses:
        items = [item.strip() for item in sense.split(", ")]
        fresh = [item for item in items if item and item.lower() not in seen]
        seen.update(item.lower() for item in items)
        if fresh:
            kept.append(", ".join(fresh))
    return kept


# How a headword's senses from the dictionaries (FreeDict) and from Apertium are put together:
#   agreement  - the glosses both give first (in Apertium's order), then the dictionary's, then
#                Apertium's others;
#   dictionary - the dictionary's, then Apertium's;
#   apertium   - Apertium's, then the dictionary's.
GLOSS_ORDERS = ("agreement", "dictionary", "apertium")
GLOSS_ORDER = "agreement"


def order_senses(dictionary, machine, order=None):
    """One headword's senses from the dictionaries and from Apertium, in the order GLOSS_ORDER
    says (repeats are left out later, by dedup_senses)."""
    order = order or GLOSS_ORDER
    if order == "apertium":
        return machine + dictionary
    if order == "agreement" and dictionary and machine:
        given = {item.strip().lower() for sense in dictionary for item in sense.split(", ")}
        agreed = [item.strip() for sense in machine for item in sense.split(", ") if item.strip().lower() in given]
        return ([", ".join(dict.fromkeys(agreed))] if agreed else []) + dictionary + machine
    return dictionary + machine


def _cut_senses(senses, limit):
    """The first senses, whole, within limit bytes (at least the first, cut if it must be)."""
    taken = []
    size = 0
    for sense in senses:
        cost = len(sense.encode("cp1252", "replace")) + (2 if taken else 0)
        if taken and size + cost > limit:
            break
        taken.append(sense)
        size += cost
    if taken and size > limit:
        taken = [taken[0][:limit]]
    return "; ".join(taken)


class Source:
    """One entry of an input dictionary: a headword, its senses in order, whether the headword
    is written as a proper name (its senses go after the common ones), whether the senses are
    those of a phrase that begins with the headword (FreeDict's multi-word entries, whose other
    words its dictd files lost), and whether they come from Apertium's data (machine-translation
    lexicons, whose glosses are put in order with the dictionary's: see order_senses). A
    phrase entry may know its phrase (recovered from the reverse pair: "in casa" for "at home"),
    shown with its sense; one that does not is left out. software holds interface terms of the
    translations of programs with how often they pair with the headword ({"setting": 42}). A hand
    entry (the supplement's common words) gives the word's senses whole: the other sources' senses
    of the word are not shown."""
    __slots__ = ("headword", "senses", "proper", "phrase", "apertium", "software", "phrases", "hand")

    def __init__(self, headword, senses, proper=False, phrase=False, apertium=False, software=None, hand=False):
        self.hand = hand
        self.headword = headword
        self.senses = senses
        self.proper = proper
        self.phrase = phrase
        self.apertium = apertium
        self.software = software
        self.phrases = {}   # sense -> the phrase whose sense it is ("at home" -> "in casa")


class Supplement:
    """The hand-written supplement: function words with glosses, common content words with
    glosses, and irregular forms of lemmas."""

    def __init__(self, words=None, forms=None, irregular=None, invariable=None, elisions=None, article=None,
                 male=None, female=None, own_first=None, content=None):
        self.content = content or {}  # common nouns, verbs, adjectives, adverbs -> list of senses
        self.own_first = own_first or set()  # words whose own line comes before their form lines
        self.male = male or set()      # English words for men and boys ("son"), for nouns' genders
        self.female = female or set()  # ... and for women and girls ("daughter")
        self.words = words or {}    # word -> list of senses
        self.forms = forms or {}    # form -> list of (lemma, gloss or None)
        self.irregular = irregular or set()   # verbs conjugated here in full
        self.invariable = invariable or set()  # words that take no regular plural
        self.elisions = elisions or []  # (elided pronoun "c'", its gloss, words it joins)
        self.article = article or set()  # words of this file that may take an article (l'altro)


def parse_supplement(text, name="supplement"):
    """Supplement text -> Supplement; MkvocError names the line of any malformed entry."""
    words, forms, irregular, invariable, elisions, article = {}, {}, set(), set(), [], set()
    male, female, own_first, content = set(), set(), set(), {}
    glossed = words   # the word lines go to the function words until "!content"
    for number, line in enumerate(text.splitlines(), 1):
        if not line.strip() or line.startswith("#"):
            continue
        fields = line.split("\t")
        where = "%s:%d" % (name, number)
        if fields == ["!content"]:
            glossed = content
            continue
        if fields[0] == "!elision":
            if len(fields) != 4 or not re.fullmatch(r"[a-z]+'", fields[1]) or not fields[2].strip() \
                    or not fields[3].split():
                raise MkvocError("%s: expected '!elision<TAB>pronoun'<TAB>gloss<TAB>word word ...'" % where)
            elisions.append((fields[1], fields[2].strip(), fields[3].split(), where))
            continue
        lists = {"!irregular": irregular, "!invariable": invariable, "!article": article, "!male": male,
                 "!female": female}
        if fields[0] in lists and len(fields) == 2:
            lists[fields[0]].update(fields[1].split())
            continue
        word = fields[0]
        if len(fields) < 2 or not word or word != word.strip() or word != word.lower():
            raise MkvocError("%s: expected 'word<TAB>gloss' or 'form<TAB>=lemma[<TAB>gloss]' "
                             "with the word in small letters" % where)
        if to_cp1252(word, strict=True) is None or not all(f.strip() for f in fields[1:]):
            raise MkvocError("%s: empty field, or a word that code page 1252 cannot write" % where)
        if fields[1].startswith("="):
            if len(fields) > 3:
                raise MkvocError("%s: too many fields" % where)
            lemma = fields[1][1:]
            links = forms.setdefault(word, [])
            if (word in words or word in content) and not links:
                own_first.add(word)
            if any(lemma == known for known, _ in links):
                raise MkvocError("%s: %s is already a form of %s" % (where, word, lemma))
            links.append((lemma, fields[2] if len(fields) == 3 else None))
        else:
            if len(fields) != 2:
                raise MkvocError("%s: too many fields" % where)
            if word in words or word in content:
                raise MkvocError("%s: %s is listed twice" % (where, word))
            glossed[word] = [s.strip() for s in fields[1].split(";") if s.strip()]
    unknown = sorted(v for v in irregular if v not in words)
    if unknown:
        raise MkvocError("%s: !irregular names verbs without a line of their own: %s" % (name, ", ".join(unknown)))
    unknown = sorted(w for w in article if w not in words)
    if unknown:
        raise MkvocError("%s: !article names words without a line of their own: %s" % (name, ", ".join(unknown)))
    for _, _, joined, where in elisions:
        unknown = [w for w in joined if w not in words and w not in forms]
        if unknown:
            raise MkvocError("%s: !elision joins words the supplement does not have: %s" % (where, ", ".join(unknown)))
    return Supplement(words, forms, irregular, invariable, [e[:3] for e in elisions], article, male, female,
                      own_first, content)


def load_supplement(path):
    with open(path, encoding="utf-8") as f:
        return parse_supplement(f.read(), os.path.basename(path))


class Line:
    """What one line of the file says, in parts shown in this order."""
    __slots__ = ("irregular", "own", "phrases", "forms", "plain_of", "elided", "order", "own_first", "note")

    def __init__(self):
        self.note = None      # a last part: "also an English word"
        self.irregular = []   # (lemma, gloss or None) from the supplement
        self.own_first = False  # the word's own senses before the supplement's irregular readings
        self.own = []         # the headword's own senses
        self.phrases = []     # senses of phrases that begin with the headword, shown after its own
        self.forms = []       # lemmas this word is a regular form of
        self.plain_of = []    # accented words this plain-ASCII spelling stands for
        self.elided = []      # (word, None or (elided pronoun, gloss)) this elided spelling holds
        self.order = None     # the readings in the order shown: the word itself (own) and the forms


class Extras:
    """What the default dictionary adds to its sources' words (all optional):

    arranger  puts each headword's glosses in order (senses.Arranger);
    genders   {lemma: "m" or "f"} of nouns, for the arranger;
    counts    which lemma each form is in Italian text (corpus.Counts), for the order of the
              readings of an ambiguous form;
    verbs     the verbs among the lemmas, for counts;
    nouns     the nouns in -o that are no adjectives: hunspell's feminine of them is another word;
    adjectives the adjectives in -o: their feminine forms are theirs, even where the feminine is a
              word of its own ("specifica");
    foreign   {word: text} of English words and other non-Italian words that get a line of their own
              where they would otherwise find a longer Italian headword that merely begins with
              them ("Of", not "Offendere");
    english   the commonest English words: one whose line is only another word's form (the
              Italian "code" of "coda") says it is an English word too."""

    def __init__(self, arranger=None, genders=None, counts=None, verbs=None, nouns=None, foreign=None,
                 adjectives=None, english=None):
        self.english = english or set()
        self.adjectives = adjectives or set()
        self.arranger = arranger
        self.genders = genders or {}
        self.counts = counts
        self.verbs = verbs or set()
        self.nouns = nouns or set()
        self.foreign = foreign or set()


# At most so many phrases of a word are shown, with their senses.
PHRASES = 3
# In Line.order, the place of the word's own senses among the lemmas it is a form of.
OWN = ""
# The lines of English words, and of the names, abbreviations and terms of code that Italian texts
# about programs hold, that would otherwise find a longer Italian headword.
FOREIGN_TEXT = "an English word, not Italian"
OTHER_TEXT = "not an Italian word (a name, an abbreviation or code)"
ALSO_ENGLISH = "also an English word"


def build_dictionary(sources, hunspell=None, supplement=None, plain_spellings=False, gloss_order=None,
                     analyse=None, extras=None):
    """Sources and the optional extras -> {folded headword: Line}.

    analyse, a function {words} -> {word: [(lemma, tags)]} (Apertium's Italian analyser), links
    the words hunspell accepts but its rules leave without a line to their lemmas: irregular
    plurals ("braccia"), forms that hunspell lists as stems of their own ("ultima", "unica").
    extras (Extras) orders glosses and readings and adds the lines of English words."""
    lines = {}
    extras = extras or Extras()

    def line(key):
        return lines.setdefault(key, Line())

    hand, common, machine, proper, phrases, software = {}, {}, {}, {}, {}, {}
    if supplement:
        for word, senses in supplement.words.items():
            hand.setdefault(ufold(word), []).extend(senses)
    for source in sources:
        key = ufold(source.headword)
        if source.hand:
            hand.setdefault(key, []).extend(source.senses)
            continue
        if source.software:
            terms = software.setdefault(key, {})
            for term, n in source.software.items():
                terms[term] = terms.get(term, 0) + n
            continue
        if source.phrase and extras.arranger:
            # a phrase's sense is shown with its phrase, or not at all; not a phrase written with a
            # word that hunspell-it does not know, a misspelling ("per quésto") or a name ("delle
            # antille")
            phrases.setdefault(key, []).extend(
                "%s%s%s" % (source.phrases[sense], PHRASE_JOINER, sense) for sense in source.senses
                if sense in source.phrases and (hunspell is None or all(
                    w in hunspell.words for w in corpus_words(source.phrases[sense]))))
            continue
        bucket = (phrases if source.phrase else machine if source.apertium else proper if source.proper
                  else common)
        bucket.setdefault(key, []).extend(source.senses)
    for key in dict.fromkeys(list(hand) + list(common) + list(machine) + list(proper) + list(phrases)
                             + list(software)):
        if key in hand:
            # the supplement's glosses of a word are its senses: written for it by hand, whole
            senses = dedup_senses(hand[key])
            if extras.counts:
                senses = phrases_first(_word(key), senses, extras.counts)
        elif extras.arranger and (gloss_order or GLOSS_ORDER) == "agreement":
            terms = all_terms = software.get(key, {})
            if common.get(key) or machine.get(key) or hand.get(key):
                terms = {t: n for t, n in terms.items() if n > 1}   # one pairing alone: the word has better
            arranged = extras.arranger.arrange(common.get(key, []), machine.get(key, []), terms,
                                               extras.genders.get(_word(key)), all_terms, _word(key))
            senses = dedup_senses(hand.get(key, []) + arranged + proper.get(key, []))
        else:
            senses = dedup_senses(hand.get(key, []) + order_senses(common.get(key, []), machine.get(key, []),
                                                                   gloss_order) + proper.get(key, []))
        if senses:
            line(key).own = senses
        # (the supplement's phrase senses of a word are its phrases whole: "in fondo" is no "behind")
        phrase_senses = [] if key in hand and any(is_phrase_sense(s) for s in senses) else \
            dedup_senses(senses + phrases.get(key, []))[len(senses):]
        if phrase_senses:
            line(key).phrases = phrase_senses[:PHRASES] if extras.arranger else phrase_senses
    if supplement:
        for form, links in supplement.forms.items():
            line(ufold(form)).irregular.extend(links)
            if form in supplement.own_first:
                line(ufold(form)).own_first = True
    if hunspell:
        from hunforms import link_forms  # noqa: E402 (only when forms are wanted)
        headwords = {key.lower() for key in lines if lines[key].own}
        irregular = supplement.irregular if supplement else set()
        # Regular plurals are guessed for the source's words only: the supplement's are
        # function words and verb forms, which do not take them ("bisogna").
        nouns = {ufold(s.headword).lower() for s in sources} & headwords
        if supplement:
            nouns -= supplement.invariable
        # Apertium's words are many more than the dictionaries' and their verbs would bring ten
        # times the lines of forms with pronouns joined: for them, and for the supplement's common
        # words that the dictionaries lack, forms with one pronoun at most.
        by_machine = {ufold(s.headword).lower() for s in sources if s.apertium or s.hand} - {
            ufold(s.headword).lower() for s in sources if not s.apertium and not s.hand}
        if supplement:
            by_machine -= set(supplement.words)
        for form, lemmas in link_forms(hunspell, headwords, irregular, nouns, by_machine,
                                       extras.nouns - supplement_words(supplement), extras.adjectives,
                                       set(extras.counts.words) if extras.counts else ()).items():
            key = ufold(form)
            verbs = {lemma for lemma, _ in lines[key].irregular} if key in lines else set()
            for lemma in lemmas:
                # A form the supplement gives to a verb is not also a form of another of that
                # verb's forms: "stata" is essere's, not the feminine of "stato" (state).
                other = lines.get(ufold(lemma))
                if lemma in verbs or ufold(lemma) == key or (
                        other and verbs & {verb for verb, _ in other.irregular}):
                    continue
                line(key).forms.append(lemma)
    analyses = {}
    if analyse and hunspell:
        from hunforms import has_two_pronouns  # noqa: E402
        # (not the forms with two pronouns joined that have no line: about two million words,
        # which the analyser would take long to read; the test for them also takes words that
        # have none, "sistemi", "ultime", "civile": those of up to nine letters are read all)
        asked = {w for w in hunspell.words if w.isalpha()
                 and (len(w) <= 9 or not has_two_pronouns(w) or _has_line(lines.get(ufold(w))))}
        # ... and the words of the counted texts, for the forms that the affix rules make only with
        # hunspell's two-level suffixes, which are not expanded here ("richieste", "precedenti")
        if extras.counts:
            asked.update(w for w in extras.counts.words if w.isalpha() and len(w) > 1)
        analyses = analyse(sorted(asked))
        _link_analysed(lines, line, analyses, supplement, extras.genders, hunspell.verbs)
    if plain_spellings:
        words = set(lines)
        for key in list(lines):
            plain = ufold(key.translate(_ACCENTED))
            if plain in words and not (lines[key].own or lines[key].irregular):
                # A mere form does not join a word's line: "chiede" is no "chiedé"
                continue
            if plain != key:
                line(plain).plain_of.append(_word(key))
                if key[-1] in _LOWER_ACCENTED_INITIALS:
                    # "perche'" for "perché", as typewriters and old texts write it
                    line(plain + "'").plain_of.append(_word(key))
    if extras.counts:
        _order_readings(lines, extras.counts, extras.verbs | (supplement.irregular if supplement else set()),
                        analyses, {ufold(w) for w in supplement.words} if supplement else set())
    if hunspell or supplement:
        _add_elisions(lines, line, hunspell, supplement)
    # An accented first letter is never raised by the program's folding: a word copied at
    # the start of a sentence arrives as "È", in the middle of one as "è".
    for key in list(lines):
        if key[0] in _LOWER_ACCENTED_INITIALS and key[0].upper() + key[1:] not in lines:
            lines[key[0].upper() + key[1:]] = lines[key]
    if extras.foreign:
        _add_foreign(lines, extras.foreign, hunspell, analyses)
    for word in extras.english:
        entry = lines.get(ufold(word))
        if entry is not None and not entry.own and not entry.irregular and not entry.elided:
            entry.note = ALSO_ENGLISH
    return lines


def plausible(readings, own=False):
    """The analyser's readings of one word without those that make a verb of a common word by a
    pronoun joined where Italian does not join one, or hardly ever: to a past participle ("capitolo"
    read as "capito" with "lo"), and to an imperative where the word is also a noun or an adjective
    ("segnale" as "segna" with "le", "dettagli" as "detta" with "gli") or has senses of its own or
    another reading that is no verb's (own)."""
    other = own or any(tags[:1] not in _VERB_TAGS for _, tags in readings)
    plain = any(tags[-1:] != (ENCLITIC,) for _, tags in readings)
    # (a participle with a pronoun joined and nothing else, "toltosi", stays: a literary form)
    return [(lemma, tags) for lemma, tags in readings
            if not (tags[-1:] == (ENCLITIC,) and (("pp" in tags and (other or plain)) or ("imp" in tags and other)))]


_VERB_TAGS = {("vblex",), ("vbmod",), ("vbser",), ("vbhaver",)}
ENCLITIC = "enc"   # apertium.ENCLITIC: a pronoun joined to the verb


# A sense of a phrase that a word stands in, among the word's senses: "in precedenza = previously".
PHRASE_JOINER = " = "
# Such a sense comes first where the counted texts hold the word in its phrase at least this share of
# the times they hold the word.
PHRASE_FIRST = 0.4


def is_phrase_sense(sense):
    """Whether sense is a phrase's, "phrase = sense" (not a sense with an example in brackets: "own
    (il proprio = one's own)")."""
    return PHRASE_JOINER in sense and "(" not in sense.split(PHRASE_JOINER, 1)[0]


def corpus_words(text):
    """The words of text as the counts split it ("all'interno" -> "all", "interno"), in small letters."""
    import corpus
    return corpus.TOKEN.findall(text.lower())


def phrase_share(word, phrase, counts):
    """How often the counted texts (corpus.Counts) hold word in phrase, as a share of how often they
    hold word: counted by the pairs of words the phrase is made of, the least of their counts (the
    texts hold "in modo da" at most as often as "modo da"). A phrase written as several, "ad esempio,
    per esempio", is counted as all of them."""
    word = word.lower()
    total = counts.words.get(word, 0)
    if not total:
        return 0.0
    held = 0
    for one in phrase.split(", "):
        tokens = corpus_words(one)
        if word not in tokens or len(tokens) < 2:
            continue
        held += min(_pair_count(pair, counts, last=at == len(tokens) - 2)
                    for at, pair in enumerate(zip(tokens, tokens[1:])))
    return held / total


# The forms of the prepositions joined to the article ("a causa della" holds "a causa di").
ARTICLED = {"di": ["del", "dello", "della", "dei", "degli", "delle", "dell"],
            "a": ["al", "allo", "alla", "ai", "agli", "alle", "all"],
            "da": ["dal", "dallo", "dalla", "dai", "dagli", "dalle", "dall"],
            "in": ["nel", "nello", "nella", "nei", "negli", "nelle", "nell"],
            "su": ["sul", "sullo", "sulla", "sui", "sugli", "sulle", "sull"],
            "con": ["col", "coi"]}


def _pair_count(pair, counts, last=False):
    """How often the counted texts hold the pair of words; a preposition that ends a phrase, with its
    article joined too."""
    found = counts.pairs.get(pair, 0)
    if last:
        found += sum(counts.pairs.get((pair[0], joined), 0) for joined in ARTICLED.get(pair[1], ()))
    return found


def phrases_first(word, senses, counts):
    """senses of word in their order, but the senses of the phrases that hold the word at least
    PHRASE_FIRST of the times the texts hold it first ("Precedenza - in precedenza = previously;
    priority, precedence")."""
    first = [s for s in senses if is_phrase_sense(s)
             and phrase_share(word, s.split(PHRASE_JOINER, 1)[0], counts) >= PHRASE_FIRST]
    return first + [s for s in senses if s not in first]


def _readings_by_key(analyses):
    """{folded word: [(lemma, tags)]} of the analyser's readings, names and implausible ones
    (plausible) left out."""
    found = {}
    for word, readings in analyses.items():
        kept = found.setdefault(ufold(word), [])
        for lemma, tags in plausible(readings):
            if word[:1].isupper() and lemma[:1].isupper():
                lemma = lemma[:1].lower() + lemma[1:]   # the analyser writes a capital as the word does
            if tags[:1] != ("np",) and (lemma, tags) not in kept:
                kept.append((lemma, tags))
    return found


def _link_analysed(lines, line, analyses, supplement, genders=None, verbs=()):
    """Apertium's analyser as a second judge of each word's lemmas, where it knows the word: a
    verb or an adverb in -mente that hunspell's rules give and it does not name goes ("una" is no
    form of "unire", "capitolo" none of "capire"; its other lemmas stay, since the analyser lacks
    many nouns: "cascate" of "cascata"); and the lemmas it names that have an entry are added
    ("funzioni": funzione, beside funzionare; "braccia": braccio; "riesce": riuscire). Words it
    does not know keep hunspell's lemmas; verbs are hunspell's. The same holds for the supplement's
    function words as lemmas ("me" is no form of "ma"), and for the readings that plausible() leaves
    out ("capitolo" is no form of "capire"). The supplement's own words and its irregular forms keep
    the readings the supplement gives (the analyser may still take away hunspell's), and the verbs it conjugates
    in full get no other forms. A participle's reading names its verb; hunspell's link to the
    participle as a word of its own stays ("separate": separato). The analyser reads a feminine noun
    as a form of its masculine ("ragazza": ragazzo, "duchessa": duca): such a reading is not taken
    where the masculine is known as one (genders, {noun: "m" or "f"}), where the feminine has senses
    of its own, or where the masculine's senses are words for men (the supplement's !male)."""
    genders = genders or {}
    male = supplement.male if supplement else set()
    function_words = set(supplement.words) if supplement else set()
    hand = {ufold(w) for w in function_words}
    irregular = supplement.irregular if supplement else set()
    invariable = supplement.invariable if supplement else set()
    for key, readings in _readings_by_key(analyses).items():
        if not readings:
            continue
        entry = lines.get(key)
        if entry is not None and (entry.own or entry.irregular or any(lemma not in verbs for lemma in entry.forms)):
            # (a word of its own, a form the supplement gives, or a form of a noun or adjective:
            # "posizionali" of "posizionale", "rimane" of "rimanere", no "rima" with "ne")
            readings = plausible(readings, own=True)
        named = {lemma for lemma, _ in readings}
        named |= {_word(key)[:-1] + "o" for _, tags in readings if "pp" in tags}
        if entry is not None and entry.forms:
            # (a function word of the supplement is a lemma only where the analyser says so: "me" is
            # no form of "ma", "sui" none of "suo")
            entry.forms = [lemma for lemma in entry.forms if lemma in named or not (
                lemma in verbs or lemma.endswith("mente") or lemma in function_words)]
        if key in hand or (entry is not None and entry.irregular):
            continue
        for lemma, tags in readings:
            target = lines.get(ufold(lemma))
            # (an irregular plural in -a of a masculine is the masculine's: "braccia", "uova")
            irregular_plural = "pl" in tags and _word(key).endswith("a")
            if tags[:2] == ("n", "f") and ufold(lemma) != key and genders.get(lemma) != "f" \
                    and not irregular_plural and (genders.get(lemma) == "m" or (entry is not None and entry.own) or (
                        target and any(item.lower() in male for sense in target.own for item in sense.split(", ")))):
                continue
            if tags[:2] == ("n", "m") and genders.get(lemma) == "f":
                continue
            # (not to the supplement's invariable words, whose senses are no other part of speech's:
            # "fine" is a plural of the adjective "fino", not of the preposition)
            # (the verbs it conjugates in full get no other forms, but for the nouns of one spelling:
            # "doveri", plural of the noun "dovere")
            if ufold(lemma) == key or (lemma in irregular and tags[:1] != ("n",)) or lemma in invariable \
                    or not (target and target.own):
                continue
            forms = line(key).forms
            if lemma not in forms:
                forms.append(lemma)


def supplement_words(supplement):
    return set(supplement.words) if supplement else set()


def _order_readings(lines, counts, verbs, analyses=None, first=()):
    """The readings of each form with several (its own senses and the lemmas it is a form of),
    commonest first: by how often the form is read as each in the corpus, where its neighbours
    tell (corpus.Counts.readings, with the kinds of reading the analyser gives the form), and
    otherwise by how often each lemma is met. The words of first (the supplement's function words)
    keep their own senses first: the word before seldom tells an adverb, a conjunction or a
    preposition ("prima", "anche"), so the counts would favour the other readings."""
    import corpus
    frequency = {}
    told = {}
    analysed = _readings_by_key(analyses or {})
    # (the words the analyser reads as nouns only, after which a form is no noun: "interfaccia grafica")
    nouns = {word.lower() for word, readings in (analyses or {}).items()
             if readings and all(corpus.kinds(tags) == corpus.NOUN for _, tags in readings)}
    for key, entry in lines.items():
        word = _word(key)
        readings = ([word] if entry.own else []) + [lemma for lemma in entry.forms if lemma != word]
        if not readings:
            continue
        kinds_of = {}
        for lemma, tags in analysed.get(key, ()):
            kinds_of.setdefault(lemma, set()).add(corpus.kinds(tags))
        told[key] = counts.readings(word, readings, verbs, kinds_of, nouns)
        for lemma, n in told[key].items():
            frequency[lemma] = frequency.get(lemma, 0) + n
    for key, told_here in told.items():
        if len(told_here) < 2:
            continue
        readings = list(told_here)
        own = _word(key) if _word(key) in told_here else None
        found = dict(told_here)
        if own is None:
            # A form of several lemmas: the occurrences the word before does not tell are shared
            # among them as their lemmas are met where it tells ("indica": indicare, not the rare
            # indico that "la indica" tells a few times). (Not for a word of its own, whose
            # occurrences it seldom tells where its senses compete with another noun's: "file" and
            # "fila".)
            untold = counts.words.get(_word(key).lower(), 0) - sum(told_here.values())
            total = sum(frequency.get(r, 0) for r in readings)
            if untold > 0 and total:
                found = {r: told_here[r] + untold * frequency.get(r, 0) / total for r in readings}
        # Where the text does not tell, the word's own senses first, then the commoner lemma. The
        # word before tells a noun or adjective far more often than an infinitive or an adverb
        # ("le amare", hardly ever a word that tells "amare" the verb), so another reading comes
        # before the word's own only where the text tells it clearly more often.

        def score(reading):
            if own is None or reading == own:
                return found[reading]
            mine = found[own]
            return found[reading] if found[reading] > 2 * mine + 2 else min(found[reading], mine - 0.5)
        ranked = sorted(readings, key=lambda r: (not (key in first and r == own), -score(r), r != own,
                                                 -frequency.get(r, 0), readings.index(r)))
        # (OWN stands for the word's own senses: a line can be shown under two headwords, "è" and "È")
        lines[key].order = [OWN if r == _word(key) else r for r in ranked]


def _add_foreign(lines, words, hunspell, analyses=None):
    """Lines for non-Italian words ({word: text}) that have none and would find a longer headword
    that merely begins with them; not for words that hunspell-it knows as Italian ("come",
    "male"), but for English ones that only hunspell-it knows, not Apertium's analyser, and that
    have no line of their own ("user", "by", "terminal": hunspell-it takes in English words and
    truncations)."""
    import bisect
    keys = sorted(lines)
    analysed = {ufold(w) for w, readings in (analyses or {}).items() if any(t[:1] != ("np",) for _, t in readings)}
    for word, text in sorted(words.items()):
        key = ufold(word)
        italian = hunspell and (word in hunspell.words or word.lower() in hunspell.words)
        # (of the other words, those of three letters or fewer that only hunspell-it knows: "de",
        # "ca", abbreviations and particles of names)
        if key in lines or (italian and (analyses is None or key in analysed
                                         or (text != FOREIGN_TEXT and len(word) > 3))):
            continue
        at = bisect.bisect_left(keys, key)
        if at < len(keys) and keys[at].startswith(key):
            line = Line()
            line.own = [text]
            lines[key] = line


def _has_line(entry):
    return bool(entry and (entry.own or entry.irregular or entry.forms))


# A double-click selects a word with its elided article ("l'acqua"). The typographic apostrophe
# (U+2019, byte 0x92 in cp1252) would double these lines (about 6,000 lines, 260 KB); the two
# corpora of the quality report hold it in 5 of 6,649 such words, so it is left out.
APOSTROPHES = ("'",)


def _add_elisions(lines, line, hunspell, supplement):
    """Lines for words copied with an elided word before them, each part glossed:

    - articles, prepositions and demonstratives before a noun or adjective ("L'acqua - acqua:
      water", "Dell'anno - anno: year"), by hunspell-it's prefix classes (hunforms);
    - pronouns before the forms of essere and avere ("C'è - c': there ... | è: is (essere)"),
      by the supplement's !elision lines;
    - the other elisions that hunspell-it lists as words ("cos'è", "anch'io", "mezz'ora"),
      where both parts have a line: "Cos'è - cos': what; thing (cosa) | è: is (essere)".
    Each is written with the apostrophes of APOSTROPHES, and a final accent also as plain ASCII
    writes it ("C'e", "C'e'")."""
    elided = []
    taken = set()   # elided words that the first two kinds make: hunspell's list may repeat them
    if hunspell is not None and getattr(hunspell, "elisions", None):
        from hunforms import elided_words  # noqa: E402

        def has_entry(word):
            # The supplement's words are function words, which take no article ("l'invece"),
            # but for those it names (l'altro, l'io).
            if supplement and word in supplement.words and word not in supplement.article:
                return False
            return bool(ufold(word) in lines and lines[ufold(word)].own)

        def has_line(word):
            return bool(ufold(word) in lines and (lines[ufold(word)].own or lines[ufold(word)].forms))

        elided += [(text, word, None) for text, word in sorted(elided_words(hunspell, has_entry, has_line).items())]
        taken.update(prefix for prefixes, _ in hunspell.elisions.values() for prefix in prefixes)
    if supplement:
        for pronoun, gloss, words in supplement.elisions:
            elided += [(pronoun + word, word, (pronoun, gloss)) for word in words if ufold(word) in lines]
            taken.add(pronoun)
    if hunspell is not None and getattr(hunspell, "elisions", None):
        for stem in sorted(hunspell.flags, key=lambda w: (w != w.lower(), w)):   # "anch'egli" before "Anch'Egli"
            first, apostrophe, word = stem.partition("'")
            if not apostrophe or len(first) < 2 or first.lower() + "'" in taken or not word.isalpha():
                continue
            first_gloss, gloss = _gloss(lines, first.lower()), _gloss(lines, word)
            if first_gloss and gloss:
                elided.append((stem, word, (first.lower() + "'", first_gloss)))
    for text, word, particle in elided:
        spellings = [text]
        if text[-1] in _LOWER_ACCENTED_INITIALS:
            # "c'e'" and "c'e" as plain ASCII writes "c'è"
            plain = text.translate(_ACCENTED)
            spellings += [plain, plain + "'"]
        for spelling in spellings:
            for apostrophe in APOSTROPHES:
                entry = line(ufold(spelling.replace("'", apostrophe)))
                if all(ufold(known) != ufold(word) for known, _ in entry.elided):
                    entry.elided.append((word, particle))


def _gloss(lines, word):
    """A short text for a reference to word's entry (its own senses, or what it is a form of)."""
    entry = lines.get(ufold(word))
    if entry is None:
        return ""
    if entry.own:
        # (not the senses of the phrases the word stands in: "in precedenza = previously" is no
        # sense of "precedenze")
        return _cut_senses([s for s in entry.own if not is_phrase_sense(s)] or entry.own, REFERENCE_BYTES)
    for lemma, gloss in entry.irregular:
        return "%s (%s)" % (gloss or _gloss(lines, lemma), lemma)
    for lemma in entry.forms:
        return "%s (%s)" % (_gloss(lines, lemma), lemma)
    return ""


def line_text(lines, key):
    """The text of one line after "Headword - ", or "" when it has nothing to say."""
    entry = lines[key]
    parts = []
    glosses = []
    irregular = []
    for lemma, gloss in entry.irregular:
        text = gloss or _gloss(lines, lemma)
        if text:
            irregular.append("%s: %s" % (lemma, text))
            glosses += text.split("; ")
    # Own senses that a form's gloss has already given are not repeated ("Fatto - fare: done,
    # made; fact", not "...; fact | fact"); where the supplement puts the word's own senses first
    # ("Legge - law | leggere: reads"), they come before the forms' readings.
    own = dedup_senses(glosses + entry.own)[len(dedup_senses(glosses)):] if glosses else entry.own
    if entry.own_first and own:
        parts.append("; ".join(own))
        own = []
    parts += irregular
    for reading in entry.order or [OWN] + entry.forms:
        if reading == OWN:
            if own:
                parts.append("; ".join(own))
            if entry.phrases:
                parts.append(PHRASES_MARK + "; ".join(entry.phrases))
            continue
        text = _gloss(lines, reading)
        # (a reading whose senses the line has given already, or gives in the word's own senses
        # after it, adds nothing: "Sua - his, her, its", not "... | suo: his, her, its"; "Incinta -
        # pregnant", not "incinto: pregnant | pregnant")
        if text and not _given(text, parts + ["; ".join(own)]):
            parts.append("%s: %s" % (reading, text))
    for word in entry.plain_of:
        text = _gloss(lines, word)
        if text and not _given(text, parts):
            parts.append("%s: %s" % (word, text))
    for word, particle in entry.elided:
        text = _gloss(lines, word)
        if text:
            if particle:
                parts.append("%s: %s" % particle)
            parts.append("%s: %s" % (word, text))
    if entry.note and parts:
        parts.append(entry.note)
    return PART_JOINER.join(parts)


def _given(text, parts):
    """Whether every item of text ("a, b; c") is an item of the parts of a line already made (a
    closing remark in brackets aside: "so that (perché)" is "so that")."""
    def items(text_):
        return {re.sub(r" \([^()]*\)$", "", item.strip()).lower() for sense in text_.split("; ")
                for item in sense.split(", ")}
    shown = set()
    for part in parts:
        shown |= items(part.split(": ", 1)[-1])
    return items(text) <= shown


def _fit(headword, text):
    """One encoded line within MAX_LINE_BYTES: trailing parts, then senses, are left out."""
    line = headword + SEPARATOR
    room = MAX_LINE_BYTES - len(line)
    encoded = b" ".join(to_cp1252(text, strict=False).split())
    if len(encoded) <= room:
        return line + encoded
    cut = encoded[:room]
    for stop in (PART_JOINER.encode(), SENSE_JOINER):
        at = cut.rfind(stop)
        if at > 0:
            return line + cut[:at]
    return line + cut


def render(lines):
    """{key: Line} -> (encoded lines sorted by headword, the keys written)."""
    encoded = {}
    for key in lines:
        text = line_text(lines, key)
        headword = to_cp1252(key, strict=True)
        if not text or headword is None or len(headword) + len(SEPARATOR) >= MAX_LINE_BYTES:
            continue
        encoded[headword] = _fit(headword, text)
    return [encoded[k] for k in sorted(encoded)], {k.decode("cp1252") for k in encoded}


def left_out(sources, written):
    """Headwords of the sources that got no line (no translation, or too long)."""
    dropped = []
    for source in sources:
        key = ufold(source.headword)
        if key not in written and key not in dropped:
            dropped.append(key)
    return dropped


def dictd_sources(entries):
    """(index headword, body) pairs -> Sources, and headwords cp1252 cannot write."""
    sources, dropped = [], []
    for index_headword, body in entries:
        headword, senses = split_entry(index_headword, body)
        if to_cp1252(headword, strict=True) is None or not headword:
            dropped.append(headword)
            continue
        sources.append(Source(headword, senses, proper=headword[:1].isupper()))
    return sources, dropped


def build_lines(entries, hunspell=None, supplement=None, plain_spellings=False):
    """(index headword, body) pairs -> (sorted lines without line ends, dropped headwords).

    The lines are the file's content; dropped headwords could not be written in cp1252
    or had no translation."""
    sources, dropped = dictd_sources(entries)
    lines, written = render(build_dictionary(sources, hunspell, supplement, plain_spellings))
    return lines, dropped + left_out(sources, written)


# --- the reverse pair ----------------------------------------------------------------------

# English headwords that FreeDict's English-Italian data is left with when its index keeps only
# the first word of a multi-word headword ("with child" -> "with": incinta, "of" -> "di ogni
# genere"): never a gloss of an Italian word read back from it.
_TRUNCATED_HEADWORDS = {"a", "all", "an", "and", "are", "as", "at", "be", "by", "for", "from", "in", "of",
                        "on", "the", "to", "with"}


def reverse_sources(entries, known):
    """Italian words of an English-Italian dictionary that the Italian-English data lacks ->
    Sources, each glossed with the English headwords that give it, in file order.

    entries are the (index headword, body) pairs of the English-Italian dictionary; known is a
    set of folded headwords that have their own senses already (FreeDict's and the
    supplement's): their lines stay as they are, since the reverse pair is FreeDict's own data
    read backwards and adds to them mostly the first words of lost multi-word headwords ("be"
    for valere, "give" for cedere). Only single words are taken: a double-click copies one word,
    and the glosses of phrases are the least reliable ("of" for "di ogni genere")."""
    glosses = {}
    for source in dictd_sources(entries)[0]:
        english = source.headword
        if english.lower() in _TRUNCATED_HEADWORDS:
            continue
        for sense in source.senses:
            for item in sense.split(", "):
                item = item.strip()
                if not item.isalpha() or ufold(item) in known or to_cp1252(item, strict=True) is None:
                    continue
                senses = glosses.setdefault(item, [])
                if english not in senses:
                    senses.append(english)
    return [Source(word, senses, proper=word[:1].isupper()) for word, senses in glosses.items()]


# --- Apertium's vocabulary and FreeDict's phrase senses -------------------------------------

def apertium_sources(glossary, counts=None):
    """[(Italian lemma, part of speech, [English, ...])] -> Sources, one per lemma and part of
    speech, its glosses one sense. A gloss that code page 1252 cannot write is transliterated
    where its letters have a plain form ("Dvořák" -> "Dvorak"), and otherwise left out; counts,
    a dict, gets the numbers of each ("transliterated", "dropped")."""
    counts = {} if counts is None else counts
    sources = []
    for lemma, pos, english in glossary:
        kept = []
        for gloss in english:
            encoded = to_cp1252(gloss, strict=True)
            if encoded is None:
                counts["dropped"] = counts.get("dropped", 0) + 1
                continue
            fitted = encoded.decode("cp1252")
            if fitted != gloss:
                counts["transliterated"] = counts.get("transliterated", 0) + 1
            if fitted not in kept:
                kept.append(fitted)
        if kept:
            sources.append(Source(lemma, [", ".join(kept)], proper=pos == "np", apertium=True))
    return sources


# Interface terms of the translations are taken from this many pairings on (one pairing alone
# for a word that has no other gloss), at most so many for a word.
SOFTWARE_TERMS = 3


# Past participles, which interface texts use as adjectives ("predefinito": default): their own
# lemma, in the masculine singular.
_PARTICIPLE = re.compile(r"(?:[aiu]t)[oaie]$")


def software_sources(pairs, hunspell, english=None, skip=(), counts=None, nouns=(), analyses=None):
    """Counter of (English term, Italian word) of the translations (l10n.term_pairs) ->
    Sources whose software holds the terms of each Italian lemma: an Italian word that hunspell
    lists as a stem is its own lemma ("impostazione"), and so is a past participle, in the
    masculine singular ("predefinito", "predefiniti"), and the feminine of a noun in -o whose
    feminine is another word (nouns: "cartella", "cartelle"); another word is a form of the stem
    that counts (corpus.Counts) read it as most often, or of its verbs, or of all its stems
    ("esegui" of "eseguire"; "impostazioni" of "impostazione", whose plural English terms then
    become singular: "settings" -> "setting"). With analyses ({word: [(lemma, tags)]}, Apertium's
    analyser), a word's lemmas are the analyser's where it knows the word ("strumenti" is
    "strumento" or "strumentare", and counts choose), hunspell's stems elsewhere. Words of skip
    (the supplement's) and words hunspell does not know are left out."""
    stems_of = {}
    for stem, forms in hunspell.forms.items():
        for form in forms:
            stems_of.setdefault(form, []).append(stem)
    terms = {}
    for (term, italian), n in sorted(pairs.items()):
        word = italian.lower()
        if word in skip or not word.isalpha():
            continue
        stems = [s for s in stems_of.get(word, []) if s not in skip]
        participle = word[:-1] + "o"
        readings = [(lemma, tags) for lemma, tags in plausible((analyses or {}).get(word, ()))
                    if tags[:1] in (("n",), ("adj",), ("vblex",)) and lemma not in skip]
        if readings:
            if any("pp" in tags for _, tags in readings):
                lemmas, plural = [participle], word.endswith(("i", "e"))
            else:
                found = list(dict.fromkeys(lemma for lemma, _ in readings))
                verbs = {lemma for lemma, tags in readings if tags[0] == "vblex"}
                if len(found) > 1 and counts is not None:
                    import corpus
                    kinds_of = {}
                    for lemma, tags in readings:
                        kinds_of.setdefault(lemma, set()).add(corpus.kinds(tags))
                    told = counts.readings(word, found, verbs, kinds_of)
                    if max(told.values()) > 0:
                        found = [max(found, key=lambda lemma: told[lemma])]
                if len(found) > 1:
                    found = [word] if word in found else found[:1]
                lemmas = found
                plural = any("pl" in tags and lemma in found and tags[0] != "vblex" for lemma, tags in readings)
        elif word in hunspell.forms:
            lemmas, plural = [word], False
        elif _PARTICIPLE.search(word) and any(s in hunspell.verbs for s in stems):
            lemmas, plural = [participle], word.endswith(("i", "e"))
        elif any(s in nouns and word[-1] in "ae" for s in stems):
            lemmas, plural = [word[:-1] + "a"], word.endswith("e")
        elif stems:
            verbs = [s for s in stems if s in hunspell.verbs]
            if counts is not None and len(stems) > 1:
                told = counts.readings(word, stems, set(verbs))
                if max(told.values()) > 0:
                    stems = [max(stems, key=lambda s: told[s])]
                    verbs = [s for s in stems if s in hunspell.verbs]
            lemmas, plural = verbs or stems, not verbs
        else:
            continue
        if term.isupper() and italian.isupper() and len(term) > 4:
            term = term.lower()   # a title in capitals ("SEARCH" / "RICERCA")
        if term[1:] == term[1:].lower() or all(w[:1].isupper() and w[1:] == w[1:].lower() for w in term.split()):
            term = term.lower() if " " in term else term[0].lower() + term[1:]   # a title ("Sort Order")
        if english is not None and not all(english.knows(w) or english.knows(w.lower()) for w in term.split()):
            continue
        if plural:
            term = _singular(term, english)
        for lemma in lemmas:
            if lemma in skip:
                continue
            found = terms.setdefault(lemma, {})
            found[term] = found.get(term, 0) + n
    sources = []
    for lemma, found in terms.items():
        best = sorted(found, key=lambda t: -found[t])[:SOFTWARE_TERMS]
        sources.append(Source(lemma, [], software={t: found[t] for t in best}))
    return sources


def _singular(term, english):
    """An English plural noun's singular, where English knows it ("settings" -> "setting")."""
    for ending, replacement in (("ies", "y"), ("ches", "ch"), ("shes", "sh"), ("sses", "ss"), ("xes", "x"),
                                ("s", "")):
        if term.endswith(ending) and not term.endswith("ss"):
            singular = term[:-len(ending)] + replacement
            if english is None or english.knows(singular):
                return singular
    return term


def mark_phrases(sources, confirmed, reverse_entries=(), italian=None, function_words=()):
    """Mark the FreeDict entries that give the senses of a phrase beginning with their headword
    ("in casa": at home, indexed and headed "in" in the dictd files) as phrase entries.

    Only a headword with several entries has them. Of those, an entry that shares no gloss with
    confirmed[folded headword] (Apertium's and the supplement's glosses of the word) is a phrase
    entry when there are such glosses, or when the reverse pair gives each of its senses to a
    phrase that begins with the headword but not to the headword itself ("at home" -> "in
    casa"). With italian, a set of the Italian words (small letters), also an entry that is the
    headword's one, where the reverse pair traces it so and the word has other glosses ("al":
    monthly, from "al mese"), and a name's entry whose headword is a common word ("Nuova": New
    York) are phrase entries, and so is the one entry of a function word (function_words: the
    supplement's) that shares no gloss with the supplement's ("si": no doubt). Of each phrase entry, the phrase that the reverse pair gives to a
    sense is recorded (Source.phrases)."""
    phrases_of = {}
    for english, translation in _reverse_glosses(reverse_entries):
        phrases_of.setdefault(english.lower(), set()).add(translation.lower())

    def items(source):
        return [item.strip() for sense in source.senses for item in sense.split(", ") if item.strip()]

    def reverse_of(source):
        """The Italian translations the reverse pair gives to each of the entry's senses."""
        return [phrases_of.get(item.lower(), set()) for item in items(source)]

    def traced(source):
        word = source.headword.lower()
        known = reverse_of(source)
        return bool(known) and all(any(p.startswith(word + " ") for p in k) for k in known)

    def own(source):
        word = source.headword.lower()
        return any(word in k for k in reverse_of(source))

    groups = {}
    for source in sources:
        if not source.apertium and not source.hand:
            groups.setdefault(ufold(source.headword), []).append(source)
    for key, group in groups.items():
        agree = confirmed.get(key, set())
        shares = [any(item.lower() in agree for item in items(s)) for s in group]
        for source, share in zip(group, shares):
            word = source.headword.lower()
            if italian is not None and source.proper and word in italian and any(" " in i for i in items(source)):
                source.phrase = True    # "Nuova": New York, of "Nuova York"
            elif len(group) < 2 and not (italian is not None and agree and (traced(source) or word in function_words)):
                continue   # one entry: the word's own (the lost phrases come as entries of their own)
            elif not share and not own(source) and (traced(source) or agree):
                source.phrase = True
            if source.phrase:
                for item, found in zip(items(source), reverse_of(source)):
                    phrase = [p for p in found if p.startswith(word + " ")]
                    if len(phrase) == 1:   # only where the reverse pair names one phrase
                        source.phrases[item] = phrase[0]
    # A sense is shown with its phrase: the sense of a whole entry's senses, "item, item".
    for source in sources:
        if source.phrase and source.phrases:
            for sense in source.senses:
                found = [source.phrases[i.strip()] for i in sense.split(", ") if i.strip() in source.phrases]
                if found:
                    source.phrases[sense] = found[0]


def _reverse_glosses(entries):
    """(English headword, Italian translation) pairs of an English-Italian dictionary."""
    for source in dictd_sources(entries)[0]:
        for sense in source.senses:
            for item in sense.split(", "):
                if item.strip():
                    yield source.headword, item.strip()


# --- inputs --------------------------------------------------------------------------------

HERE = os.path.dirname(os.path.abspath(__file__))
SUPPLEMENT = os.path.join(HERE, "supplement-it.tsv")
# Share of headwords that must survive the conversion to code page 1252, and of the
# remaining entries that must keep a translation, for a pair to be worth converting.
MIN_HEADWORDS_FIT = 0.5
MIN_SENSES_FIT = 0.5


def load_pair(pair, index_path=None, dict_path=None):
    """The entries of a FreeDict pair; refuses a pair whose text code page 1252 cannot write."""
    default_index, default_dict, package = pair_files(pair)
    index_path = index_path or default_index
    dict_path = dict_path or default_dict
    entries = load_dictd(index_path, dict_path, package)
    sources, dropped = dictd_sources(entries)
    total = len(sources) + len(dropped)
    if not total:
        raise MkvocError("%s holds no entries" % index_path)
    with_senses = sum(1 for s in sources if any(to_cp1252(x, strict=False).strip() for x in s.senses))
    if len(sources) < MIN_HEADWORDS_FIT * total:
        raise MkvocError("the headwords of %s do not fit code page 1252 (only %d of %d can be written), "
                         "the 8-bit code page of Voltaro's dictionary: Voltaro could never find them"
                         % (package, len(sources), total))
    if with_senses < MIN_SENSES_FIT * len(sources):
        raise MkvocError("the translations of %s do not fit code page 1252 (only %d of %d entries keep "
                         "one), the 8-bit code page of Voltaro's dictionary" % (package, with_senses, len(sources)))
    return entries


def load_tsv(path, encoding="utf-8"):
    """A glossary of "headword<TAB>text" lines -> (Sources, warnings). Blank lines and lines
    beginning with "#" are skipped; further TABs belong to the text."""
    sources, warnings = [], []
    try:
        with open(path, encoding=encoding) as f:
            text = f.read()
    except UnicodeDecodeError as e:
        raise MkvocError("%s is not %s text (%s); give its encoding with --encoding" % (path, encoding, e)) from None
    except OSError as e:
        raise MkvocError("cannot read %s: %s" % (path, e)) from None
    for number, line in enumerate(text.splitlines(), 1):
        if not line.strip() or line.lstrip().startswith("#"):
            continue
        headword, tab, gloss = line.partition("\t")
        headword, gloss = clean_text(headword), clean_text(gloss.replace("\t", " "))
        if not tab or not headword or not gloss:
            warnings.append("%s:%d: left out, not 'headword<TAB>text'" % (path, number))
            continue
        if to_cp1252(headword, strict=True) is None:
            warnings.append("%s:%d: left out, code page 1252 cannot write the headword %s" % (path, number, headword))
            continue
        sources.append(Source(headword, [gloss]))
    return sources, warnings


# What each source is and under which licence it comes, for the notice in the generated file.
_LICENCES = {
    "freedict": "FreeDict's %s dictionary%s (Debian package %s; copyright 2000-2022 FreeDict contributors; "
                "GNU General Public License, version 2 or later)",
    "it": "word forms derived from the Italian hunspell dictionary (Debian package hunspell-it%s; copyright "
          "2001-2022 LibreItalia - Marina Latini, Andrea Pescetti, Davide Prina, Gianluca Turconi and others; "
          "GNU General Public License, version 3)",
    "apertium": "English glosses of Italian words composed from Apertium's Italian-Catalan and Catalan-English "
                "data (Debian packages apertium-cat-ita%s, copyright 2009-2021 Hèctor Alòs i Font, Francis M. "
                "Tyers, Gianfranco Fronteddu and others, GNU General Public License, version 2 or later; and "
                "apertium-eng-cat%s, copyright 2007-2019 Marc Riera Irigoyen, Francis M. Tyers, Mikel L. Forcada, "
                "Xavi Ivars and others, GNU General Public License, version 3 or later)",
    "en": "word forms derived from the English hunspell dictionary of SCOWL (Debian package hunspell-en-us%s; "
          "copyright 2000-2011 Kevin Atkinson and others; use, copying and distribution permitted with the "
          "copyright notice)",
    "software": "interface terms of the Italian translations of LibreOffice and Firefox (Debian packages "
                "libreoffice-l10n-it%s, copyright The Document Foundation, LibreOffice contributors and Oracle; "
                "firefox-esr-l10n-it%s with firefox-esr-l10n-en-gb%s, copyright Mozilla contributors; Mozilla "
                "Public License, version 2.0, https://mozilla.org/MPL/2.0/)",
    "english": "the order of the English glosses, their labels and the lines of common English words from SCOWL's "
               "word lists (Debian package scowl%s; copyright 2000-2020 Kevin Atkinson and others; use, copying "
               "and distribution permitted with the copyright notice) and WordNet 3.0 (Debian package "
               "wordnet-base%s; copyright 2006 Princeton University; WordNet 3.0 license), and the order of the "
               "readings of ambiguous forms from word counts of the Italian texts of libreoffice-l10n-it, "
               "firefox-esr-l10n-it, debian-reference-it, developers-reference-it, aptitude-doc-it, manpages-it "
               "and fortunes-it (none of their text is in this file)",
}
NOTICE_HEADWORD = "#"


def _package_version(package, root=None):
    """" VERSION" of an installed package, or of one unpacked under root (the first entry of its
    Debian changelog), or ""."""
    if root and root != "/":
        path = os.path.join(root, "usr/share/doc", package, "changelog.Debian.gz")
        try:
            with gzip.open(path, "rt", encoding="utf-8", errors="replace") as f:
                match = re.match(r"\S+ \(([^)]+)\)", f.readline())
            return " " + match.group(1) if match else ""
        except OSError:
            return ""
    try:
        run = subprocess.run(["dpkg-query", "-W", "-f=${Version}", package], capture_output=True, text=True)
    except OSError:
        return ""
    return " " + run.stdout.strip() if run.returncode == 0 and run.stdout.strip() else ""


def notice(pair=None, forms="none", supplement=False, tsv=None, reverse=None, apertium=False, root=None):
    """The text of the notice line: what the dictionary was made from and its licence.

    Its headword "#" comes before every word, and a copied "#" shows it."""
    parts = []
    for name, how in ((pair, ""), (reverse, ", read backwards for the words the first one lacks")):
        if name:
            package = pair_files(name)[2]
            parts.append(_LICENCES["freedict"] % (name, how, package + _package_version(package)))
    if tsv:
        parts.append("the glossary %s" % os.path.basename(tsv))
    if forms in ("it", "en"):
        import hunforms
        parts.append(_LICENCES[forms] % _package_version(hunforms.PACKAGES[forms]))
    if apertium:
        parts.append(_LICENCES["apertium"] % (_package_version("apertium-cat-ita"),
                                              _package_version("apertium-eng-cat")))
    if root:
        parts.append(_LICENCES["software"] % tuple(_package_version(p, root) for p in (
            "libreoffice-l10n-it", "firefox-esr-l10n-it", "firefox-esr-l10n-en-gb")))
    if supplement:
        parts.append("Voltaro's supplement of frequent Italian words")
    if root:
        parts.append(_LICENCES["english"] % tuple(_package_version(p, root) for p in ("scowl", "wordnet-base")))
    text = "this lem.voc was made by Voltaro's dictionary generator (tools/mkvoc) from " + "; ".join(parts) + "."
    if forms == "it":
        # FreeDict's "version 2 or later" allows version 3, which hunspell-it's data requires.
        text += (" As a whole it is distributed under the GNU General Public License, version 3 "
                 "(https://www.gnu.org/licenses/gpl-3.0.html), WITHOUT ANY WARRANTY. Its sources are "
                 "Debian's source packages %s and Voltaro's tools/mkvoc."
                 % _listed((["freedict"] if pair else []) + ["libreoffice-dictionaries"]
                           + (["apertium-cat-ita", "apertium-eng-cat"] if apertium else [])
                           + (["libreoffice", "firefox-esr"] if root else [])))
        if root:
            # MPL-2.0 section 3.3: the translations' terms may go into a larger work under the GPL.
            text += (" Its interface terms from LibreOffice's and Firefox's translations are also available "
                     "under the Mozilla Public License, version 2.0.")
    elif pair:
        text += (" It is distributed under the GNU General Public License, version 2 or later "
                 "(https://www.gnu.org/licenses/), WITHOUT ANY WARRANTY. Its sources are Debian's source "
                 "package freedict and Voltaro's tools/mkvoc.")
    return text


def _listed(names):
    """"a", "a and b", "a, b and c,"; the comma closes a list of three or more before "and"."""
    return names[0] if len(names) == 1 else "%s and %s%s" % (", ".join(names[:-1]), names[-1],
                                                             "," if len(names) > 2 else "")


def reverse_pair(pair):
    """The pair read the other way: "ita-eng" -> "eng-ita"."""
    return pair[4:] + "-" + pair[:3]


def input_files(pair=DEFAULT_PAIR, forms=True, supplement=True, reverse=False, apertium=False, root=None):
    """Every file the default dictionary is made from: regenerate when one changes. With root,
    also the modules and data of the glosses' order, the interface terms and the counts (the
    packages only read, installed or unpacked under root)."""
    import hunforms
    files = [os.path.join(HERE, name) for name in ("mkvoc.py", "hunforms.py", "vocfile.py")]
    if root is not None:
        import corpus
        import english
        import l10n
        files += [os.path.join(HERE, name) for name in ("senses.py", "english.py", "l10n.py", "corpus.py",
                                                         "quality.py")]
        files += [p for group in english.files(root) for p in group] + l10n.files(root) + corpus.files(root)
    if apertium:
        import apertium as apertium_data
        files += [os.path.join(HERE, "apertium.py")] + apertium_data.transducer_files()
    files += list(pair_files(pair)[:2])
    if reverse:
        files += list(pair_files(reverse_pair(pair))[:2])
    if supplement:
        files.append(SUPPLEMENT)
    if forms:
        files += hunforms.dictionary_files(pair[:3])
    return files


class WriteError(Exception):
    """The output file could not be written; the message names it."""


def write_voc(lines, path):
    """Write lines with CR LF ends, through a temporary file renamed into place; on any failure
    the temporary file is removed and the file at path is left as it was."""
    temp = path + ".tmp"
    try:
        with open(temp, "wb") as f:
            for line in lines:
                f.write(line + b"\r\n")
        os.replace(temp, path)
    except BaseException as e:
        try:
            os.remove(temp)
        except OSError:
            pass
        if isinstance(e, OSError):
            raise WriteError("cannot write %s: %s" % (path, e.strerror or e)) from None
        raise


def convert(index_path, dict_path, out_path):
    """The plain conversion of a dictd pair; returns (number of lines written, dropped headwords)."""
    lines, dropped = build_lines(load_dictd(index_path, dict_path))
    write_voc(lines, out_path)
    return len(lines), dropped


ROOT_VARIABLE = "VOLTARO_DICTIONARY_ROOT"


def load_extra_data(root):
    """(English, interface term pairs, corpus counts) of the packages under root; MkvocError names
    a package that is missing."""
    import corpus
    import english
    import l10n
    try:
        return english.load(root), l10n.term_pairs(root), corpus.load(root)
    except (english.EnglishError, l10n.L10nError, corpus.CorpusError) as e:
        raise MkvocError(str(e)) from None


# English words of SCOWL's commonest classes get a line of their own where they would find a
# longer Italian headword, and so do the other words met at least OTHER_COUNT times in the Italian
# texts of the counts that are no Italian words.
FOREIGN_LEVEL = 35
OTHER_COUNT = 5
# ... and English words of SCOWL's commonest class whose line is only the form of an Italian word
# say that they are English words too ("Code - coda: tail; queue | also an English word").
ENGLISH_NOTE_LEVEL = 10


def other_words(counts, analyses):
    """{word: OTHER_TEXT} of the frequent words of the counts' texts that Apertium's analyser
    does not know ("usr", "foo", "iso"); hunspell's words are left out later."""
    return {word: OTHER_TEXT for word, n in counts.words.items()
            if n >= OTHER_COUNT and word.isascii() and word.isalpha() and len(word) > 1 and word not in analyses}


def make_extras(data, sources, glossary, variants, genders, hunspell, supplement, fitted):
    """The Extras of the default dictionary; adds to sources the interface terms and the
    other-gender words of Apertium's nouns ("figlia": daughter)."""
    from senses import Arranger
    english, pairs, counts = data
    parts = {}
    for lemma, pos, _ in glossary:
        parts.setdefault(lemma, set()).add(pos)
    nouns = {lemma for lemma, found in parts.items() if "n" in found and "adj" not in found and lemma.endswith("o")}
    sources += apertium_sources([(word, "n", english_) for word, _, _, english_ in variants], fitted)
    import apertium
    words = sorted({italian.lower() for _, italian in pairs if italian.isalpha()}
                   | {word for word, n in counts.words.items() if n >= OTHER_COUNT and word.isascii() and word.isalpha()})
    try:
        analyses = apertium.analyse(words)
    except apertium.ApertiumError as e:
        raise MkvocError(str(e)) from None
    sources += software_sources(pairs, hunspell, english,
                                supplement_words(supplement) | set(supplement.forms if supplement else ()), counts,
                                nouns, analyses)
    noun_gender = {lemma: next(iter(found)) for lemma, found in genders.items()
                   if len(found) == 1 and next(iter(found)) in ("m", "f")}
    noun_gender.update({word: gender for word, _, gender, _ in variants})
    verbs = {lemma for lemma, found in parts.items() if found & {"vblex", "vbmod", "vbser", "vbhaver"}}
    foreign = other_words(counts, analyses)
    foreign.update({word: FOREIGN_TEXT for word, level in english.levels.items()
                    if level <= FOREIGN_LEVEL and word.isalpha() and word.isascii() and len(word) > 1})
    adjectives = {lemma for lemma, found in parts.items() if "adj" in found and lemma.endswith("o")}
    common = {word for word, level in english.levels.items() if level <= ENGLISH_NOTE_LEVEL and word.isascii()
              and word.isalpha() and len(word) > 1}
    return Extras(Arranger(english, supplement.male if supplement else (), supplement.female if supplement else ()),
                  noun_gender, counts, verbs | hunspell.verbs, nouns, foreign, adjectives, common)


def main(argv=None):
    parser = argparse.ArgumentParser(
        description="Build a Voltaro dictionary (lem.voc). Without options: the default dictionary, "
                    "FreeDict's Italian-English with inflected forms, the supplement of frequent words "
                    "and plain-ASCII spellings.")
    parser.add_argument("-o", "--output", help="lem.voc file to write")
    source = parser.add_mutually_exclusive_group()
    source.add_argument("--pair", help="FreeDict pair as Debian packages it, e.g. eng-ita (default: %s)" % DEFAULT_PAIR)
    source.add_argument("--tsv", metavar="FILE", help="a glossary of 'headword<TAB>text' lines instead")
    parser.add_argument("--encoding", default="utf-8", help="encoding of the --tsv file (default: %(default)s)")
    parser.add_argument("--index", help="dictd .index file of the pair (default: Debian's)")
    parser.add_argument("--dict", help="dictd .dict or .dict.dz file of the pair (default: Debian's)")
    parser.add_argument("--forms", choices=["it", "en", "none"],
                        help="inflected forms from hunspell-it or hunspell-en-us (default: the pair's "
                             "first language when it is one of these; none for --tsv)")
    parser.add_argument("--supplement", dest="supplement", action="store_true", default=None,
                        help="add the supplement of frequent Italian words (default: for ita-eng only)")
    parser.add_argument("--no-supplement", dest="supplement", action="store_false")
    parser.add_argument("--reverse", dest="reverse", action="store_true", default=None,
                        help="add the words the pair lacks from the reverse pair, read backwards (e.g. "
                             "eng-ita for ita-eng; default: for ita-eng only)")
    parser.add_argument("--no-reverse", dest="reverse", action="store_false")
    parser.add_argument("--apertium", dest="apertium", action="store_true", default=None,
                        help="add the Italian lemmas of Apertium's Italian-Catalan and Catalan-English data, "
                             "with their English glosses (default: for ita-eng only)")
    parser.add_argument("--no-apertium", dest="apertium", action="store_false")
    parser.add_argument("--gloss-order", choices=GLOSS_ORDERS, default=GLOSS_ORDER,
                        help="how the dictionary's senses and Apertium's are ordered (default: %(default)s)")
    parser.add_argument("--plain", action="store_true",
                        help="the bare conversion: no forms, no supplement, no plain-ASCII spellings")
    parser.add_argument("--data-root", metavar="DIR",
                        help="the folder under which the Debian packages that the default dictionary only reads "
                             "(the data packages of scripts/lib/packages.tsv: English word lists, translations of "
                             "programs, Italian texts) are installed or unpacked (default: $%s, or /)" % ROOT_VARIABLE)
    parser.add_argument("--print-inputs", action="store_true",
                        help="print the files the default dictionary is made from, one a line, and stop")
    args = parser.parse_args(argv)
    pair = args.pair or (None if args.tsv else DEFAULT_PAIR)
    language = pair[:3] if pair else None
    import hunforms
    forms = args.forms or hunforms.LANGUAGES.get(language, "none")
    supplement_on = args.supplement if args.supplement is not None else pair == DEFAULT_PAIR
    reverse_on = bool(pair) and (args.reverse if args.reverse is not None else pair == DEFAULT_PAIR)
    apertium_on = pair == DEFAULT_PAIR and (args.apertium if args.apertium is not None else True)
    if args.apertium and pair != DEFAULT_PAIR:
        parser.error("--apertium gives Italian-English glosses: it goes with the pair %s only" % DEFAULT_PAIR)
    if args.plain:
        forms, supplement_on, reverse_on, apertium_on = "none", False, False, False
    # The glosses' order, the interface terms and the readings' counts go with Apertium's data.
    extras_on = apertium_on and forms == "it" and supplement_on
    root = args.data_root or os.environ.get(ROOT_VARIABLE) or "/"
    if args.print_inputs:
        for path in input_files(pair or DEFAULT_PAIR, forms != "none", supplement_on, reverse_on, apertium_on,
                                root if extras_on else None):
            print(path)
        return 0
    if not args.output:
        parser.error("the following arguments are required: -o/--output")
    fitted = {}
    try:
        warnings = []
        if args.tsv:
            sources, warnings = load_tsv(args.tsv, args.encoding)
            dropped = []
        else:
            sources, dropped = dictd_sources(load_pair(pair, args.index, args.dict))
        glossary = None
        variants, genders = [], {}
        if apertium_on:
            import apertium
            # lt-print runs while hunspell's rules are expanded: two cores do it in less time.
            glossary = concurrent.futures.ThreadPoolExecutor(1).submit(apertium.load, variants, genders)
        extra_data = load_extra_data(root) if extras_on else None
        hunspell = None
        if forms != "none":
            try:
                hunspell = hunforms.load(forms)
            except hunforms.HunspellError as e:
                raise MkvocError(str(e)) from None
            if hunspell is None:
                raise MkvocError("the hunspell dictionary for %s is missing; install it with: apt-get install %s"
                                 % (forms, hunforms.PACKAGES[forms]))
        supplement = load_supplement(SUPPLEMENT) if supplement_on else None
        if supplement:
            sources += [Source(word, senses, hand=True) for word, senses in supplement.content.items()]
        reverse_entries = load_pair(reverse_pair(pair)) if reverse_on else []
        if reverse_on:
            known = {ufold(s.headword) for s in sources if s.senses}
            if supplement:
                known |= {ufold(w) for w in list(supplement.words) + list(supplement.forms)}
            sources += reverse_sources(reverse_entries, known)
        analyse_words = None
        if apertium_on:
            def analyse_words(words):
                try:
                    return apertium.analyse(words)
                except apertium.ApertiumError as e:
                    raise MkvocError(str(e)) from None
            try:
                machine = apertium_sources(glossary.result(), fitted)
            except apertium.ApertiumError as e:
                raise MkvocError(str(e)) from None
            confirmed = {}
            for source in machine + [Source(w, g) for w, g in (supplement.words.items() if supplement else [])] + [
                    s for s in sources if s.hand]:
                confirmed.setdefault(ufold(source.headword), set()).update(
                    item.strip().lower() for sense in source.senses for item in sense.split(", "))
            mark_phrases(sources, confirmed, reverse_entries, hunspell.words if extras_on else None,
                         supplement_words(supplement))
            sources += machine
        extras = None
        if extras_on:
            extras = make_extras(extra_data, sources, glossary.result(), variants, genders, hunspell, supplement,
                                 fitted)
        # Plain-ASCII spellings stand for Italian accents ("perche" for "perché").
        italian = language == "ita" or forms == "it"
        lines = build_dictionary(sources, hunspell, supplement, plain_spellings=italian and not args.plain,
                                 gloss_order=args.gloss_order, analyse=analyse_words, extras=extras)
        if not args.plain:
            lines.setdefault(NOTICE_HEADWORD, Line()).own.insert(
                0, notice(pair if not args.tsv else None, forms, supplement_on, args.tsv,
                          reverse_pair(pair) if reverse_on else None, apertium_on, root if extras_on else None))
        encoded, written = render(lines)
        write_voc(encoded, args.output)
        dropped = dropped + left_out(sources, written)
    except (MkvocError, WriteError) as e:
        print("mkvoc: %s" % e, file=sys.stderr)
        return 1
    except OSError as e:
        # Reading an input failed (writing the output is WriteError): name what failed.
        print("mkvoc: cannot read %s: %s" % (e.filename or "an input", e.strerror or e), file=sys.stderr)
        return 1
    for warning in warnings[:20]:
        print("mkvoc: %s" % warning, file=sys.stderr)
    if len(warnings) > 20:
        print("mkvoc: ... and %d more lines left out" % (len(warnings) - 20), file=sys.stderr)
    print("mkvoc: wrote %d lines to %s" % (len(encoded), args.output))
    if apertium_on:
        print("mkvoc: Apertium's glosses that code page 1252 cannot write: %d transliterated, %d left out"
              % (fitted.get("transliterated", 0), fitted.get("dropped", 0)))
    if dropped:
        print("mkvoc: left out %d headwords: %s" % (len(dropped), ", ".join(dropped[:10])), file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
