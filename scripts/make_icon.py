#!/usr/bin/env python3
"""Writes icons/icon.ico: the till's emblem at 16, 24, 32, 48, 64, 128 and 256 pixels.

Each image is 32-bit RGBA stored as PNG inside the ICO, the form Windows expects for the large
sizes and loads for all of them. Only the standard library is used so the icon can be remade on
any machine; the output is deterministic, so the committed file only changes when this does.

    python3 scripts/make_icon.py [output.ico]
"""

import math
import os
import struct
import sys
import zlib

SIZES = (16, 24, 32, 48, 64, 128, 256)
DARK = (0x0B, 0x0B, 0x0C)
GOLD = (0xF5, 0xD6, 0x7B)
SUPERSAMPLE = 4  # per axis; enough to keep the ring and the diagonal smooth at 16 px


def inside_rounded_square(x, y, margin=0.03, radius=0.2):
    lo, hi = margin + radius, 1.0 - margin - radius
    dx = max(lo - x, 0.0, x - hi)
    dy = max(lo - y, 0.0, y - hi)
    return dx * dx + dy * dy <= radius * radius


def distance_to_segment(px, py, ax, ay, bx, by):
    vx, vy = bx - ax, by - ay
    t = ((px - ax) * vx + (py - ay) * vy) / (vx * vx + vy * vy)
    t = min(1.0, max(0.0, t))
    return math.hypot(px - (ax + t * vx), py - (ay + t * vy))


def is_gold(x, y):
    r = math.hypot(x - 0.5, y - 0.5)
    if 0.335 <= r <= 0.405:
        return True
    top, bottom = 0.31, 0.69
    if top <= y <= bottom and (0.35 <= x <= 0.43 or 0.57 <= x <= 0.65):
        return True
    return top <= y <= bottom and distance_to_segment(x, y, 0.39, top, 0.61, bottom) <= 0.045


def render(size):
    """RGBA rows of the emblem, anti-aliased by averaging sub-pixel samples."""
    rows = []
    n = SUPERSAMPLE
    for py in range(size):
        row = bytearray()
        for px in range(size):
            covered = gold = 0
            for sy in range(n):
                for sx in range(n):
                    x = (px + (sx + 0.5) / n) / size
                    y = (py + (sy + 0.5) / n) / size
                    if inside_rounded_square(x, y):
                        covered += 1
                        gold += is_gold(x, y)
            if covered == 0:
                row += bytes(4)
                continue
            mix = gold / covered
            colour = [round(d + (g - d) * mix) for d, g in zip(DARK, GOLD)]
            row += bytes(colour) + bytes([round(255 * covered / (n * n))])
        rows.append(bytes(row))
    return rows


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png(size, rows):
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA, no interlace
    raw = b"".join(b"\x00" + row for row in rows)  # filter type 0 on every row
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def ico(images):
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        edge = 0 if size == 256 else size  # a zero byte stands for 256
        out += struct.pack("<BBBBHHII", edge, edge, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(data for _, data in images)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "icons", "icon.ico")
    images = [(size, png(size, render(size))) for size in SIZES]
    with open(target, "wb") as f:
        f.write(ico(images))


if __name__ == "__main__":
    main()
