#!/usr/bin/env python3
"""Build Voltaro's default dictionary "lem.voc" from FreeDict's Italian-English dictd files.

Input is Debian's dict-freedict-ita-eng package: an .index of lines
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
- The program reads lines in 4096-byte pieces and treats every piece as a line of its
  own, so a line is kept within MAX_LINE_BYTES by leaving out trailing senses (or, for a
  single huge sense, cutting it). Entries without any sense are left out.

The file is written to a temporary name and renamed, so a running program never reads a
half-written dictionary.
"""

import argparse
import gzip
import os
import re
import sys
import unicodedata

DEFAULT_INDEX = "/usr/share/dictd/freedict-ita-eng.index"
DEFAULT_DICT = "/usr/share/dictd/freedict-ita-eng.dict.dz"
PACKAGE = "dict-freedict-ita-eng"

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


def load_dictd(index_path, dict_path):
    """Read an .index and a .dict (dictzip'd, gzip'd or plain) -> (headword, body) pairs."""
    for path in (index_path, dict_path):
        if not os.path.isfile(path):
            raise MkvocError("%s not found; install the dictionary with: apt-get install %s" % (path, PACKAGE))
    with open(index_path, encoding="utf-8") as f:
        index_text = f.read()
    with open(dict_path, "rb") as f:
        raw = f.read()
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
    out = bytearray()
    for ch in text:
        encoded = _char_to_cp1252(ch)
        if encoded is None:
            if strict:
                return None
            continue
        out += encoded
    return bytes(out)


def fold(headword):
    """Fold cp1252 bytes the way the program folds a query."""
    lowered = bytes(c + 32 if 0x41 <= c <= 0x5A else c for c in headword)
    if lowered and 0x61 <= lowered[0] <= 0x7A:
        lowered = bytes([lowered[0] - 32]) + lowered[1:]
    return lowered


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


def _join_senses(headword, senses):
    """Headword and encoded senses -> one line (without line end) within MAX_LINE_BYTES."""
    line = headword + SEPARATOR
    room = MAX_LINE_BYTES - len(line)
    taken = []
    for sense in senses:
        cost = len(sense) + (len(SENSE_JOINER) if taken else 0)
        if cost > room:
            break
        taken.append(sense)
        room -= cost
    if not taken:
        taken = [senses[0][:room]]
    return line + SENSE_JOINER.join(taken)


def build_lines(entries):
    """(index headword, body) pairs -> (sorted lines without line ends, dropped headwords).

    The lines are the file's content; dropped headwords could not be written in cp1252
    or had no translation."""
    merged = {}  # folded headword -> list of encoded senses, in file order
    dropped = []
    for index_headword, body in entries:
        headword, senses = split_entry(index_headword, body)
        encoded = to_cp1252(headword, strict=True)
        if not encoded:
            dropped.append(headword)
            continue
        bucket = merged.setdefault(fold(encoded), [])
        for sense in senses:
            # Dropping a character can leave two blanks side by side.
            sense_bytes = b" ".join(to_cp1252(sense, strict=False).split())
            if sense_bytes and sense_bytes not in bucket:
                bucket.append(sense_bytes)
    lines = []
    for key in sorted(merged):
        senses = merged[key]
        if not senses or len(key) + len(SEPARATOR) >= MAX_LINE_BYTES:
            dropped.append(key.decode("cp1252"))
            continue
        lines.append(_join_senses(key, senses))
    return lines, dropped


def write_voc(lines, path):
    """Write lines with CR LF ends, through a temporary file renamed into place."""
    temp = path + ".tmp"
    with open(temp, "wb") as f:
        for line in lines:
            f.write(line + b"\r\n")
    os.replace(temp, path)


def convert(index_path, dict_path, out_path):
    """The whole conversion; returns (number of lines written, dropped headwords)."""
    lines, dropped = build_lines(load_dictd(index_path, dict_path))
    write_voc(lines, out_path)
    return len(lines), dropped


def main(argv=None):
    parser = argparse.ArgumentParser(description="Build lem.voc from the FreeDict Italian-English dictd files.")
    parser.add_argument("--index", default=DEFAULT_INDEX, help="dictd .index file (default: %(default)s)")
    parser.add_argument("--dict", default=DEFAULT_DICT, help="dictd .dict or .dict.dz file (default: %(default)s)")
    parser.add_argument("-o", "--output", required=True, help="lem.voc file to write")
    args = parser.parse_args(argv)
    try:
        count, dropped = convert(args.index, args.dict, args.output)
    except MkvocError as e:
        print("mkvoc: %s" % e, file=sys.stderr)
        return 1
    except OSError as e:
        print("mkvoc: cannot write %s: %s" % (args.output, e), file=sys.stderr)
        return 1
    print("mkvoc: wrote %d lines to %s" % (count, args.output))
    if dropped:
        print("mkvoc: left out %d headwords: %s" % (len(dropped), ", ".join(dropped[:10])), file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
