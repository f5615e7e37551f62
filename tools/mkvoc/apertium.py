"""Italian lemmas with English glosses from Debian's Apertium data, through Catalan.

Apertium's Italian-Catalan pair (apertium-cat-ita) and its Catalan-English pair
(apertium-eng-cat) each ship a compiled bilingual dictionary, a letter transducer that maps a
lemma with its first tags to the lemmas of the other language ("tasto<n><m>" to
"tecla<n><f>", "tecla<n><f>" to "key<n>"). lt-print (lttoolbox) writes such a transducer
as its arcs; every path from the start to the final state is one entry. Composing the two
gives each Italian lemma its English glosses, in the order the transducers list the
alternatives.

The route through Spanish (apertium-spa-ita, apertium-eng-spa) is not taken: both carry data
under the GPL version 2 only, which cannot be combined with hunspell-it's GPL-3 data in one
dictionary.

What is left out: multi-word Italian lemmas (a copied word is one word), superlatives,
names of people and organisations (they translate to themselves), the patterns of web and
e-mail addresses and numbers, and any entry whose English side is empty.
"""

import collections
import os
import re
import shutil
import subprocess

APERTIUM_DIR = "/usr/share/apertium"
# (Debian package, transducer) of each step of the route Italian -> Catalan -> English.
ROUTE = [("apertium-cat-ita", "ita-cat.autobil.bin"), ("apertium-eng-cat", "cat-eng.autobil.bin")]
# The Italian analyser: a word to its lemmas with tags ("braccia" -> "braccio<n><f><pl>").
ANALYSER = ("apertium-cat-ita", "ita-cat.automorf.bin")
# The Italian generator: a lemma with tags to its word ("re<n><f><sg>" -> "regina").
GENERATOR = ("apertium-cat-ita", "cat-ita.autogen.bin")
TOOL, TOOL_PACKAGE = "lt-print", "lttoolbox-dev"
ANALYSE, ANALYSE_PACKAGE = "lt-proc", "lttoolbox"
PACKAGES = [package for package, _ in ROUTE] + [ANALYSE_PACKAGE, TOOL_PACKAGE]

EPSILON = "\u03b5"
# Arcs of these symbols lead into the patterns of web addresses and numbers.
_PATTERN_SYMBOLS = set("./:@0123456789") | {"<web>"}
_ENTRY = re.compile(r"^([^<]*)((?:<[^>]+>)*)(.*)$")
# Parts of speech whose entries become glosses, with the short label a line shows.
POS_LABELS = {"n": "n", "adj": "adj", "vblex": "v", "vbmod": "v", "vbser": "v", "vbhaver": "v", "adv": "adv",
              "preadv": "adv", "pr": "prep", "cnjcoo": "conj", "cnjsub": "conj", "cnjadv": "conj", "prn": "pron",
              "det": "det", "num": "num", "ij": "interj", "np": "name"}
# Of names, only places and other names that English writes otherwise (Germania, Germany).
_NAME_KINDS = {"top", "al"}


class ApertiumError(Exception):
    """Data or a tool that is missing or fails; the message names the Debian package."""


def transducer_files():
    """The compiled bilingual dictionaries of the route, in order, the Italian analyser and the
    Italian generator."""
    return [os.path.join(APERTIUM_DIR, package, name) for package, name in ROUTE + [ANALYSER, GENERATOR]]


def _run(tool, tool_package, path, package, text=None, options=()):
    """The output of tool (from tool_package) run on the transducer at path (from package), with
    text as its input; ApertiumError names what to install, or what failed."""
    if not os.path.isfile(path):
        raise ApertiumError("%s not found; install Apertium's data with: apt-get install %s" % (path, package))
    found = shutil.which(tool)
    if not found:
        raise ApertiumError("%s not found; install it with: apt-get install %s" % (tool, tool_package))
    try:
        run = subprocess.run([found] + list(options) + [path], capture_output=True,
                             input=text.encode("utf-8") if text is not None else None)
    except OSError as e:
        raise ApertiumError("cannot run %s (%s): %s" % (tool, tool_package, e)) from None
    if run.returncode != 0 or not run.stdout.strip():
        raise ApertiumError("%s failed on %s (package %s, exit status %d): %s"
                            % (tool, path, package, run.returncode,
                               run.stderr.decode("utf-8", "replace").strip() or "no output"))
    try:
        return run.stdout.decode("utf-8")
    except UnicodeDecodeError as e:
        raise ApertiumError("%s gave no UTF-8 text for %s (package %s): %s" % (tool, path, package, e)) from None


def print_transducer(path, package):
    """lt-print's text of a compiled transducer."""
    return _run(TOOL, TOOL_PACKAGE, path, package)


_ANALYSIS = re.compile(r"\^([^/$]*)((?:/[^/$]*)*)\$")


