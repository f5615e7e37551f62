"""Inflected forms from a hunspell dictionary (.aff/.dic), linked to the headwords they inflect.

hunspell's own stemmer is no lemmatiser: its Italian dictionary lists "caso" with the
suffix class that also makes "casa" and "case", and "visibili" stems to "visibilio". So the
affix rules are expanded here, rule by rule, and a form is linked to a headword only where
its inflection class fits:

- only inflections: suffix rules of derivations (superlatives "-issimo", adverbs "-mente",
  diminutives, numerals) and all prefix rules (elisions "l'", "ri-", "stra-") are skipped;
- a masculine "-o" stem gives its feminine forms ("-a", "-e") to itself only when the
  feminine singular is no headword of its own: "caso" keeps "casi", while "case" goes to
  the headword "casa";
- participles and gerunds, which the Italian dictionary lists as words of their own
  ("dovuto", "parlando"), lead to their infinitive when that infinitive is a verb of the
  dictionary and a headword ("-ato"/"-ando" to "-are", "-uto" to "-ere", "-ito" to "-ire",
  "-endo" to "-ere"/"-ire"), with at least three letters before the ending ("fato" is no
  form of "fare").

The elisions that the prefix rules make ("l'acqua", "dell'anno", "un'idea") are found apart,
by elided_words(), for the lines of words copied with their apostrophe.
"""

import os
import re

HUNSPELL_DIR = "/usr/share/hunspell"
_NAMES = {"it": "it_IT", "en": "en_US"}
PACKAGES = {"it": "hunspell-it", "en": "hunspell-en-us"}
# The hunspell dictionary of a FreeDict language code: "ita" -> "it".
LANGUAGES = {"ita": "it", "eng": "en"}

# Suffix classes that derive other words rather than inflect one, per language.
_DERIVATIONAL = {
    # superlatives, adverbs, diminutives, numerals and ordinals
    "it": set("WYyN!&()=@|\u00a3"),
    # en_US: -ive, -ion(s), -th, -ly, -ings, -est, -er(s), -ness, 's, -able, -ment
    "en": set("VNXHYJTRZPMBL"),
}
_DERIVED_ENDINGS = ("issim", "mente")
# Present participles ("amante", "cantanti") are mostly nouns and adjectives of their own.
_PRESENT_PARTICIPLE = re.compile(r"(?:nte|nti|ntesi|ntisi)$")
# Pronouns joined to an infinitive ("vederlo", "dirgliene", "esserci").
_CLITICS = re.compile(r"(?:m[ei]|t[ei]|c[ei]|v[ei]|s[ei]|l[oaie]|gli|glie|ne)*$")


class AffixRule:
    __slots__ = ("flag", "strip", "add", "condition")

    def __init__(self, flag, strip, add, condition):
        self.flag = flag
        self.strip = strip
        self.add = add
        self.condition = condition

    def apply(self, stem):
        """The suffixed form, or None when the rule does not apply to stem."""
        if not self.condition.search(stem):
            return None
        if self.strip and not stem.endswith(self.strip):
            return None
        return stem[:len(stem) - len(self.strip)] + self.add


def _condition(text):
    if text == ".":
        return re.compile(r"$")
    # hunspell conditions are a sequence of characters and [...] / [^...] classes.
    return re.compile("(?:%s)$" % re.sub(r"([.\\+*?(){}|$])", r"\\\1", text).replace("\\.", "."))


class HunspellError(Exception):
    """An .aff file this reader cannot read rightly; the message says what and where."""


def check_aff(lines):
    """Refuses the .aff options that change how flags and text are read, which this reader does
    not follow: a character set other than UTF-8, flags of another type than one character
    (FLAG long, num, UTF-8) and flag aliases (AF)."""
    for number, line in enumerate(lines, 1):
        fields = line.split()
        if not fields:
            continue
        if fields[0] == "SET" and (len(fields) < 2 or fields[1].upper() != "UTF-8"):
            raise HunspellError("line %d: SET %s: only UTF-8 affix files are read"
                                % (number, " ".join(fields[1:]) or "(empty)"))
        if fields[0] == "FLAG":
            raise HunspellError("line %d: FLAG %s: only flags of one character are read"
                                % (number, " ".join(fields[1:])))
        if fields[0] == "AF":
            raise HunspellError("line %d: AF: flag aliases are not read" % number)


