"""How common an English word is, and whether it is offensive, archaic or regional: for the order
of the English glosses of a line and for the labels some of them need.

Two of Debian's English word resources, read where they are installed (or unpacked, under a
root folder):

- SCOWL's word lists (package scowl): every word in size classes 10 (the commonest) to 95 (the
  rarest); a word's class is the smallest list that holds it, in its British, American or
  common spelling;
- WordNet (package wordnet-base): how often each word was met, sense by sense, in its
  sense-tagged corpus (cntlist.rev), a finer measure within one SCOWL class ("perform" against
  "observe"), and its usage labels: ethnic slurs, obscenities and disparaging words (offensive),
  archaisms, dialect words and those of Scotland, Ireland and Wales (archaic or regional).

Neither source's text goes into the dictionary: they decide the order of glosses that come from
elsewhere, whether one is labelled offensive, and which English words get a line of their own.
"""

import collections
import glob
import os
import re

PACKAGES = {"scowl": "scowl", "wordnet": "wordnet-base"}
SCOWL_DIR = "usr/share/dict/scowl"
WORDNET_DIR = "usr/share/wordnet"
# The SCOWL lists of words in the spellings the glosses use (both are met: "organisation,
# organization"); names, abbreviations and the other countries' spellings are left out.
_SCOWL_LISTS = re.compile(r"^(?:english|british|american|british_z|variant_1)-words\.(\d+)$")
# Size classes from which a word counts as rare: SCOWL's "might be found in a large dictionary"
# and beyond.
RARE_LEVEL = 70
NO_LEVEL = 100

# WordNet's synsets that label the usage or region of the words that point at them.
_OFFENSIVE_DOMAINS = {"06718862": "ethnic slur", "07124340": "obscenity", "06717170": "disparagement"}
_ARCHAIC_DOMAINS = {"07073447": "archaism", "07155661": "dialect", "07156497": "regionalism"}
_REGIONS = {"08890097": "Scotland", "08859173": "Ireland", "08894456": "Wales"}
_POINTER = re.compile(r" ([;]?[^ ]+) (\d{8}) ([nvasr]) ([0-9a-f]{4})")


class EnglishError(Exception):
    """A word resource that is missing or not as expected; the message names the package."""


def files(root="/"):
    """The files read: SCOWL's word lists and WordNet's data and counts."""
    scowl = sorted(p for p in glob.glob(os.path.join(root, SCOWL_DIR, "*"))
                   if _SCOWL_LISTS.match(os.path.basename(p)))
    wordnet = [os.path.join(root, WORDNET_DIR, name)
               for name in ("cntlist.rev", "data.noun", "data.verb", "data.adj", "data.adv")]
    return scowl, wordnet


class English:
    """Commonness and labels of English words (small letters as the key)."""

    def __init__(self, levels=None, counts=None, labels=None):
        self.levels = levels or {}     # word -> SCOWL size class
        self.counts = counts or {}     # word -> times met in WordNet's tagged corpus
        self.labels = labels or {}     # word -> "offensive" or "rare" (archaic, dialect, regional)

    def level(self, word):
        """The SCOWL class of a word or of a phrase's rarest word (NO_LEVEL when none)."""
        word = _bare(word)
        if word in self.levels:
            return self.levels[word]
        parts = re.findall(r"[a-z]+(?:'[a-z]+)?", word)
        if not parts:
            return NO_LEVEL
        return max(self.levels.get(p, NO_LEVEL) for p in parts)

    def count(self, word):
        return self.counts.get(_bare(word).replace(" ", "_"), 0)

    def key(self, word):
        """Sort key of a gloss, commonest first: its SCOWL class, then WordNet's count."""
        return (self.level(word), -self.count(word))

    def is_rare(self, word):
        """Archaic, dialect or regional by WordNet, or beyond the common SCOWL classes."""
        return self.labels.get(_bare(word)) == "rare" or self.level(word) >= RARE_LEVEL

    def is_offensive(self, word):
        return self.labels.get(_bare(word)) == "offensive"

    def knows(self, word):
        """Whether the word is in SCOWL's common lists or in WordNet."""
        word = _bare(word)
        return self.levels.get(word, NO_LEVEL) < RARE_LEVEL or word in self.counts


def _bare(word):
    """A gloss without its parenthesised remarks, in small letters: "(music) A" -> "a"."""
    return " ".join(re.sub(r"\([^)]*\)", " ", word).lower().split())


def read_levels(paths):
    levels = {}
    for path in paths:
        level = int(_SCOWL_LISTS.match(os.path.basename(path)).group(1))
        with open(path, encoding="latin-1") as f:
            for line in f:
                word = line.strip().lower()
                if word and levels.get(word, NO_LEVEL) > level:
                    levels[word] = level
    return levels


def read_counts(path):
    """cntlist.rev: "sense_key sense_number tag_count" -> {lemma: tag count summed over senses}."""
    counts = collections.Counter()
    with open(path, encoding="latin-1") as f:
        for line in f:
            fields = line.split()
            if len(fields) == 3 and "%" in fields[0] and fields[2].isdigit():
                counts[fields[0].split("%", 1)[0].lower()] += int(fields[2])
    return counts


def read_labels(paths):
    """{word: "offensive" or "rare"} for the words whose every WordNet sense carries such a
    usage or region label."""
    senses = collections.Counter()
    offensive = collections.Counter()
    rare = collections.Counter()
    for path in paths:
        with open(path, encoding="latin-1") as f:
            for line in f:
                if line.startswith(" "):
                    continue   # the licence at the top of each file
                data = line.split(" | ", 1)[0]
                fields = data.split()
                if len(fields) < 4:
                    continue
                count = int(fields[3], 16)
                words = [fields[4 + 2 * i].lower().replace("_", " ") for i in range(count)]
                words = [re.sub(r"\([a-z]+\)$", "", w) for w in words]   # "(a)" and "(p)" of adjectives
                domains = {target for kind, target, _, _ in _POINTER.findall(data) if kind in (";u", ";r")}
                for word in set(words):
                    senses[word] += 1
                    if domains & set(_OFFENSIVE_DOMAINS):
                        offensive[word] += 1
                    elif domains & (set(_ARCHAIC_DOMAINS) | set(_REGIONS)):
                        rare[word] += 1
    labels = {}
    for word, n in senses.items():
        if offensive[word] == n:
            labels[word] = "offensive"
        elif rare[word] + offensive[word] == n and rare[word]:
            labels[word] = "rare"
    return labels


def load(root="/"):
    """The English word resources under root; EnglishError names the package that is missing."""
    scowl, wordnet = files(root)
    if not scowl:
        raise EnglishError("SCOWL's word lists not found in %s; install them with: apt-get install %s"
                           % (os.path.join(root, SCOWL_DIR), PACKAGES["scowl"]))
    missing = [p for p in wordnet if not os.path.isfile(p)]
    if missing:
        raise EnglishError("%s not found; install WordNet's data with: apt-get install %s"
                           % (missing[0], PACKAGES["wordnet"]))
    levels = read_levels(scowl)
    counts = read_counts(wordnet[0])
    labels = read_labels(wordnet[1:])
    if len(levels) < 10000 or len(counts) < 10000:
        raise EnglishError("SCOWL (%s) or WordNet (%s) holds far fewer words than expected: %d and %d"
                           % (PACKAGES["scowl"], PACKAGES["wordnet"], len(levels), len(counts)))
    return English(levels, counts, labels)