# The tag that marks a reading with a pronoun joined to the verb ("dimmelo": dire<imp>+mi<enc>).
ENCLITIC = "enc"


def parse_analyses(text):
    """lt-proc's analyses ("^braccia/braccio<n><f><pl>$", one word a line) -> {word: [(lemma,
    tags)]}; unknown words ("/*braccia") and lemmas of several words are left out. A reading with
    pronouns joined to the verb keeps the verb's tags and ends in ENCLITIC."""
    analyses = {}
    for word, readings in _ANALYSIS.findall(text):
        for reading in readings.split("/")[1:]:
            if reading.startswith("*"):
                continue
            verb, plus, joined = reading.partition("+")
            lemma, tags = parse_entry(verb)
            if plus and "<enc>" in joined:
                tags += (ENCLITIC,)
            if lemma and " " not in lemma and (lemma, tags) not in analyses.setdefault(word, []):
                analyses[word].append((lemma, tags))
    return analyses


def analyse(words):
    """{word: [(lemma, tags)]} of Apertium's Italian analyser, for the words it knows."""
    package, name = ANALYSER
    text = _run(ANALYSE, ANALYSE_PACKAGE, os.path.join(APERTIUM_DIR, package, name), package,
                "".join(word + "\n" for word in words))
    return parse_analyses(text)


def generate(requests):
    """{(lemma, tags): word} of Apertium's Italian generator, for the requests it can make
    ("re", ("n", "f", "sg")) -> "regina"); the others are left out."""
    if not requests:
        return {}
    package, name = GENERATOR
    text = _run(ANALYSE, ANALYSE_PACKAGE, os.path.join(APERTIUM_DIR, package, name), package,
                "".join("^%s%s$\n" % (lemma, "".join("<%s>" % t for t in tags)) for lemma, tags in requests),
                options=["-g"])
    words = {}
    for request, word in zip(requests, text.split("\n")):
        word = word.strip()
        if word and word.isalpha() and not word.startswith(("#", "@", "*")):
            words[request] = word
    return words


def noun_genders(lemmas):
    """{lemma: set of genders ("m", "f", "mf")} of the Italian nouns among lemmas, as the analyser
    reads the lemma itself ("figlio" -> {"m"}, "nipote" -> {"mf"})."""
    genders = {}
    for word, readings in analyse(sorted(set(lemmas))).items():
        for lemma, tags in readings:
            if lemma == word and tags[:1] == ("n",):
                genders.setdefault(word, set()).update(t for t in tags[1:2] if t in ("m", "f", "mf"))
    return {word: found for word, found in genders.items() if found}


def read_paths(att_text):
    """Every path of the transducer text (lt-print's AT&T format, sections parted by "--") ->
    [(input, output)] in the order of its arcs. Paths through a state with an arc to itself,
    or through the arcs of a pattern, are left out; epsilons are dropped."""
    paths = []
    for section in att_text.split("\n--\n"):
        arcs = collections.defaultdict(list)
        finals = set()
        for line in section.splitlines():
            fields = line.split("\t")
            if len(fields) >= 4:
                arcs[int(fields[0])].append((int(fields[1]), fields[2], fields[3]))
            elif fields[0].strip().isdigit():
                finals.add(int(fields[0]))
        looping = {state for state, out in arcs.items() if any(target == state for target, _, _ in out)}
        # Depth first without recursion: (state, input so far, output so far, states on the path).
        stack = [(0, "", "", frozenset([0]))]
        found = []
        while stack:
            state, left, right, on_path = stack.pop()
            if state in finals:
                found.append((left.replace(EPSILON, ""), right.replace(EPSILON, "")))
            for target, a, b in reversed(arcs.get(state, ())):
                if target in on_path or target in looping or a in _PATTERN_SYMBOLS:
                    continue
                stack.append((target, left + a, right + b, on_path | {target}))
        paths += found
    return paths


def parse_entry(text):
    """"throw# out<vblex><sep>" -> ("throw out", ("vblex", "sep")): the lemma, with the part
    after "#" (Apertium's mark of a multi-word lemma inflected inside) joined back, and the tags."""
    match = _ENTRY.match(text)
    lemma, tags, rest = match.group(1), match.group(2), match.group(3)
    lemma = (lemma.replace("#", "") + rest.replace("#", "")).strip() if "#" in lemma else lemma
    return " ".join(lemma.split()), tuple(re.findall(r"<([^>]+)>", tags))


def bilingual(paths):
    """[(input, output)] -> {(lemma, tags): [(lemma, tags), ...]} in order, repeats left out."""
    table = collections.OrderedDict()
    for left, right in paths:
        source, target = parse_entry(left), parse_entry(right)
        if not source[0] or not target[0]:
            continue
        targets = table.setdefault(source, [])
        if target not in targets:
            targets.append(target)
    return table


