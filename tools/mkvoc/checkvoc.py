#!/usr/bin/env python3
"""Check a Voltaro dictionary (lem.voc) against the way the program reads it.

    checkvoc.py [--all] LEM.VOC

Errors (exit status 1) are entries the program can never show:
- a headword that is not folded the way a copied word is folded (ASCII letters small, a
  leading ASCII letter capital): "casa - ..." or "CASA - ..." is never found by *casa*;
- an entry whose headword an earlier line already begins with ("Casale - ..." before
  "Casa - ..."): the program shows the first line that begins with the copied word;
- a headword longer than 255 bytes, the most a copied text brings.
Warnings: a Ctrl+Z before the end (nothing after it is read), a NUL inside a line (the rest
of the line is not read), a lone CR, a line over 4095 bytes once CR LF is read as LF (it is
read in pieces, each compared as a line of its own), bytes that code page 1252 leaves
undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D), runs that look like UTF-8 (the dictionary is read
as code page 1252 bytes), and bare LF line ends (they work; CR LF is what Windows editors
write). The headword is the text before " - ", or before the first TAB or blank when a line
has no " - ".

Each finding names its line; at most 10 of each kind are listed unless --all is given.
"""

import argparse
import re
import sys

from vocfile import PIECE, QUERY_MAX, first_pieces, fold, read_pieces, split_line

UNDEFINED = {0x81, 0x8D, 0x8F, 0x90, 0x9D}
SHOWN_PER_KIND = 10
# Two- to four-byte UTF-8 sequences (lead byte and continuation bytes).
_UTF8 = re.compile(rb"[\xc2-\xdf][\x80-\xbf]|[\xe0-\xef][\x80-\xbf]{2}|[\xf0-\xf4][\x80-\xbf]{3}")


def _show(data):
    return data.decode("cp1252", "replace")


class Finding:
    __slots__ = ("line", "error", "kind", "text")

    def __init__(self, line, error, kind, text):
        self.line, self.error, self.kind, self.text = line, error, kind, text


def check(data):
    """The findings for a dictionary's bytes, in order of line."""
    findings = []

    def add(number, error, kind, text):
        findings.append(Finding(number, error, kind, text))

    end = data.find(b"\x1a")
    if end >= 0 and end < len(data) - 1:
        add(data.count(b"\n", 0, end) + 1, False, "ctrl-z",
            "a Ctrl+Z (0x1A) ends the file here: the %d bytes after it are never read" % (len(data) - end - 1))
    if end >= 0:
        data = data[:end]
    raw_lines = data.split(b"\n")
    if raw_lines and raw_lines[-1] == b"":
        raw_lines.pop()
    entries = []   # (line number, headword) of the lines that are entries
    for number, raw in enumerate(raw_lines, 1):
        has_lf = number < len(raw_lines) or data.endswith(b"\n")
        if raw.endswith(b"\r"):
            line = raw[:-1]
        else:
            line = raw
            if has_lf:
                add(number, False, "bare-lf", "ends in a bare LF, not CR LF")
        if b"\r" in line:
            add(number, False, "lone-cr", "holds a CR that no LF follows, at byte %d" % (line.index(b"\r") + 1))
        bom = number == 1 and line.startswith(b"\xef\xbb\xbf")
        if bom:
            add(number, True, "bom", "begins with a UTF-8 byte-order mark: its headword can never be found")
        if b"\x00" in line:
            add(number, False, "nul", "holds a NUL at byte %d: the rest of the line is never read"
                % (line.index(b"\x00") + 1))
        length = len(line) + (1 if has_lf else 0)
        if length > PIECE:
            add(number, False, "long", "is %d bytes long with its LF: it is read in pieces of %d bytes, "
                "and every piece after the first is compared as a line of its own" % (length, PIECE))
        undefined = sorted({b for b in line if b in UNDEFINED})
        if undefined:
            add(number, False, "undefined", "holds bytes that code page 1252 leaves undefined: %s"
                % ", ".join("0x%02X" % b for b in undefined))
        utf8 = _UTF8.search(line)
        if utf8:
            add(number, False, "utf-8", "looks like UTF-8 (%r would be %r): the file is read as code page 1252"
                % (_show(utf8.group()), utf8.group().decode("utf-8", "replace")))
        text = line.split(b"\x00", 1)[0]
        head = split_line(text)[0]
        if not head or bom:
            continue
        entries.append((number, head))
        if fold(head) != head:
            add(number, True, "not-folded", "headword %r is never found: a copied %r is looked up as %r"
                % (_show(head), _show(head), _show(fold(head))))
        elif len(head) > QUERY_MAX:
            add(number, True, "too-long", "headword of %d bytes is never found: a copied text brings at most %d"
                % (len(head), QUERY_MAX))
    # The first piece that begins with each headword.
    first = first_pieces(read_pieces(data), {head for _, head in entries if len(head) <= QUERY_MAX})
    for number, head in entries:
        shown = first.get(head)
        if shown and shown[0] < number and fold(head) == head:
            add(number, True, "shadowed", "entry %r is never shown: line %d (%r) begins with it and comes first"
                % (_show(head), shown[0], _show(shown[1][:60])))
    findings.sort(key=lambda f: f.line)
    return findings


def main(argv=None):
    parser = argparse.ArgumentParser(description="Check a lem.voc the way Voltaro reads it.")
    parser.add_argument("voc")
    parser.add_argument("--all", action="store_true", help="list every finding, not %d of each kind"
                        % SHOWN_PER_KIND)
    args = parser.parse_args(argv)
    try:
        with open(args.voc, "rb") as f:
            data = f.read()
    except OSError as e:
        print("checkvoc: %s" % e, file=sys.stderr)
        return 2
    findings = check(data)
    shown = {}
    for finding in findings:
        shown[finding.kind] = shown.get(finding.kind, 0) + 1
        if args.all or shown[finding.kind] <= SHOWN_PER_KIND:
            print("%s:%d: %s: %s" % (args.voc, finding.line, "error" if finding.error else "warning", finding.text))
    for kind, count in shown.items():
        if not args.all and count > SHOWN_PER_KIND:
            print("%s: ... and %d more of the kind %s (--all lists them)" % (args.voc, count - SHOWN_PER_KIND, kind))
    errors = sum(1 for f in findings if f.error)
    warnings = len(findings) - errors
    lines = data.count(b"\n") + (0 if data.endswith(b"\n") or not data else 1)
    print("%s: %d line%s, %d error%s, %d warning%s" % (args.voc, lines, "" if lines == 1 else "s",
                                                        errors, "" if errors == 1 else "s",
                                                      warnings, "" if warnings == 1 else "s"))
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