def read_aff(lines):
    """Suffix rules of an .aff file's lines: flag -> list of AffixRule. Prefix rules are left out."""
    check_aff(lines)
    rules = {}
    for line in lines:
        fields = line.split()
        if len(fields) < 5 or fields[0] != "SFX":
            continue
        flag, strip, add, cond = fields[1], fields[2], fields[3], fields[4]
        strip = "" if strip == "0" else strip
        add = add.split("/", 1)[0]
        add = "" if add == "0" else add
        rules.setdefault(flag, []).append(AffixRule(flag, strip, add, _condition(cond)))
    return rules


# Prefix classes of hunspell-it that elide an article, an articled preposition, a demonstrative
# or "di" (l', dell', all', dall', nell', sull', coll', quest', quell', d'), and the indefinite
# article of feminine words (un', ciascun'). Its other elisions are left out: clitic pronouns
# before verbs (c', m', s', ...; class X), which it allows before every form of every verb,
# and the adjectives and titles bell', buon', brav', sant', which stand before another word.
ELISION_CLASSES = {"it": {"T": "singular", "U": "feminine singular"}}
# hunspell-it gives these classes to adverbs and plurals too (oggi, ormai, Appennini) and un' to
# every noun in -e (amore, abete): by Italian grammar, a word in -i is no singular unless it is
# one in -si (crisi, analisi; not an infinitive with "si" joined), and the feminines are the
# words in -a (not the masculine -ema, -oma, -gma: emblema, aroma, enigma), -à, -ù, -ione and
# -udine (età, virtù, opinione, abitudine).
_NOT_SINGULAR = re.compile(r"(?:[^s]i|rsi)$")
# Nor is there elision before an "i" that sounds as a consonant, before a vowel: "la Iugoslavia",
# "lo iato".
_SEMIVOWEL = re.compile(r"[iI][aeiou\u00e0\u00e8\u00e9\u00ec\u00f2\u00f9]")
_FEMININE = re.compile(r"(?:(?<![eog]m)a|\u00e0|\u00f9|ione|udine)$")


def read_elisions(lines, classes):
    """Elision prefix rules of an .aff file's lines: flag -> (list of prefixes, condition on the
    word's start). Only the rules that add a small-letter prefix ending in an apostrophe to the
    word as it is ("PFX T 0 dell' [aeiouhAEIOUH]"); their capitalised twins fold alike."""
    rules = {}
    for line in lines:
        fields = line.split()
        if len(fields) < 5 or fields[0] != "PFX" or fields[1] not in classes or fields[2] != "0":
            continue
        add = fields[3].split("/", 1)[0]
        if not add.endswith("'") or add != add.lower():
            continue
        prefixes, _ = rules.setdefault(fields[1], ([], None))
        if add not in prefixes:
            prefixes.append(add)
        rules[fields[1]] = (prefixes, re.compile("(?:%s)" % fields[4]))
    return rules


def read_dic(path):
    """Stems of a .dic file: list of (word, flags). Comment and count lines are left out."""
    stems = []
    with open(path, encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f):
            line = line.rstrip("\n")
            if number == 0 and line.strip().isdigit():
                continue
            if not line or line.startswith("/") or line.startswith("#"):
                continue
            word, _, flags = line.partition("/")
            stems.append((word.strip(), flags.split()[0] if flags.split() else ""))
    return stems


