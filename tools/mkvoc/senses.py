"""The English senses of one headword, from its sources, in the order a reader needs them.

A headword's glosses come from FreeDict (its senses, each a list of synonyms in alphabetical
order), from Apertium's route through Catalan (one list, in the order of its data) and from the
translations of LibreOffice and Firefox (interface terms, each with how often the translations
pair it with the word). They are put in order so:

1. the glosses that two or more of these sources give, commonest English word first;
2. the interface terms that the translations give for the word far more often than any other
   (at least STRONG times and half of its pairings: "Impostazioni" / "Settings"), which are what
   a text about programs means by it;
3. FreeDict's senses and Apertium's other glosses, each list's words commonest first, the lists
   in the order of their commonest words; then the other interface terms;
4. last, as a sense of their own, the words that are archaic, dialect or rare in English
   (WordNet's labels, or beyond SCOWL's common lists: "bairn").

Commonness is SCOWL's size class of the English word and, within one, how often WordNet's tagged
corpus met it (english.py). A gloss that WordNet calls an ethnic slur, an obscenity or a
disparaging word is labelled "(offensive)" and comes after the others of its list. For a noun whose
gender is known, English words of the other sex are left out ("uncle" from "zia"), and so are
Apertium's names for classes of words ("prpers")."""

# An interface term that the translations give for a word at least this many times, and for at
# least half of the word's pairings, comes before the dictionaries' senses.
STRONG = 3
OFFENSIVE = " (offensive)"


def items(sense):
    """The comma-separated items of a sense, without a leading "the" ("the basis" is "basis")."""
    found = [item.strip() for item in sense.split(", ") if item.strip()]
    return [item[4:] if item.lower().startswith("the ") and len(item) > 4 else item for item in found]


def _plural_of(item, others):
    """Whether item is the English plural of another item ("passwords", "the values", "bytes")."""
    word = item.lower()
    for ending, singular in (("ies", "y"), ("es", ""), ("s", "")):
        if word.endswith(ending) and len(word) > len(ending) + 1 and word[:-len(ending)] + singular in others:
            return True
    return False


class Arranger:
    """Puts the glosses of headwords in order (see the module's text)."""

    def __init__(self, english=None, male=(), female=()):
        self.english = english
        self.sex = {word: "m" for word in male}
        self.sex.update({word: "f" for word in female})

    def key(self, item):
        return self.english.key(item) if self.english else (0, 0)

    def rare(self, item):
        return bool(self.english) and self.english.is_rare(item)

    def offensive(self, item):
        return bool(self.english) and self.english.is_offensive(item)

    def arrange(self, dictionary, machine, software=None, gender=None, corroborating=(), headword=None):
        """The senses of one headword: dictionary, a list of senses (FreeDict's); machine, a list
        of senses (Apertium's); software, {English term: times paired}; gender "m", "f" or None;
        corroborating, terms the translations pair with the word too seldom to be shown, which
        still count as a source's agreement; headword, the Italian word: a loanword's English
        plural is its singular ("Driver - driver", not "drivers"). Returns a list of senses, each
        "item, item"."""
        merged = {}
        for term, n in (software or {}).items():
            term = items(term)[0] if items(term) else term   # "the basis" is "basis"
            merged[term] = merged.get(term, 0) + n
        software = merged
        total = sum(software.values())
        other_sex = {"m": "f", "f": "m"}.get(gender)

        def keep(item):
            return not (other_sex and self.sex.get(item.lower()) == other_sex)

        dictionary = [[i for i in items(s) if keep(i)] for s in dictionary]
        machine = [[i for i in items(s) if keep(i)] for s in machine]
        terms = [t for t in sorted(software, key=lambda t: -software[t]) if keep(t)]
        given = {}
        for term in corroborating or ():
            given.setdefault(term.lower(), set()).add("software")
        for source, senses in (("dictionary", dictionary), ("machine", machine), ("software", [terms])):
            for sense in senses:
                for item in sense:
                    given.setdefault(item.lower(), set()).add(source)
        agreed = [i for i in dict.fromkeys(i for s in dictionary + machine + [terms] for i in s)
                  if len(given[i.lower()]) > 1]
        strong = [t for t in terms if software[t] >= STRONG and 2 * software[t] >= total]
        weak = [t for t in terms if t not in strong]
        # the sources' other senses, the one whose commonest word is the commonest first
        others = sorted([self._order(s) for s in dictionary + machine if s], key=lambda s: self.key(s[0]))
        groups = [self._order(agreed), strong] + others + [weak]
        # a plural beside its singular says nothing more ("password, passwords")
        every = {i.lower() for group in groups for i in group}
        if headword:
            groups = [[headword if i.lower() == headword.lower() + "s" else i for i in group] for group in groups]
        groups = [[i for i in group if not _plural_of(i, every)] for group in groups]
        seen = set()
        senses, rare = [], []
        for group in groups:
            kept = []
            for item in group:
                if item.lower() in seen:
                    continue
                seen.add(item.lower())
                (rare if self.rare(item) and not self.offensive(item) else kept).append(item)
            kept = [i for i in kept if not self.offensive(i)] + [i + OFFENSIVE for i in kept if self.offensive(i)]
            if kept:
                senses.append(", ".join(kept))
        if rare and senses:
            senses.append(", ".join(rare))
        elif rare:
            senses = [", ".join(rare)]
        return senses

    def _order(self, group):
        return sorted(group, key=self.key)
