#!/usr/bin/env python3
"""Writes Voltaro.ico: the application icon at the sizes today's Windows shell asks for.

16, 20, 24, 32, 40, 48 and 64 pixels as 32-bit images with alpha, 256 pixels stored as PNG: the
taskbar, the title bar, Alt+Tab and Explorer pick the image of the size they draw at (16 to 32 at
100 %, 20 to 48 at 125 and 150 %, 32 to 64 and 256 at 200 %), so none is a blurred upscale.

The artwork is drawn here from a few shapes so that it can be rebuilt exactly: an open book
(white pages with grey lines, dark spine) on a blue rounded square with a navy rim, and a yellow
"V" mark over the right page's top corner. It is laid out on a grid of 32 units; straight edges
fall on whole pixels at every size, so that even the smallest image stays sharp, and the rounded
corners and the "V" are antialiased into the alpha channel.

Run: python3 make_icon.py  (writes Voltaro.ico beside this script)
     python3 make_icon.py --png SIZE FILE  (the same artwork as a PNG, for a Linux desktop's
     menu; scripts/desktop-entry.sh makes these when it installs the launcher)
"""
import math
import os
import struct
import sys
import zlib

SIZES = [16, 20, 24, 32, 40, 48, 64, 256]
PNG_FROM = 256  # this size and larger are stored as PNG in the .ico

NAVY = (0, 0, 128)
BLUE = (0, 0, 255)
WHITE = (255, 255, 255)
GREY = (128, 128, 128)
BLACK = (0, 0, 0)
YELLOW = (255, 220, 0)


def edge(units, scale):
    """A straight edge on the 32-unit grid, on the nearest whole pixel; halfway, towards the
    middle, so that the picture stays symmetric."""
    v = units * scale
    return int(math.floor(v + 0.5)) if units < 16 else int(math.ceil(v - 0.5))


class Canvas:
    """Straight-alpha RGBA pixels, painted over one shape at a time."""

    def __init__(self, size):
        self.size = size
        self.scale = size / 32.0
        self.pixels = [[(0, 0, 0, 0)] * size for _ in range(size)]

    def paint(self, x, y, colour, coverage):
        if coverage <= 0:
            return
        r, g, b, a = self.pixels[y][x]
        src = coverage
        out = src + a / 255.0 * (1 - src)
        if out <= 0:
            return
        mix = [(c * src + d * a / 255.0 * (1 - src)) / out for c, d in zip(colour, (r, g, b))]
        self.pixels[y][x] = tuple(int(round(v)) for v in mix) + (int(round(out * 255)),)

    def rect(self, x0, y0, x1, y1, colour, min_height=False):
        """A rectangle with its edges on whole pixels; a thin one keeps at least one row."""
        s = self.scale
        left, top, right, bottom = edge(x0, s), edge(y0, s), edge(x1, s), edge(y1, s)
        if min_height and bottom <= top:
            bottom = top + 1
        for y in range(max(top, 0), min(bottom, self.size)):
            for x in range(max(left, 0), min(right, self.size)):
                self.paint(x, y, colour, 1.0)

    def rounded(self, x0, y0, x1, y1, radius, colour):
        """A rounded rectangle: straight edges on whole pixels, corners antialiased."""
        s = self.scale
        left, top, right, bottom = edge(x0, s), edge(y0, s), edge(x1, s), edge(y1, s)
        r = radius * s
        n = 8  # samples per pixel and axis at the corners
        for y in range(top, bottom):
            for x in range(left, right):
                cx = min(max(x + 0.5, left + r), right - r)
                cy = min(max(y + 0.5, top + r), bottom - r)
                if abs(x + 0.5 - cx) < 1e-9 or abs(y + 0.5 - cy) < 1e-9:
                    self.paint(x, y, colour, 1.0)
                    continue
                inside = 0
                for sy in range(n):
                    for sx in range(n):
                        px, py = x + (sx + 0.5) / n, y + (sy + 0.5) / n
                        qx = min(max(px, left + r), right - r)
                        qy = min(max(py, top + r), bottom - r)
                        inside += (px - qx) ** 2 + (py - qy) ** 2 <= r * r
                self.paint(x, y, colour, inside / (n * n))

    def polygon(self, points, colour):
        """A polygon in grid units, antialiased by supersampling."""
        s = self.scale
        pts = [(px * s, py * s) for px, py in points]
        n = 8
        x_lo = max(int(min(p[0] for p in pts)), 0)
        x_hi = min(int(math.ceil(max(p[0] for p in pts))), self.size)
        y_lo = max(int(min(p[1] for p in pts)), 0)
        y_hi = min(int(math.ceil(max(p[1] for p in pts))), self.size)
        for y in range(y_lo, y_hi):
            for x in range(x_lo, x_hi):
                inside = 0
                for sy in range(n):
                    for sx in range(n):
                        inside += contains(pts, x + (sx + 0.5) / n, y + (sy + 0.5) / n)
                self.paint(x, y, colour, inside / (n * n))