class Hunspell:
    """One hunspell dictionary, expanded: every stem with its inflected forms."""

    def __init__(self, language, aff_path, dic_path):
        self.language = language
        with open(aff_path, encoding="utf-8", errors="replace") as f:
            aff = f.readlines()   # the suffix rules and the elisions come from it
        try:
            self.rules = read_aff(aff)
        except HunspellError as e:
            raise HunspellError("%s: %s" % (aff_path, e)) from None
        self.stems = read_dic(dic_path)
        derivational = _DERIVATIONAL.get(language, set())
        self.forms = {}       # stem -> {form: suffix "add" text of the rule that made it}
        self.words = set()    # every word the dictionary accepts (stems and all suffixed forms)
        for stem, flags in self.stems:
            made = self.forms.setdefault(stem, {})
            self.words.add(stem)
            for flag in flags:
                for rule in self.rules.get(flag, ()):
                    form = rule.apply(stem)
                    if not form:
                        continue
                    self.words.add(form)
                    if flag in derivational or any(e in rule.add for e in _DERIVED_ENDINGS):
                        continue
                    if language == "it" and _PRESENT_PARTICIPLE.search(rule.add):
                        continue
                    if form != stem:
                        made.setdefault(form, rule.add)
        self.verbs = {stem for stem, flags in self.stems if self._is_verb(stem, flags)}
        self.flags = {}
        for stem, flags in self.stems:
            self.flags[stem] = self.flags.get(stem, "") + flags
        self.elisions = read_elisions(aff, ELISION_CLASSES.get(language, {}))

    def _is_verb(self, stem, flags):
        if self.language != "it":
            return False
        return stem.endswith(("are", "ere", "ire", "rre")) and any(
            rule.strip.endswith("re") for flag in flags for rule in self.rules.get(flag, ()))


def dictionary_files(language):
    """The .aff and .dic of the Debian hunspell dictionary for "it" or "en" ([] for others)."""
    name = _NAMES.get(LANGUAGES.get(language, language))
    if not name:
        return []
    return [os.path.join(HUNSPELL_DIR, name + ".aff"), os.path.join(HUNSPELL_DIR, name + ".dic")]


def load(language):
    """The Debian hunspell dictionary for "it" (hunspell-it) or "en" (hunspell-en-us), or None."""
    files = dictionary_files(language)
    if not files or not all(os.path.isfile(f) for f in files):
        return None
    return Hunspell(language, *files)


_PARTICIPLE_ENDINGS = [("ato", ["are"]), ("ata", ["are"]), ("ati", ["are"]), ("ate", ["are"]),
                       ("uto", ["ere", "ire"]), ("uta", ["ere", "ire"]), ("uti", ["ere", "ire"]),
                       ("ute", ["ere", "ire"]),
                       ("ito", ["ire"]), ("ita", ["ire"]), ("iti", ["ire"]), ("ite", ["ire"]),
                       ("ando", ["are"]), ("endo", ["ere", "ire"])]


# Two or more pronouns joined to a verb form ("mangiarmelo", "dandoglielo", "parlatele").
_TWO_CLITICS = re.compile(r"(?:m[ei]|t[ei]|c[ei]|v[ei]|s[ei]|l[oaie]|glie|gli|ne){2,}$")


def has_two_pronouns(form):
    """Whether form ends in two or more joined pronouns ("mangiarmelo")."""
    return bool(_TWO_CLITICS.search(form))


