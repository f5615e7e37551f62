#!/usr/bin/env python3
"""Reads a desktop entry the way freedesktop.org's Desktop Entry rules tell a launcher to, and compares
an installed PNG icon with the program's own Windows icon. Written apart from the installer
(scripts/desktop-entry.sh writes entries; this only reads them), so that the two check each other.

    desktop_entry.py argv FILE              the command line of Exec, NUL-terminated arguments
    desktop_entry.py get FILE KEY           the value of KEY, its string escapes undone
    desktop_entry.py same-icon ICO SIZE PNG exit status 0 when PNG has the pixels of ICO's SIZE image
    desktop_entry.py png-size PNG           WIDTHxHEIGHT of a PNG that reads as one
    desktop_entry.py selftest               checks the Exec reader on a table of cases
"""
import struct
import sys
import zlib


class EntryError(Exception):
    pass


def read_group(path, group="Desktop Entry"):
    """The keys of GROUP, as raw (still escaped) values."""
    keys, current = {}, None
    with open(path, encoding="utf-8") as f:
        for line in f.read().splitlines():
            if not line.strip() or line.startswith("#"):
                continue
            if line.startswith("["):
                current = line.strip()[1:-1]
                continue
            key, sep, value = line.partition("=")
            if not sep:
                raise EntryError(f"not a key=value line: {line!r}")
            if current == group:
                # Blanks around "=" are not part of the key or the value.
                keys[key.strip()] = value.lstrip(" \t")
    if not keys:
        raise EntryError(f"no [{group}] group in {path}")
    return keys


def unescape_string(value):
    """Undoes the escapes of a value of type string: \\s \\n \\t \\r \\\\."""
    out, i = [], 0
    table = {"s": " ", "n": "\n", "t": "\t", "r": "\r", "\\": "\\"}
    while i < len(value):
        c = value[i]
        if c == "\\":
            if i + 1 >= len(value) or value[i + 1] not in table:
                raise EntryError(f"unknown string escape at {i} in {value!r}")
            out.append(table[value[i + 1]])
            i += 2
        else:
            out.append(c)
            i += 1
    return "".join(out)


# Characters that an argument may hold only inside double quotes.
RESERVED = set(" \t\n\"'\\><~|&;$*?#()`")
# Inside double quotes, a backslash escapes exactly these.
QUOTED_ESCAPES = set("\"`$\\")


def split_exec(command):
    """The arguments of an Exec value whose string escapes are already undone. Field codes are
    expanded as for a launch without files: %% gives %, and any other code is refused, since an
    entry of ours has none."""
    args, i, n = [], 0, len(command)
    while i < n:
        if command[i] == " ":
            i += 1
            continue
        arg = []
        if command[i] == '"':
            i += 1
            while True:
                if i >= n:
                    raise EntryError(f"unterminated quote in {command!r}")
                c = command[i]
                if c == '"':
                    i += 1
                    break
                if c == "\\":
                    if i + 1 >= n or command[i + 1] not in QUOTED_ESCAPES:
                        raise EntryError(f"a backslash that escapes nothing at {i} in {command!r}")
                    arg.append(command[i + 1])
                    i += 2
                    continue
                arg.append(c)
                i += 1
            if i < n and command[i] != " ":
                raise EntryError(f"text right after a closing quote at {i} in {command!r}")
        else:
            while i < n and command[i] != " ":
                if command[i] in RESERVED:
                    raise EntryError(f"reserved character {command[i]!r} outside quotes in {command!r}")
                arg.append(command[i])
                i += 1
        args.append(expand_field_codes("".join(arg)))
    if not args:
        raise EntryError("empty Exec")
    return args


def expand_field_codes(arg):
    out, i = [], 0
    while i < len(arg):
        if arg[i] == "%":
            if arg[i + 1:i + 2] != "%":
                raise EntryError(f"field code {arg[i:i + 2]!r} in {arg!r}")
            out.append("%")
            i += 2
        else:
            out.append(arg[i])
            i += 1
    return "".join(out)


def exec_argv(path):
    return split_exec(unescape_string(read_group(path)["Exec"]))


# ---- Icons ----

