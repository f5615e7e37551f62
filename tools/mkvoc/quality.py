#!/usr/bin/env python3
"""How well a lem.voc answers real Italian text: every word of the text copied one by one.

    quality.py [--misses N] LEM.VOC TEXT_FILE...      (.gz files are read too; of an .html
                                                        page, the text a browser shows)

Each word is looked up with the program's own rules: the text arrives in code page 1252
(as Wine hands it over from UTF-8), is folded (ASCII letters small, then a leading ASCII
letter raised; other bytes untouched), and the first line that begins with it is shown,
the file read as the program reads it (a Ctrl+Z ends it, CR LF becomes LF, lines in pieces
of 4095 bytes, a NUL cuts a line). Words are runs of letters, an apostrophe splits them,
and only words of at least two letters count. Each copied word falls in one class:

    own      the line of the word itself, with a gloss after its headword
    lemma    the line of its lemma: a line "Form - lemma: ..." for the word itself, or a
             longer headword that is the word's lemma for hunspell (vede -> Vedere)
    no gloss the word's own line, but nothing after its headword
    wrong    a longer headword that merely begins with the word (con -> Concernere)
    not Italian  the word's own line says it is no Italian word ("Of - an English word, not
             Italian")
    missing  "Voce Non Trovata"

"Useful" is own + lemma. Lemmas are hunspell's stems (hunspell -d it_IT -s), as used when
these figures were first taken; without hunspell no longer headword counts as a lemma.

With --apostrophes only the words that a double-click selects with an apostrophe inside are
counted, as many programs select them: "l'acqua", "dell'anno", "c'è" (letters joined by an
apostrophe, ' or the typographic one); the report says what share of all words, so split,
they are.
"""

import argparse
import collections
import gzip
import html.parser
import os
import random
import re
import shutil
import subprocess
import sys

from vocfile import QUERY_MAX, first_pieces, fold, read_pieces, split_line

CLASSES = ["own", "lemma", "no gloss", "wrong", "not Italian", "missing"]
# The texts of the generator's lines for words that are no Italian ones (mkvoc.FOREIGN_TEXT,
# mkvoc.OTHER_TEXT): their words have no Italian entry, and the line says so.
NOT_ITALIAN = (b"an English word, not Italian", b"not an Italian word")
_WORD = re.compile(r"[^\W\d_]{2,}")
# Letters joined by apostrophes, as a double-click selects them; the elided ones hold one.
_JOINED = re.compile(r"[^\W\d_]+(?:['\u2019][^\W\d_]+)*")
_APOSTROPHE = re.compile(r"['\u2019]")
_LEMMA_PREFIX = re.compile(r"([^\W\d_][^\W\d_' ]*): ")


class _VisibleText(html.parser.HTMLParser):
    """The text a browser shows of an HTML page: everything but scripts and style sheets."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.parts = []
        self.hidden = 0

    def handle_starttag(self, tag, attrs):
        self.hidden += tag in ("script", "style")

    def handle_endtag(self, tag):
        self.hidden -= tag in ("script", "style") and self.hidden > 0

    def handle_data(self, data):
        if not self.hidden:
            self.parts.append(data)


def read_text(path):
    """A text file's text (UTF-8, or Latin-1 when it is not), or the shown text of an HTML page."""
    opener = gzip.open if path.endswith(".gz") else open
    with opener(path, "rb") as f:
        raw = f.read()
    try:
        text = raw.decode("utf-8")
    except UnicodeDecodeError:
        text = raw.decode("latin-1")
    if re.search(r"\.x?html?(?:\.gz)?$", path):
        page = _VisibleText()
        page.feed(text)
        page.close()
        text = " ".join(page.parts)
    return text


def hunspell_stems(words):
    """{word: set of hunspell stems} for the words, or {} without hunspell-it."""
    if not shutil.which("hunspell") or not words:
        return {}
    run = subprocess.run([shutil.which("hunspell"), "-d", "it_IT", "-i", "utf-8", "-s"],
                         input="\n".join(words) + "\n", capture_output=True, text=True, encoding="utf-8",
                         env=dict(os.environ, LC_ALL="C.UTF-8"))
    stems = collections.defaultdict(set)
    for line in run.stdout.splitlines():
        fields = line.split()
        if len(fields) == 2:
            stems[fields[0]].add(fields[1])
    return stems


