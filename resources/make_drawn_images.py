#!/usr/bin/env python3
"""Draws the web screen's toolbar icons (home, back, forward, refresh, stop) as PNGs.

Each icon is a set of thick strokes on a transparent square, anti-aliased by sampling every
pixel 4 x 4 times. Run from the repository root; it writes the 1x and @2x files into
resources/UIWebLoaderView.bundle/images/.
"""
import math
import os
import struct
import zlib

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "UIWebLoaderView.bundle", "images")
SIZE_PT = 24
COLOR = (0x44, 0x44, 0x44)
STROKE = 0.09  # stroke half-width, in units of the icon side


def seg_dist(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def polyline(points):
    segs = list(zip(points, points[1:]))
    return lambda x, y: min(seg_dist(x, y, *a, *b) for a, b in segs) <= STROKE


def union(*shapes):
    return lambda x, y: any(s(x, y) for s in shapes)


def arc(cx, cy, r, start_deg, end_deg):
    def inside(x, y):
        a = math.degrees(math.atan2(y - cy, x - cx)) % 360
        lo, hi = start_deg % 360, end_deg % 360
        on_arc = lo <= a <= hi if lo <= hi else (a >= lo or a <= hi)
        return on_arc and abs(math.hypot(x - cx, y - cy) - r) <= STROKE
    return inside


def triangle(p1, p2, p3):
    def sign(a, b, c):
        return (a[0] - c[0]) * (b[1] - c[1]) - (b[0] - c[0]) * (a[1] - c[1])

    def inside(x, y):
        p = (x, y)
        d1, d2, d3 = sign(p, p1, p2), sign(p, p2, p3), sign(p, p3, p1)
        neg = d1 < 0 or d2 < 0 or d3 < 0
        pos = d1 > 0 or d2 > 0 or d3 > 0
        return not (neg and pos)
    return inside


# Unit square, y down.
ICONS = {
    "WebView_home": union(polyline([(0.15, 0.5), (0.5, 0.17), (0.85, 0.5)]),
                          polyline([(0.27, 0.45), (0.27, 0.85), (0.73, 0.85), (0.73, 0.45)])),
    "WebView_Backward": polyline([(0.65, 0.15), (0.3, 0.5), (0.65, 0.85)]),
    "WebView_Forward": polyline([(0.35, 0.15), (0.7, 0.5), (0.35, 0.85)]),
    "WebView_Refresh": union(arc(0.5, 0.52, 0.3, 320, 250),
                             triangle((0.5, 0.06), (0.5, 0.38), (0.72, 0.22))),
    "WebView_Stop": union(polyline([(0.22, 0.22), (0.78, 0.78)]), polyline([(0.78, 0.22), (0.22, 0.78)])),
}


def render(shape, px):
    rows = []
    n = 4
    for j in range(px):
        row = bytearray([0])  # filter: none
        for i in range(px):
            hits = sum(shape((i + (a + 0.5) / n) / px, (j + (b + 0.5) / n) / px) for a in range(n) for b in range(n))
            row += bytes(COLOR) + bytes([round(255 * hits / (n * n))])
        rows.append(bytes(row))
    return b"".join(rows)


def png(px, raw):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    header = struct.pack(">IIBBBBB", px, px, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, shape in ICONS.items():
        for scale, suffix in ((1, ""), (2, "@2x")):
            px = SIZE_PT * scale
            with open(os.path.join(OUT, name + suffix + ".png"), "wb") as f:
                f.write(png(px, render(shape, px)))


if __name__ == "__main__":
    main()
