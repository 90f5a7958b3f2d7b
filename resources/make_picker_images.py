#!/usr/bin/env python3
"""Draws the contact picker's pictures as PNGs (@2x) into resources/default.bundle/image/.

tab_multicall: two grey people side by side, the picker's empty-state picture (80 points).
firm_logo: a plain building on a blue square, the neutral picture of the firm header (30 points).
Every pixel is sampled 4 x 4 times. Run from the repository root.
"""
import math
import os
import struct
import zlib

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "default.bundle", "image")


def people(x, y):
    def person(cx):
        head = math.hypot(x - cx, y - 0.36) <= 0.11
        body = math.hypot((x - cx) / 0.2, (y - 0.78) / 0.22) <= 1 and y <= 0.8
        return head or body
    return (0xB0, 0xB0, 0xB0) if person(0.36) or person(0.64) else None


def firm(x, y):
    if not (0.05 <= x <= 0.95 and 0.05 <= y <= 0.95):
        return None
    building = 0.3 <= x <= 0.7 and 0.2 <= y <= 0.85
    window = building and (int((x - 0.3) / 0.1) % 2 == 1) and (int((y - 0.2) / 0.1) % 2 == 1) and y < 0.75
    if building and not window:
        return (0xFF, 0xFF, 0xFF)
    return (0x2E, 0x8B, 0xD8)


def render(shape, px):
    n = 4
    rows = []
    for j in range(px):
        row = bytearray([0])
        for i in range(px):
            hits = [shape((i + (a + 0.5) / n) / px, (j + (b + 0.5) / n) / px) for a in range(n) for b in range(n)]
            colours = [h for h in hits if h]
            if colours:
                rgb = [round(sum(c[k] for c in colours) / len(colours)) for k in range(3)]
                row += bytes(rgb) + bytes([round(255 * len(colours) / len(hits))])
            else:
                row += bytes([0, 0, 0, 0])
        rows.append(bytes(row))
    return b"".join(rows)


def png(px, raw):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    header = struct.pack(">IIBBBBB", px, px, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, shape, points in (("tab_multicall", people, 80), ("firm_logo", firm, 30)):
        with open(os.path.join(OUT, name + "@2x.png"), "wb") as f:
            f.write(png(points * 2, render(shape, points * 2)))


if __name__ == "__main__":
    main()