def link_forms(hunspell, headwords, irregular=(), plural_guesses=None, one_pronoun=(), nouns=(), adjectives=(),
               known=()):
    """Forms of the headwords: {form: [headword, ...]} in a stable order.

    headwords is a set of lower-case headword texts; irregular names verbs whose
    conjugation comes from elsewhere (the supplement): hunspell's regular suffix classes
    overgenerate for them ("essere" would give "essa", "esse"), so only their infinitive
    with pronouns joined ("esserci", "vederlo") is taken. plural_guesses names the headwords
    whose regular plural may be guessed (default: all). A form that is itself a headword is
    still listed (the caller decides what its own line shows). The verbs of one_pronoun keep
    only their forms with at most one pronoun joined (what a text mostly holds: "mangiarlo",
    not "mangiarmelo"). The nouns in -o of nouns (not adjectives) keep only their masculine
    forms: the feminine that hunspell's class makes of a noun is another word ("cartella" is no
    form of "cartello", "porta" none of "porto"); the adjectives in -o keep their feminine forms
    also where the feminine is a word of its own ("specifica" is "specifico"'s too). A guessed
    plural is taken where hunspell's rules make it, or where known (words of real text) holds it:
    the rules are expanded here without hunspell's two-level suffixes ("aggiuntivi")."""
    links = {}

    def add(form, lemma):
        # (the test for two pronouns holds for verbs' forms: "aggiuntivi" has none)
        if form == lemma or (lemma in one_pronoun and lemma in hunspell.verbs and _TWO_CLITICS.search(form)):
            return
        lemmas = links.setdefault(form, [])
        if lemma not in lemmas:
            lemmas.append(lemma)

    for stem, _flags in hunspell.stems:
        forms = hunspell.forms.get(stem, {})
        if not forms:
            continue
        if hunspell.language == "it" and stem.endswith("o") and not stem.endswith(("ando", "endo")):
            # Only gender and number: the pronouns that the same classes join to participles
            # ("isolatemeli") make forms of the verb, which _link_participles gives to it.
            feminine = stem[:-1] + "a"
            fem_forms = [f for f, a in forms.items() if a in ("a", "e", "he")]
            masc_forms = [f for f, a in forms.items() if a in ("i", "hi", "")]
            fem_owner = feminine if feminine in headwords else (
                stem if stem in headwords and stem not in nouns else None)
            if stem in headwords:
                for f in masc_forms:
                    add(f, stem)
            if fem_owner:
                for f in fem_forms:
                    add(f, fem_owner)
            if fem_owner != stem and stem in headwords and stem in adjectives:
                for f in fem_forms:
                    add(f, stem)
            continue
        if stem in headwords:
            for f in forms:
                if stem in irregular and not _is_infinitive_with_pronouns(stem, f):
                    continue
                add(f, stem)
    if hunspell.language == "it":
        _link_participles(hunspell, headwords, add)
        _guess_plurals(hunspell, headwords if plural_guesses is None else plural_guesses, headwords, add, known)
    return links


# Regular plurals of nouns and adjectives by their ending. Nouns in -co and -go are left out:
# "amici" but "fuochi", "funghi".


def _participle_of_a_verb(hunspell, word):
    """Whether word is the masculine past participle of one of hunspell's verbs ("predefinito")."""
    return any(word.endswith(ending) and len(word) - len(ending) >= 3 and word[:-len(ending)] + verb in hunspell.verbs
               for ending, verbs in _PARTICIPLE_ENDINGS if ending in ("ato", "uto", "ito") for verb in verbs)


_PLURALS = [("io", ["i"]), ("co", []), ("go", []), ("ca", ["che"]), ("ga", ["ghe"]), ("a", ["e"]), ("e", ["i"]),
            ("o", ["i"])]


def _guess_plurals(hunspell, candidates, headwords, add, known=()):
    """Plurals of headwords that the Italian dictionary knows only as forms of something else:
    it has no stem "figlio", "nome" or "posto", only the conjugations of "figliare", "nomare"
    and "postare", so no suffix class makes "figli", "nomi", "posti". A word it lists as a stem
    of its own without any class ("dove", "sette", "tenebre") does not change, and a word it
    does not know at all is left alone; the regular plural is taken when hunspell accepts it.
    A past participle used as an adjective that it lists as a stem without the classes of its
    gender and number ("predefinito") takes its feminine and plurals, where hunspell accepts them."""
    def accepted(word):
        return word in hunspell.words or word in known

    for word in sorted(candidates):
        if len(word) < 4 or not word.isalpha() or not accepted(word):
            continue
        if not hunspell.forms.get(word) and _participle_of_a_verb(hunspell, word):
            for ending in "aie":
                candidate = word[:-1] + ending
                if accepted(candidate) and candidate not in headwords:
                    add(candidate, word)
            continue
        if word in hunspell.forms:
            continue
        for ending, plurals in _PLURALS:
            if word.endswith(ending):
                for plural in plurals:
                    candidate = word[:-len(ending)] + plural
                    if accepted(candidate) and candidate not in headwords:
                        add(candidate, word)
                break