def classify(voc_bytes, counts_by_word, stems):
    """{word: class} for the distinct words."""
    queries = {}
    for word in counts_by_word:
        try:
            queries[word] = fold(word.encode("cp1252"))[:QUERY_MAX]
        except UnicodeEncodeError:
            queries[word] = None
    found = first_pieces(read_pieces(voc_bytes), {q for q in queries.values() if q})
    result = {}
    for word, query in queries.items():
        line = found[query][1] if query in found else None
        if line is None:
            result[word] = "missing"
            continue
        head, text = split_line(line)
        if head == query and text.startswith(NOT_ITALIAN):
            result[word] = "not Italian"
        elif head == query:
            result[word] = "no gloss" if not text else "own"
            lemma = _LEMMA_PREFIX.match(text.decode("cp1252", "replace"))
            if text and lemma and lemma.group(1).lower() != word.lower():
                result[word] = "lemma"
        else:
            lemmas = {fold(s.encode("cp1252", "replace")) for s in stems.get(word, set()) | stems.get(word.lower(), set())}
            result[word] = "lemma" if head in lemmas and text else "wrong"
    return result


def shown_lines(voc_bytes, words):
    """{word: the line the program shows for it, without its line end} for the copied words that
    find one."""
    queries = {}
    for word in words:
        try:
            queries[word] = fold(word.encode("cp1252"))[:QUERY_MAX]
        except UnicodeEncodeError:
            pass
    found = first_pieces(read_pieces(voc_bytes), set(queries.values()))
    return {word: found[q][1].decode("cp1252") for word, q in queries.items() if q in found}


def elided_words(text):
    """(words with an apostrophe inside, number of all words) of a text split as a double-click
    splits it: letters joined by apostrophes, at least two letters."""
    words = [w for w in _JOINED.findall(text) if len(_APOSTROPHE.sub("", w)) >= 2]
    return [w for w in words if _APOSTROPHE.search(w)], len(words)


def report(voc_path, text_paths, misses=0, out=sys.stdout, row=None, apostrophes=False):
    counts = collections.Counter()
    all_words = 0
    for path in text_paths:
        if apostrophes:
            words, total = elided_words(read_text(path))
            counts.update(words)
            all_words += total
        else:
            counts.update(_WORD.findall(read_text(path)))
    with open(voc_path, "rb") as f:
        voc = f.read()
    stems = hunspell_stems(sorted({w.lower() for w in counts} | set(counts)))
    classes = classify(voc, counts, stems)
    total = sum(counts.values())
    share = collections.Counter()
    for word, n in counts.items():
        share[classes[word]] += n
    figures = {c: 100.0 * share[c] / total if total else 0.0 for c in CLASSES}
    figures["useful"] = figures["own"] + figures["lemma"]
    words = "%d" % total
    if apostrophes:
        figures["share"] = 100.0 * total / all_words if all_words else 0.0
        words = "%d of %d (%.1f %%)" % (total, all_words, figures["share"])
    if row:
        print("| %s | %s | %s |" % (row, words, " | ".join("%.1f %%" % figures[c] for c in ["useful"] + CLASSES)),
              file=out)
    else:
        print("%s on %s words (%d distinct) of %s" % (voc_path, words, len(counts), ", ".join(text_paths)), file=out)
        print("| the notice shows | share |", file=out)
        print("|---|---:|", file=out)
        for c in CLASSES + ["useful"]:
            print("| %s | %.1f %% |" % (c, figures[c]), file=out)
    for kind in ("missing", "wrong"):
        if misses:
            worst = sorted((w for w in counts if classes[w] == kind), key=lambda w: -counts[w])[:misses]
            print("most frequent %s: %s" % (kind, ", ".join("%s %d" % (w, counts[w]) for w in worst)), file=out)
    return figures


def sample(text_paths, size, seed):
    """A random sample of the copied words of the texts, for a reader to judge: [(word, context)],
    each word an occurrence drawn uniformly from all of them (so frequent words come up as often
    as a reader meets them), its context the text around it on one line."""
    occurrences = []
    for path in sorted(text_paths):
        text = read_text(path)
        occurrences += [(m.group(), " ".join(text[max(0, m.start() - 40):m.end() + 40].split()))
                        for m in _WORD.finditer(text)]
    return random.Random(seed).sample(occurrences, size)


VERDICTS = ("right", "partial", "wrong", "none-fair", "none-miss")
CLASSES_OF_TOKENS = ("italian", "name", "foreign", "code", "typo")


