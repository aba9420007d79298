#!/usr/bin/env python3
"""Draws the programs' icon, a database drum with a check mark, into an .ico
file: 16, 24, 32 and 48 pixels as 32-bit bitmaps, 256 as PNG. Only the
standard library is needed; the result is checked in, so the build does not
run this.

Usage: make-icon.py OUT.ico
"""
import math
import struct
import sys
import zlib

DRUM_SIDE = (31, 104, 170)
DRUM_TOP = (104, 171, 228)
DRUM_BAND = (20, 70, 120)
CHECK = (46, 160, 67)
OUTLINE = (255, 255, 255)

CX, RX = 0.42, 0.30
TOP_Y, BOTTOM_Y, RY = 0.22, 0.78, 0.10
BANDS = (0.41, 0.60)
CHECK_POINTS = ((0.50, 0.66), (0.64, 0.82), (0.92, 0.44))


def ellipse_offset(x):
    """Half the drum's ellipse height at x, or None outside the drum."""
    u = (x - CX) / RX
    return None if abs(u) > 1 else RY * math.sqrt(1 - u * u)


def segment_distance(px, py, a, b):
    ax, ay = a
    bx, by = b
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - ax - t * dx, py - ay - t * dy)


def check_distance(x, y):
    return min(segment_distance(x, y, CHECK_POINTS[i], CHECK_POINTS[i + 1]) for i in range(len(CHECK_POINTS) - 1))


def sample(x, y):
    """The colour at (x, y) of the unit square, or None where it is clear."""
    d = check_distance(x, y)
    if d <= 0.045:
        return CHECK
    if d <= 0.085:
        return OUTLINE
    h = ellipse_offset(x)
    if h is None:
        return None
    if (x - CX) ** 2 / RX ** 2 + (y - TOP_Y) ** 2 / RY ** 2 <= 1:
        return DRUM_TOP
    if TOP_Y <= y <= BOTTOM_Y + h:
        for band in BANDS:
            if abs(y - (band + h)) <= 0.016:
                return DRUM_BAND
        return DRUM_SIDE
    return None


def render(size):
    """Rows of (r, g, b, a), top first, each pixel averaged over a grid."""
    grid = 4 if size < 128 else 2
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            r = g = b = covered = 0
            for sy in range(grid):
                for sx in range(grid):
                    colour = sample((px + (sx + 0.5) / grid) / size, (py + (sy + 0.5) / grid) / size)
                    if colour:
                        r, g, b = r + colour[0], g + colour[1], b + colour[2]
                        covered += 1
            if covered:
                row.append((r // covered, g // covered, b // covered, 255 * covered // (grid * grid)))
            else:
                row.append((0, 0, 0, 0))
        rows.append(row)
    return rows


def bitmap(size, rows):
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    stride = (size + 31) // 32 * 4
    mask = bytearray()
    for row in reversed(rows):
        line = bytearray(stride)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                line[x // 8] |= 0x80 >> (x % 8)
        mask += line
    return header + pixels + bytes(mask)


def png(size, rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    raw = b"".join(b"\0" + b"".join(bytes(p) for p in row) for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main(out):
    sizes = (16, 24, 32, 48, 256)
    images = [png(s, render(s)) if s == 256 else bitmap(s, render(s)) for s in sizes]
    offset = 6 + 16 * len(sizes)
    directory = struct.pack("<HHH", 0, 1, len(sizes))
    for size, image in zip(sizes, images):
        directory += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    with open(out, "wb") as f:
        f.write(directory + b"".join(images))


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(sys.argv[1])
