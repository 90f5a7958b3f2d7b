#!/usr/bin/env python3
"""Draws the default contact pictures avatar_01 ... avatar_21 as PNGs.

Each picture is a head-and-shoulders silhouette in white on a disc; the disc's hue steps
around the colour wheel from one picture to the next. Every pixel is sampled 4 x 4 times.
Run from the repository root; it writes the @2x files into resources/default.bundle/image/.
"""
import colorsys
import math
import os
import struct
import zlib

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "default.bundle", "image")
SIZE_PT = 40
COUNT = 21


def coverage(x, y):
    """0 outside the disc, 1 on the disc, 2 on the silhouette (unit square, y down)."""
    if math.hypot(x - 0.5, y - 0.5) > 0.5:
        return 0
    head = math.hypot(x - 0.5, y - 0.4) <= 0.17
    body = math.hypot((x - 0.5) / 0.3, (y - 0.92) / 0.3) <= 1
    return 2 if head or body else 1


def render(px, disc):
    n = 4
    rows = []
    for j in range(px):
        row = bytearray([0])
        for i in range(px):
            samples = [coverage((i + (a + 0.5) / n) / px, (j + (b + 0.5) / n) / px) for a in range(n) for b in range(n)]
            inside = sum(1 for s in samples if s) / len(samples)
            white = sum(1 for s in samples if s == 2) / max(1, sum(1 for s in samples if s))
            rgb = [round(c * (1 - white) + 255 * white) for c in disc]
            row += bytes(rgb) + bytes([round(255 * inside)])
        rows.append(bytes(row))
    return b"".join(rows)


def png(px, raw):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    header = struct.pack(">IIBBBBB", px, px, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def main():
    os.makedirs(OUT, exist_ok=True)
    px = SIZE_PT * 2
    for k in range(COUNT):
        disc = [round(255 * c) for c in colorsys.hsv_to_rgb(k / COUNT, 0.45, 0.85)]
        with open(os.path.join(OUT, "avatar_%02u@2x.png" % (k + 1)), "wb") as f:
            f.write(png(px, render(px, disc)))


if __name__ == "__main__":
    main()