def read_handcheck(path):
    """The judged rows of a hand-check of lines (handcheck-reader.tsv) as dicts."""
    names = ["text", "n", "data", "word", "class", "kind", "before", "before_line", "after", "line", "note",
             "context"]
    with open(path, encoding="utf-8") as f:
        return [dict(zip(names, line.rstrip("\n").split("\t"))) for line in f
                if line.strip() and not line.startswith("#")]


def handcheck_rows(rows, data="12"):
    """One row a judged word: the rows of data (a Debian release) where the word has one, else
    its Debian 12 row."""
    chosen = {}
    for row in rows:
        key = (row["text"], row["n"])
        if row["data"] == "12" and key not in chosen:
            chosen[key] = row
        elif row["data"] == data and data != "12":
            # (the verdict before is the Debian 12 row's where the row gives none: the line before
            # was the same, or the generator before was judged on Debian 12's data only)
            if row["before"] == "-":
                row = dict(row, before=chosen[key]["before"], before_line=chosen[key]["before_line"])
            chosen[key] = row
    return list(chosen.values())


def handcheck_tables(rows, out=sys.stdout):
    """Markdown tables of the verdicts before and after, per text and class of token."""
    groups = [("Italian words", lambda r: r["class"] == "italian"),
              ("Italian content words", lambda r: r["class"] == "italian" and r["kind"] == "content"),
              ("Italian function words", lambda r: r["class"] == "italian" and r["kind"] == "function"),
              ("names, foreign words, code", lambda r: r["class"] in ("name", "foreign", "code")),
              ("typos", lambda r: r["class"] == "typo"),
              ("all", lambda r: True)]
    print("| text | tokens | | words | " + " | ".join(VERDICTS) + " |", file=out)
    print("|---|---|---|---:|" + "---:|" * len(VERDICTS), file=out)
    for text in sorted({r["text"] for r in rows}, reverse=True) + ["both"]:
        for label, belongs in groups:
            chosen = [r for r in rows if belongs(r) and text in (r["text"], "both")]
            if not chosen:
                continue
            for when in ("before", "after"):
                counts = collections.Counter(r[when] for r in chosen)
                print("| %s | %s | %s | %d | %s |" % (text, label, when, len(chosen), " | ".join(
                    "%d (%.1f %%)" % (counts[v], 100.0 * counts[v] / len(chosen)) for v in VERDICTS)), file=out)


def main(argv=None):
    parser = argparse.ArgumentParser(description="Shares of useful, wrong and missing answers of a lem.voc "
                                                 "for the words of Italian text files.")
    parser.add_argument("voc", help="the lem.voc (with --handcheck: the hand-check file)")
    parser.add_argument("texts", nargs="*")
    parser.add_argument("--handcheck", action="store_true",
                        help="print the tables of a hand-check of lines (handcheck-reader.tsv): the verdicts "
                             "before and after, per text and class of token")
    parser.add_argument("--data", default="12", help="with --handcheck: the Debian release of the data whose "
                                                     "judged lines count (default: %(default)s)")
    parser.add_argument("--misses", type=int, default=0, help="list the N most frequent missing and wrong words")
    parser.add_argument("--row", metavar="LABEL", help="print one row of a Markdown table: LABEL, words, "
                                                         "useful, " + ", ".join(CLASSES))
    parser.add_argument("--apostrophes", action="store_true",
                        help="count only the words a double-click selects with an apostrophe inside "
                             "(l'acqua, c'è)")
    parser.add_argument("--sample", type=int, metavar="N",
                        help="print N copied words drawn at random (word<TAB>context<TAB>the line shown) "
                             "for a hand-check, instead of the report")
    parser.add_argument("--seed", type=int, default=1, help="seed of --sample (default: %(default)s)")
    args = parser.parse_args(argv)
    if args.handcheck:
        handcheck_tables(handcheck_rows(read_handcheck(args.voc), args.data))
        return 0
    if args.sample:
        with open(args.voc, "rb") as f:
            voc = f.read()
        drawn = sample(args.texts, args.sample, args.seed)
        lines = shown_lines(voc, [word for word, _ in drawn])
        for word, context in drawn:
            print("%s\t%s\t%s" % (word, context, lines.get(word) or "-"))
        return 0
    if not args.texts:
        parser.error("the text files are missing")
    report(args.voc, args.texts, args.misses, row=args.row, apostrophes=args.apostrophes)
    return 0


if __name__ == "__main__":
    sys.exit(main())