# Tags that leave a gender or number open ("mf": either gender, "sp": either number; "GD", "ND":
# to be decided by the sentence).
_OPEN_TAGS = {"mf", "sp", "GD", "ND"}


def _compatible(tags, other):
    """Tags of one side of a step and the entry tags of the next: the same part of speech, and no
    tag that they both name differs, but where one leaves it open (the tags an entry does not
    name pass through lt-proc unchanged)."""
    if not tags or not other or tags[0] != other[0]:
        return False
    return all(a == b or a in _OPEN_TAGS or b in _OPEN_TAGS for a, b in zip(tags[1:], other[1:]))


# English words that are Apertium's names for a class of words, not translations ("prpers": the
# personal pronouns).
_PSEUDO_LEMMAS = {"prpers"}
_GENDERS = ("m", "f")


def compose(first, second, genders=None, variants=None):
    """Two steps of the route -> [(Italian lemma, part of speech, [English, ...])], in the order of
    the first step's entries; each English gloss once per lemma and part of speech.

    genders, {lemma: {"m", "f", "mf"}} of the Italian nouns (noun_genders), keeps a noun's glosses
    to its own gender: where the first step leaves the gender to the word ("figlio<n>" ->
    "fill<n>"), the word's gender and the singular choose among the second step's entries
    ("fill<n><m><sg>": son, not "fill<n><f>": daughter); an entry of the other gender
    ("zio<n><f>" -> "tia<n><f>": aunt) is the lemma's other-gender word's, and goes to variants,
    a list, as (lemma, gender, [English])."""
    genders = genders or {}
    by_lemma = collections.defaultdict(list)
    for (lemma, tags), targets in second.items():
        by_lemma[lemma].append((tags, targets))
    glossed = collections.OrderedDict()
    other = collections.OrderedDict()
    for (lemma, tags), middles in first.items():
        if not tags or tags[0] not in POS_LABELS or "sup" in tags or " " in lemma or not lemma.isalpha():
            continue
        if tags[0] == "np" and not _NAME_KINDS & set(tags):
            continue
        own = genders.get(lemma, set()) if tags[0] == "n" else set()
        gender = next((t for t in tags[1:] if t in _GENDERS), None)
        if own and "mf" not in own and len(own) == 1 and gender and gender not in own:
            english = other.setdefault((lemma, gender), [])
        else:
            english = glossed.setdefault((lemma, tags[0]), [])
        for middle, middle_tags in middles:
            steps = [(english, middle_tags)]
            if own and "mf" not in own and len(own) == 1 and len(middle_tags) == 1:
                # the gender and number that the first step leaves to the word: the lemma's own,
                # and the other gender for the lemma's other-gender word ("figlia": daughter)
                mine = next(iter(own))
                steps = [(english, middle_tags + (mine, "sg"))]
                if mine in _GENDERS:
                    theirs = _GENDERS[1 - _GENDERS.index(mine)]
                    steps.append((other.setdefault((lemma, theirs), []), middle_tags + (theirs, "sg")))
            for found, wanted in steps:
                for entry_tags, targets in by_lemma.get(middle, ()):
                    if not _compatible(wanted, entry_tags):
                        continue
                    for word, _ in targets:
                        if word not in found and word not in _PSEUDO_LEMMAS and not (tags[0] == "np" and word == lemma):
                            found.append(word)
    if variants is not None:
        variants += [(lemma, gender, english) for (lemma, gender), english in other.items() if english]
    return [(lemma, pos, english) for (lemma, pos), english in glossed.items() if english]


def load(variants=None, genders=None):
    """The Italian lemmas with English glosses of the route: [(lemma, part of speech, [English])].
    With variants, a list, the words of the other gender of nouns that have their own glosses go
    to it as (word, lemma, gender, [English]): ("regina", "re", "f", ["queen"]). With genders, a
    dict, the nouns' genders go to it ({"figlio": {"m"}})."""
    steps = [bilingual(read_paths(print_transducer(path, package)))
             for path, (package, _) in zip(transducer_files(), ROUTE)]
    nouns = [lemma for lemma, tags in steps[0] if tags[:1] == ("n",) and lemma.isalpha()]
    other = []
    found = noun_genders(nouns)
    if genders is not None:
        genders.update(found)
    glossary = compose(*steps, genders=found, variants=other)
    if variants is not None:
        words = generate([(lemma, ("n", gender, "sg")) for lemma, gender, _ in other])
        variants += [(words[(lemma, ("n", gender, "sg"))], lemma, gender, english) for lemma, gender, english in other
                     if (lemma, ("n", gender, "sg")) in words and words[(lemma, ("n", gender, "sg"))] != lemma]
    return glossary