def contains(pts, x, y):
    """Even-odd rule."""
    inside = False
    j = len(pts) - 1
    for i in range(len(pts)):
        (xi, yi), (xj, yj) = pts[i], pts[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            inside = not inside
        j = i
    return inside


# The "V": two strokes that meet at the bottom.
V_MARK = [(20.0, 4.0), (22.4, 4.0), (25.0, 9.4), (27.6, 4.0), (30.0, 4.0), (26.1, 12.0), (23.9, 12.0)]


def draw(size):
    """Rows (top first) of straight-alpha (r, g, b, a) pixels."""
    c = Canvas(size)
    c.rounded(1, 1, 31, 31, 3, NAVY)         # rim
    c.rounded(2, 2, 30, 30, 2, BLUE)         # background square
    c.rect(4, 7, 15, 26, WHITE)              # left page
    c.rect(17, 7, 28, 26, WHITE)             # right page
    c.rect(15, 6, 17, 27, BLACK)             # spine
    # Text lines on both pages: four where five would run together.
    lines = (10, 13, 16, 19, 22) if size >= 24 else (10, 14, 18, 22)
    for line in lines:
        c.rect(6, line, 13, line + 1, GREY, min_height=True)
        c.rect(19, line, 26, line + 1, GREY, min_height=True)
    # The "V", with a navy edge so that it stands out from the white page too.
    for dx, dy in ((-0.6, 0), (0.6, 0), (0, -0.6), (0, 0.6)):
        c.polygon([(x + dx, y + dy) for x, y in V_MARK], NAVY)
    c.polygon(V_MARK, YELLOW)
    return c.pixels


def png(size):
    """The artwork as an 8-bit RGBA PNG."""
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
    rows = b''.join(b'\0' + b''.join(bytes(p) for p in row) for row in draw(size))
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', size, size, 8, 6, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(rows, 9)) + chunk(b'IEND', b''))


def bitmap(size):
    """The artwork as an icon image: a 32-bit BGRA bitmap (bottom-up), then the 1-bit mask that
    older programs draw by (set where the picture is fully transparent)."""
    pixels = draw(size)
    mask_stride = (size + 31) // 32 * 4
    xor = b''
    andmask = b''
    for row in reversed(pixels):
        xor += b''.join(struct.pack('BBBB', b, g, r, a) for (r, g, b, a) in row)
        bits = bytearray(mask_stride)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        andmask += bytes(bits)
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, len(xor) + len(andmask), 0, 0, 0, 0)
    return header + xor + andmask


def ico():
    images = [png(n) if n >= PNG_FROM else bitmap(n) for n in SIZES]
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for n, data in zip(SIZES, images):
        out += struct.pack('<BBBBHHII', n % 256, n % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b''.join(images)


def main():
    if sys.argv[1:2] == ['--png']:
        if len(sys.argv) != 4 or not sys.argv[2].isdigit() or not 16 <= int(sys.argv[2]) <= 1024:
            sys.exit('usage: make_icon.py [--png SIZE FILE]  (SIZE from 16 to 1024)')
        with open(sys.argv[3], 'wb') as f:
            f.write(png(int(sys.argv[2])))
        return
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'Voltaro.ico')
    with open(path, 'wb') as f:
        f.write(ico())


if __name__ == '__main__':
    main()