def _is_infinitive_with_pronouns(infinitive, form):
    root = infinitive[:-1]   # "esser", "veder": the infinitive without its final vowel
    return form.startswith(root) and bool(_CLITICS.fullmatch(form[len(root):]))


def _link_participles(hunspell, headwords, add):
    """Participles and gerunds (words of their own in the Italian dictionary) to their verb;
    also the plurals in "-ci"/"-gi" of nouns in "-co"/"-go" ("amici", "medici"), which the
    dictionary lists apart from their singular. A participle that is a headword itself
    ("isolato") keeps its gender and number forms, and its forms with pronouns joined go to
    the verb."""
    for stem, _flags in hunspell.stems:
        if stem.endswith(("ci", "gi")) and stem not in headwords and stem[:-1] + "o" in headwords:
            add(stem, stem[:-1] + "o")
            continue
        verb = _infinitive(hunspell, headwords, stem)
        if not verb:
            continue
        own = stem in headwords
        add(stem, verb)   # a participle that is a word of its own is the verb's too ("seguito")
        for form, added in hunspell.forms.get(stem, {}).items():
            if not own or added not in ("a", "e", "i", "he", "hi", ""):
                add(form, verb)


def _infinitive(hunspell, headwords, participle):
    """The verb (a headword) whose participle or gerund this is, or None."""
    for ending, infinitive_endings in _PARTICIPLE_ENDINGS:
        if not participle.endswith(ending) or len(participle) - len(ending) < 3:
            continue
        root = participle[:-len(ending)]
        for inf_ending in infinitive_endings:
            verb = root + inf_ending
            if verb in hunspell.verbs and verb in headwords:
                return verb
        return None
    return None


def elided_words(hunspell, has_entry, has_line):
    """{elided word: word} for the words that take an elided article or preposition:
    "l'acqua", "dell'anno", "un'idea" -> "acqua", "anno", "idea".

    By the prefix classes of the dictionary (ELISION_CLASSES) and Italian grammar: a class's
    elisions join the stems that carry it, where the stem begins as the rule's condition
    says (a vowel or h), and only in the singular: the stem itself, and for a masculine stem
    in "-o" whose class makes its feminine in "-a", that feminine (l'abbonata). The indefinite
    un' joins feminine common nouns and adjectives alone. A stem must be a word with an entry of its own
    (has_entry), a feminine a word with a line (has_line: it may be a form of the stem).
    Verbs are left out: their infinitives carry the same classes.
    """
    elided = {}
    classes = ELISION_CLASSES.get(hunspell.language, {})
    for stem, flags in hunspell.flags.items():
        if stem in hunspell.verbs or not any(flag in flags for flag in classes) or not has_entry(stem) \
                or _NOT_SINGULAR.search(stem):
            continue
        feminine = stem[:-1] + "a"
        if not (stem.endswith("o") and hunspell.forms.get(stem, {}).get(feminine) == "a" and has_line(feminine)):
            feminine = None
        for flag, (prefixes, condition) in hunspell.elisions.items():
            if classes[flag] == "feminine singular":
                # (not before a proper name: "un'Italia" may be said, "ciascun'Armenia" not)
                common = stem[:1].islower() and _FEMININE.search(stem)
                words = ([stem] if flag in flags and common else []) + ([feminine] if feminine else [])
            else:
                words = [stem] + ([feminine] if feminine else []) if flag in flags else []
            for word in words:
                if condition.match(word) and not _SEMIVOWEL.match(word):
                    for prefix in prefixes:
                        elided.setdefault(prefix + word, word)
    return elided