def png_pixels(path):
    """(width, height, rows of (r, g, b, a)) of an 8-bit RGB or RGBA PNG."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise EntryError(f"{path} is not a PNG")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if zlib.crc32(kind + body) != struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])[0]:
            raise EntryError(f"{path}: bad CRC in chunk {kind!r}")
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace:
        raise EntryError(f"{path}: only 8-bit RGB(A), not interlaced, is read here")
    bpp = 4 if colour == 6 else 3
    raw = zlib.decompress(idat)
    stride = width * bpp
    rows, prev = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            a = line[x - bpp] if x >= bpp else 0
            b = prev[x]
            c = prev[x - bpp] if x >= bpp else 0
            if kind == 1:
                line[x] = (line[x] + a) & 0xFF
            elif kind == 2:
                line[x] = (line[x] + b) & 0xFF
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        rows.append([tuple(line[x:x + 3]) + ((line[x + 3],) if bpp == 4 else (255,))
                     for x in range(0, stride, bpp)])
        prev = line
    return width, height, rows


def ico_pixels(path, size):
    """Rows (top first) of (r, g, b, a) of the SIZE x SIZE image of a .ico file: 4-bit with a
    mask, or 32-bit with alpha."""
    with open(path, "rb") as f:
        data = f.read()
    _, kind, count = struct.unpack("<HHH", data[:6])
    for i in range(count):
        w, h, _, _, _, bits, length, offset = struct.unpack("<BBBBHHII", data[6 + 16 * i:22 + 16 * i])
        if (w or 256) == size and (h or 256) == size:
            break
    else:
        raise EntryError(f"{path} has no {size}x{size} image")
    bmp = data[offset:offset + length]
    header_size, width, height2, _, bits = struct.unpack("<IiiHH", bmp[:16])
    if bits not in (4, 32) or width != size or height2 != 2 * size:
        raise EntryError(f"{path}: only 4-bit and 32-bit images are read here")
    if bits == 32:
        stride = 4 * size
        rows = []
        for y in range(size):  # stored bottom-up, as B, G, R, A
            line = bmp[header_size + y * stride:header_size + (y + 1) * stride]
            rows.append([(line[x + 2], line[x + 1], line[x], line[x + 3]) for x in range(0, stride, 4)])
        return rows[::-1]
    palette = [tuple(bmp[header_size + 4 * k:header_size + 4 * k + 3][::-1]) for k in range(16)]
    pos = header_size + 64
    xor_stride = ((size * 4 + 31) // 32) * 4
    and_stride = ((size + 31) // 32) * 4
    and_base = pos + xor_stride * size
    rows = []
    for y in range(size):  # stored bottom-up
        xor = bmp[pos + y * xor_stride:pos + (y + 1) * xor_stride]
        mask = bmp[and_base + y * and_stride:and_base + (y + 1) * and_stride]
        row = []
        for x in range(size):
            index = (xor[x // 2] >> (4 if x % 2 == 0 else 0)) & 0xF
            transparent = (mask[x // 8] >> (7 - x % 8)) & 1
            row.append((0, 0, 0, 0) if transparent else palette[index] + (255,))
        rows.append(row)
    return rows[::-1]


def same_icon(ico, size, png):
    width, height, rows = png_pixels(png)
    if (width, height) != (size, size):
        return f"{png} is {width}x{height}, not {size}x{size}"
    expected = ico_pixels(ico, size)
    for y in range(size):
        for x in range(size):
            got, want = rows[y][x], expected[y][x]
            # A transparent pixel's colour does not matter.
            if (got[3], want[3]) != (0, 0) and got != want:
                return f"{png} differs from {ico} at ({x}, {y}): {got} instead of {want}"
    return None


# ---- Self-test of the Exec reader: (value as written in the file, arguments or None for an error) ----
CASES = [
    (r'"/a b/run.sh" "/c"', ["/a b/run.sh", "/c"]),
    (r'/usr/bin/prog arg', ["/usr/bin/prog", "arg"]),
    (r'bash "/x/it\\"s"', ["bash", '/x/it"s']),
    (r'"/x/\\$HOME \\`id\\`"', ["/x/$HOME `id`"]),
    (r'"/back\\\\slash"', ["/back\\slash"]),       # four in the file, one in the argument
    (r'"/p/100%%"', ["/p/100%"]),
    (r'"/p/\s"', ["/p/ "]),
    (r'/a\sb', ["/a", "b"]),                       # an escaped space still separates arguments
    (r'/a$b', None),                               # $ only inside quotes
    (r'"/a\\qb"', None),                           # a backslash that escapes nothing
    (r'"/a', None),
    (r'"/a"b', None),
    (r'"/a/%f"', None),
    (r'"/a\x"', None),                             # not a string escape
]


def selftest():
    failures = 0
    for written, expected in CASES:
        try:
            got = split_exec(unescape_string(written))
        except EntryError:
            got = None
        if got != expected:
            print(f"Exec={written}: {got!r}, expected {expected!r}", file=sys.stderr)
            failures += 1
    return failures


def main(argv):
    try:
        if argv[:1] == ["argv"] and len(argv) == 2:
            sys.stdout.write("".join(a + "\0" for a in exec_argv(argv[1])))
        elif argv[:1] == ["get"] and len(argv) == 3:
            keys = read_group(argv[1])
            if argv[2] not in keys:
                raise EntryError(f"no {argv[2]} in {argv[1]}")
            print(unescape_string(keys[argv[2]]))
        elif argv[:1] == ["same-icon"] and len(argv) == 4:
            problem = same_icon(argv[1], int(argv[2]), argv[3])
            if problem:
                print(problem, file=sys.stderr)
                return 1
        elif argv[:1] == ["png-size"] and len(argv) == 2:
            width, height, _ = png_pixels(argv[1])
            print(f"{width}x{height}")
        elif argv == ["selftest"]:
            return 1 if selftest() else 0
        else:
            print(__doc__, file=sys.stderr)
            return 2
    except (EntryError, OSError, KeyError, struct.error, zlib.error) as e:
        print(f"desktop_entry.py: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
