#!/usr/bin/env python3
"""Writes the scan fuzzer's seed corpus (tests/fuzz/corpus): a few small inputs in the input
language of ScanFuzzer.cpp, one per kind of awkward dictionary. Run it after changing that language."""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
ALPHABET = {'C': 0, 'a': 1, 's': 2, ' ': 5, '\r': 6, '\n': 8, '\0': 11, 'x': 12}


def text(s):
    """Dictionary bytes: alphabet letters, with Z for 0x1A, R for CR LF and D for CR CR LF."""
    special = {'\x1a': 0xF3, 'R': 0xF4, 'D': 0xF5}
    return bytes(special[c] if c in special else ALPHABET[c] for c in s)


def run(n, c):
    return bytes([0xF0, n, ALPHABET[c]])


def fill(pieces, offset, c, end):
    """Fills the current line up to pieces * 4095 + offset bytes (offset -4..3), then ends it with
    end: '', LF, CR LF or CR CR LF."""
    return bytes([0xF1, pieces - 1, offset + 4, ALPHABET[c], ['', '\n', '\r\n', '\r\r\n'].index(end)])


def query(how, length, pick):
    """how: 0 a piece's beginning, 2 a literal, 3 a word with a line break."""
    return bytes([how << 6 | (length - 1 if how < 3 else length), pick])


SEEDS = {
    'ordinary': query(0, 4, 1) + text('CasaRCa saRCasa xRCasRCaR'),
    'long-line-pieces': query(0, 3, 1) + fill(1, 0, 'x', '') + text('Cas') + fill(2, 0, 'a', '\r\n') + text('CasR'),
    # Lines that just fit one piece with their line end (no piece "\n" follows them), and lines
    # one byte longer, whose line feed is a piece of its own.
    'lines-that-fit-a-piece': query(2, 1, 8) + fill(1, -1, 'x', '\r\n') + fill(1, -2, 's', '\r\r\n')
    + fill(2, -1, 'a', '\n') + text('CaR'),
    'lines-a-byte-longer': query(0, 1, 2) + fill(1, 0, 'x', '\r\n') + fill(1, -1, 's', '\r\r\n')
    + fill(2, 0, 'C', '\n') + text('CaR'),
    'ctrl-z': query(2, 2, 4) + text('CasaR Ca\x1aCasaR'),
    'nul-and-lone-cr': query(0, 5, 2) + text('Ca\0saRCa\rsa\rRCasa\0xR'),
    'line-over-blocks': query(0, 4, 1) + run(200, 'x') + run(200, 'a') + text('R') + fill(3, 3, 's', '\n') + text('CasaR'),
    'query-line-break': query(3, 2, 1) + text('CaDCaRCa\nCaRa'),
}

if __name__ == '__main__':
    corpus = os.path.join(HERE, 'corpus')
    os.makedirs(corpus, exist_ok=True)
    for old in os.listdir(corpus):
        os.remove(os.path.join(corpus, old))
    for name, data in SEEDS.items():
        with open(os.path.join(corpus, name), 'wb') as out:
            out.write(data)
