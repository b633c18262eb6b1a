#!/usr/bin/env python3
"""Draws discmix.ico: a disc cut into three coloured parts around its hole.

The icon is committed; run this only to change it:
    packaging/windows/make-icon.py packaging/windows/discmix.ico
Sizes 16 to 64 are stored as 32-bit bitmaps (with their AND mask), 256 as PNG,
which is what Windows Vista and later expect of an application icon.
"""
import math
import struct
import sys
import zlib

SIZES = (16, 24, 32, 48, 64, 256)
SAMPLES = 4  # per axis: 16 samples a pixel for smooth edges

# The three parts, clockwise from the top, and the colour of the hub ring.
PARTS = ((0x2a, 0x6f, 0xdb), (0xf0, 0x8c, 0x1a), (0x2f, 0xa8, 0x4f))
HUB = (0xd8, 0xdc, 0xe2)
OUTER, HUBR, HOLE = 0.48, 0.17, 0.075  # radii, as parts of the icon's width
GAP = 0.035  # width of the cuts between the parts


def sample(x, y):
    """Colour and coverage (0 or 1) at a point of the unit square."""
    dx, dy = x - 0.5, y - 0.5
    r = math.hypot(dx, dy)
    if r > OUTER or r < HOLE:
        return None
    if r < HUBR:
        return HUB
    angle = math.atan2(dx, -dy) % (2 * math.pi)  # 0 at the top, clockwise
    third = 2 * math.pi / 3
    for k in range(3):
        edge = k * third
        # Distance from the cut along the ray at `edge`.
        d = abs(dx * math.cos(edge) + dy * math.sin(edge))
        along = dx * math.sin(edge) - dy * math.cos(edge)
        if along > 0 and d < GAP / 2:
            return None
    part = int(angle // third) % 3
    red, green, blue = PARTS[part]
    # A little light from the upper left.
    shade = 1.0 + 0.25 * (0.5 - y) + 0.1 * (0.5 - x)
    return tuple(min(255, int(c * shade)) for c in (red, green, blue))


def render(size):
    """Rows of (r, g, b, a), top row first."""
    rows = []
    n = SAMPLES * SAMPLES
    for py in range(size):
        row = []
        for px in range(size):
            acc = [0, 0, 0]
            hits = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    c = sample((px + (sx + 0.5) / SAMPLES) / size,
                               (py + (sy + 0.5) / SAMPLES) / size)
                    if c is not None:
                        hits += 1
                        for i in range(3):
                            acc[i] += c[i]
            if hits:
                row.append(tuple(a // hits for a in acc) + (255 * hits // n,))
            else:
                row.append((0, 0, 0, 0))
        rows.append(row)
    return rows


def png(size, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    raw = b"".join(b"\0" + bytes(v for px in row for v in px) for row in rows)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def dib(size, rows):
    # BITMAPINFOHEADER with twice the height: the colour rows, then the mask.
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0, 0, 0, 0, 0, 0)
    colour = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    stride = (size + 31) // 32 * 4
    mask = b""
    for row in reversed(rows):
        bits = bytearray(stride)
        for x, px in enumerate(row):
            if px[3] == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bytes(bits)
    return header + colour + mask


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make-icon.py OUTPUT.ico")
    images = []
    for size in SIZES:
        rows = render(size)
        images.append((size, png(size, rows) if size >= 256 else dib(size, rows)))
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        dim = 0 if size >= 256 else size  # 0 stands for 256
        out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b"".join(data for _, data in images)
    with open(sys.argv[1], "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
