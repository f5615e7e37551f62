"""A lem.voc as the program reads it: the folding of a copied word, a line's headword, and the
pieces of the file that the lookup compares with it. Shared by the checker and the quality report."""

QUERY_MAX = 255   # a copied text brings at most this many bytes
PIECE = 4095      # fgets with 4096 bytes: at most 4095 in one read, the LF included


_LOWER_ASCII = bytes(c + 32 if 0x41 <= c <= 0x5A else c for c in range(256))


def fold(text):
    """Fold bytes as the program folds a copied text: ASCII capitals lowered, then a leading
    ASCII small letter raised; every other byte (0x80-0xFF included) untouched."""
    lowered = bytes(text).translate(_LOWER_ASCII)
    if lowered and 0x61 <= lowered[0] <= 0x7A:
        lowered = bytes([lowered[0] - 32]) + lowered[1:]
    return lowered


def split_line(line):
    """(headword, text after it) of a line "Headword - text"; a line of another form is
    taken as a headword up to its first blank or TAB, and the text after it (TABs read as
    blanks)."""
    if b" - " in line:
        head, _, text = line.partition(b" - ")
    else:
        head, _, text = line.replace(b"\t", b" ").partition(b" ")
    return head, text.strip()


def read_pieces(data):
    """[(line number, piece)] in file order: what the lookup compares, read in text mode.

    A Ctrl+Z ends the file, CR LF becomes LF, a line longer than PIECE bytes (its LF counted)
    arrives in several pieces that are each compared as a line, and a NUL cuts a piece. The
    pieces are given without their LF; a query never holds one."""
    data = data.split(b"\x1a", 1)[0].replace(b"\r\n", b"\n")
    pieces = []
    start = 0
    number = 0
    while start < len(data):
        end = data.find(b"\n", start)
        end = len(data) if end < 0 else end + 1
        line = data[start:end]
        number += 1
        for at in range(0, len(line), PIECE):
            piece = line[at:at + PIECE].split(b"\x00", 1)[0]
            pieces.append((number, piece[:-1] if piece.endswith(b"\n") else piece))
        start = end
    return pieces


def first_pieces(pieces, queries):
    """{query: (line number, piece)} of the first piece that begins with each query that has one."""
    lengths = sorted({len(q) for q in queries})
    found = {}
    for number, piece in pieces:
        for n in lengths:
            if n > len(piece):
                break
            prefix = piece[:n]
            if prefix in queries and prefix not in found:
                found[prefix] = (number, piece)
        if len(found) == len(queries):
            break
    return found
