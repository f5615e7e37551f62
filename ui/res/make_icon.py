#!/usr/bin/env python3
"""Writes Voltaro.ico: the application icon, 32x32 and 16x16, 16 colours each.

The artwork is drawn here from a few shapes so that it can be rebuilt exactly:
an open book (white pages, dark spine) on a blue square, with a yellow "V" mark.
Run: python3 make_icon.py  (writes Voltaro.ico beside this script)
     python3 make_icon.py --png SIZE FILE  (the same artwork as a PNG, for a Linux desktop's
     menu; scripts/desktop-entry.sh makes these when it installs the launcher)
"""
import os
import struct
import sys
import zlib

# The standard 16-colour palette (index: B, G, R, 0).
PALETTE = [
    (0x00, 0x00, 0x00), (0x80, 0x00, 0x00), (0x00, 0x80, 0x00), (0x80, 0x80, 0x00),
    (0x00, 0x00, 0x80), (0x80, 0x00, 0x80), (0x00, 0x80, 0x80), (0xC0, 0xC0, 0xC0),
    (0x80, 0x80, 0x80), (0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0xFF, 0xFF, 0x00),
    (0x00, 0x00, 0xFF), (0xFF, 0x00, 0xFF), (0x00, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
]  # as (R, G, B)
BLACK, NAVY, GREY, SILVER, BLUE, YELLOW, WHITE = 0, 4, 8, 7, 12, 11, 15


def draw(size):
    """Returns rows (top first) of palette indices, and a mask of transparent pixels."""
    s = size / 32.0
    pixels = [[None] * size for _ in range(size)]

    def fill(x0, y0, x1, y1, colour):
        for y in range(int(y0 * s), int(y1 * s)):
            for x in range(int(x0 * s), int(x1 * s)):
                pixels[y][x] = colour

    fill(1, 3, 31, 29, NAVY)          # rounded-off background square
    fill(2, 2, 30, 30, BLUE)
    fill(4, 7, 15, 26, WHITE)         # left page
    fill(17, 7, 28, 26, WHITE)        # right page
    fill(15, 6, 17, 27, BLACK)        # spine
    for line in range(10, 24, 3):     # text lines on both pages
        fill(6, line, 13, line + 1, GREY)
        fill(19, line, 26, line + 1, GREY)
    # A yellow "V" over the right page's top corner.
    for step in range(0, 8):
        fill(20 + step // 2, 4 + step, 22 + step // 2, 5 + step, YELLOW)
        fill(28 - step // 2, 4 + step, 30 - step // 2, 5 + step, YELLOW)
    return pixels


def image(size):
    pixels = draw(size)
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 4, 0, 0, 0, 0, 16, 0)
    palette = b''.join(struct.pack('BBBB', b, g, r, 0) for (r, g, b) in PALETTE)
    xor = b''
    andmask = b''
    for row in reversed(pixels):  # bitmaps are stored bottom-up
        nibbles = [c if c is not None else 0 for c in row]
        line = bytes((nibbles[i] << 4) | nibbles[i + 1] for i in range(0, size, 2))
        xor += line + b'\0' * (-len(line) % 4)
        bits = 0
        mask = bytearray()
        for i, c in enumerate(row):
            bits = (bits << 1) | (1 if c is None else 0)
            if i % 8 == 7:
                mask.append(bits)
                bits = 0
        andmask += bytes(mask) + b'\0' * (-len(mask) % 4)
    return header + palette + xor + andmask


def png(size):
    """The artwork as an 8-bit RGBA PNG; the pixels of sizes 32 and 16 are those of the icon."""
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
    rows = b''
    for row in draw(size):
        rows += b'\0' + b''.join(bytes(PALETTE[c]) + b'\xff' if c is not None else b'\0\0\0\0'
                                 for c in row)
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', size, size, 8, 6, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(rows, 9)) + chunk(b'IEND', b''))


def main():
    if sys.argv[1:2] == ['--png']:
        if len(sys.argv) != 4 or not sys.argv[2].isdigit() or int(sys.argv[2]) < 16:
            sys.exit('usage: make_icon.py [--png SIZE FILE]  (SIZE at least 16)')
        with open(sys.argv[3], 'wb') as f:
            f.write(png(int(sys.argv[2])))
        return
    sizes = [32, 16]
    images = [image(n) for n in sizes]
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for n, data in zip(sizes, images):
        out += struct.pack('<BBBBHHII', n, n, 16, 0, 1, 4, len(data), offset)
        offset += len(data)
    out += b''.join(images)
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'Voltaro.ico')
    with open(path, 'wb') as f:
        f.write(out)


if __name__ == '__main__':
    main()
