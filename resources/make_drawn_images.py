#!/usr/bin/env python3
"""Draws the application's own pictures as PNGs: the web screen's toolbar icons, the side
menu's and home screen's icons, the avatar placeholder and the product logo.

Each picture is a set of shapes on a transparent rectangle, anti-aliased by sampling every
pixel 4 x 4 times. Run from anywhere; it writes the 1x and @2x files into the bundles
beside this script.
"""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
STROKE = 0.09  # stroke half-width, in units of the picture's width


def disc(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) <= r


def ring(cx, cy, r):
    # A stroke that would pass the picture's side is thinned on the outside instead, so the
    # ring shows whole rather than cut flat where it meets the edges.
    outer = min(r + STROKE, cx, 1 - cx)
    return lambda x, y: r - STROKE <= math.hypot(x - cx, y - cy) <= outer


def box(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def scaled(shape, k):
    return lambda x, y: shape(x * k, y * k)


def minus(shape, hole):
    return lambda x, y: shape(x, y) and not hole(x, y)


def seg_dist(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def polyline(points):
    segs = list(zip(points, points[1:]))
    return lambda x, y: min(seg_dist(x, y, *a, *b) for a, b in segs) <= STROKE


def union(*shapes):
    return lambda x, y: any(s(x, y) for s in shapes)


def arc(cx, cy, r, start_deg, end_deg, half=STROKE):
    def inside(x, y):
        a = math.degrees(math.atan2(y - cy, x - cx)) % 360
        lo, hi = start_deg % 360, end_deg % 360
        on_arc = lo <= a <= hi if lo <= hi else (a >= lo or a <= hi)
        return on_arc and abs(math.hypot(x - cx, y - cy) - r) <= half
    return inside


def capsule(a, b, half):
    """A bar from a to b with round ends, `half` wide on each side."""
    return lambda x, y: seg_dist(x, y, *a, *b) <= half


def on_circle(cx, cy, r, deg):
    return (cx + r * math.cos(math.radians(deg)), cy + r * math.sin(math.radians(deg)))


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


# Unit square (the logo: unit width), y down.
WEB_ICONS = {
    "WebView_home": union(polyline([(0.15, 0.5), (0.5, 0.17), (0.85, 0.5)]),
                          polyline([(0.27, 0.45), (0.27, 0.85), (0.73, 0.85), (0.73, 0.45)])),
    "WebView_Backward": polyline([(0.65, 0.15), (0.3, 0.5), (0.65, 0.85)]),
    "WebView_Forward": polyline([(0.35, 0.15), (0.7, 0.5), (0.35, 0.85)]),
    "WebView_Refresh": union(arc(0.5, 0.52, 0.3, 320, 250),
                             triangle((0.5, 0.06), (0.5, 0.38), (0.72, 0.22))),
    "WebView_Stop": union(polyline([(0.22, 0.22), (0.78, 0.78)]), polyline([(0.78, 0.22), (0.22, 0.78)])),
}

MENU_ICONS = {
    "menu_setting": union(ring(0.5, 0.5, 0.22),
                          *[polyline([(0.5 + 0.3 * math.cos(a), 0.5 + 0.3 * math.sin(a)),
                                      (0.5 + 0.42 * math.cos(a), 0.5 + 0.42 * math.sin(a))])
                            for a in [i * math.pi / 4 for i in range(8)]]),
    "menu_contact": union(ring(0.5, 0.33, 0.16), arc(0.5, 0.95, 0.38, 200, 340)),
    "icon_wex": union(ring(0.4, 0.42, 0.26), ring(0.64, 0.6, 0.2)),
    "more": union(polyline([(0.15, 0.25), (0.85, 0.25)]), polyline([(0.15, 0.5), (0.85, 0.5)]),
                  polyline([(0.15, 0.75), (0.85, 0.75)])),
    "meeting": union(ring(0.35, 0.35, 0.13), arc(0.35, 0.85, 0.3, 200, 340), ring(0.7, 0.4, 0.1),
                     arc(0.7, 0.85, 0.22, 220, 330)),
    "cancel": union(polyline([(0.2, 0.2), (0.8, 0.8)]), polyline([(0.8, 0.2), (0.2, 0.8)])),
}

SCAN_ICONS = {
    "scanentermeeting": union(polyline([(0.1, 0.35), (0.1, 0.1), (0.35, 0.1)]),
                              polyline([(0.65, 0.1), (0.9, 0.1), (0.9, 0.35)]),
                              polyline([(0.9, 0.65), (0.9, 0.9), (0.65, 0.9)]),
                              polyline([(0.35, 0.9), (0.1, 0.9), (0.1, 0.65)]),
                              polyline([(0.22, 0.5), (0.78, 0.5)])),
}

# The box main control screen, drawn on a 1 x 1 square unless the set says otherwise.
CONTROL_ICONS = {
    # Attendee list: two people side by side.
    "meettingList": union(ring(0.5, 0.5, 0.45), ring(0.38, 0.4, 0.1), arc(0.38, 0.75, 0.18, 200, 340),
                          ring(0.63, 0.42, 0.08), arc(0.63, 0.74, 0.14, 210, 330)),
    # Exit: a door frame with an arrow leaving it.
    "exit": union(ring(0.5, 0.5, 0.45), polyline([(0.55, 0.3), (0.3, 0.3), (0.3, 0.7), (0.55, 0.7)]),
                  polyline([(0.45, 0.5), (0.78, 0.5)]), polyline([(0.68, 0.4), (0.78, 0.5), (0.68, 0.6)])),
}

# The zoom scale (70 x 30 points: ten ticks) and the zoom indicator behind the step label.
# The white step label lies over the upper two thirds of the scale, so the ticks stand along
# its bottom edge and the indicator's pointer below the scale, both clear of the text.
ZOOM_SCALE = {
    "multipleCount": union(*[box(0.04 + 0.1 * i, 0.33 if i % 5 == 0 else 0.36, 0.06 + 0.1 * i, 0.42) for i in range(10)]),
}
ZOOM_INDICATOR = {
    # 100 x 20, drawn stretched over the indicator's frame (about twice as wide and high),
    # which starts 2 points below the scale's top: the pointer lies under the scale's ticks.
    "multiple": triangle((0.5, 0.125), (0.47, 0.16), (0.53, 0.16)),
}
# A one-point line across the bar's top edge.
SEPARATOR = {"separatorLine": box(0, 0, 1, 1)}

# The pairing screen: the scan window's corner brackets, the sweeping line (a band that
# fades towards its top) and the settings button's outline, pressed darker.
SCAN_FRAME = {
    "yellow": union(polyline([(0.02, 0.2), (0.02, 0.02), (0.2, 0.02)]), polyline([(0.8, 0.02), (0.98, 0.02), (0.98, 0.2)]),
                    polyline([(0.98, 0.8), (0.98, 0.98), (0.8, 0.98)]), polyline([(0.2, 0.98), (0.02, 0.98), (0.02, 0.8)])),
}
SCAN_LINE = {"scan_code_line": lambda x, y: 0.1 <= x <= 0.9 and 0.9 <= y <= 0.93}
BUTTONS = {
    "button_normal": minus(box(0, 0, 1, 1), box(0.05, 0.05, 0.95, 0.95)),
}
BUTTONS_PRESSED = {
    "button_press": box(0, 0, 1, 1),
}
# A button waiting for the box: slate, dark enough for a white title to read on it.
BUTTONS_DISABLED = {
    "button_disabled": box(0, 0, 1, 1),
}

# The application icon: the logo's screen and remote on a rounded tile.
ICON = {
    "icon": minus(box(0, 0, 1, 1), union(minus(box(0.12, 0.22, 0.62, 0.6), box(0.18, 0.28, 0.56, 0.54)),
                                         box(0.33, 0.6, 0.41, 0.68), box(0.22, 0.68, 0.52, 0.73),
                                         minus(box(0.7, 0.25, 0.88, 0.8), box(0.75, 0.3, 0.83, 0.75)))),
}

# The logo, drawn 1.2 wide for 1 high: a screen beside a remote control.
LOGO = {
    "about_logo": scaled(union(minus(box(0.1, 0.15, 0.75, 0.6), box(0.16, 0.21, 0.69, 0.54)), box(0.38, 0.6, 0.47, 0.7),
                        box(0.25, 0.7, 0.6, 0.75), minus(box(0.85, 0.2, 1.1, 0.85), box(0.9, 0.25, 1.05, 0.8)),
                        disc(0.975, 0.38, 0.05), disc(0.975, 0.55, 0.035), disc(0.975, 0.68, 0.035)), 1.2),
}

# (folder, pictures, width and height in points, colour)
SETS = [
    (os.path.join("UIWebLoaderView.bundle", "images"), WEB_ICONS, (24, 24), (0x44, 0x44, 0x44)),
    (os.path.join("default.bundle", "image"), MENU_ICONS, (30, 30), (0xFF, 0xFF, 0xFF)),
    (os.path.join("default.bundle", "tvbox"), SCAN_ICONS, (25, 25), (0xFF, 0xFF, 0xFF)),
    (os.path.join("default.bundle", "tvbox"), CONTROL_ICONS, (52, 52), (0xFF, 0x8C, 0x00)),
    (os.path.join("default.bundle", "tvbox"), ZOOM_SCALE, (70, 30), (0xFF, 0xFF, 0xFF)),
    (os.path.join("default.bundle", "tvbox"), ZOOM_INDICATOR, (100, 20), (0xFF, 0xFF, 0xFF)),
    (os.path.join("default.bundle", "tvbox"), SEPARATOR, (16, 1), (0xDD, 0xDD, 0xDD)),
    (os.path.join("default.bundle", "tvbox"), SCAN_FRAME, (60, 60), (0xFF, 0xC8, 0x00)),
    (os.path.join("default.bundle", "tvbox"), SCAN_LINE, (100, 100), (0x33, 0xDD, 0x66)),
    (os.path.join("default.bundle", "tvbox"), BUTTONS, (40, 40), (0x1E, 0x88, 0xE5)),
    (os.path.join("default.bundle", "tvbox"), BUTTONS_PRESSED, (40, 40), (0x1E, 0x88, 0xE5)),
    (os.path.join("default.bundle", "tvbox"), BUTTONS_DISABLED, (40, 40), (0x66, 0x71, 0x7F)),
    (os.path.join("default.bundle", "image"), LOGO, (120, 100), (0x1E, 0x88, 0xE5)),
    (os.path.join("default.bundle", "image"), ICON, (60, 60), (0x1E, 0x88, 0xE5)),
]


def render(shape, width, height, color):
    rows = []
    n = 4
    for j in range(height):
        row = bytearray([0])  # filter: none
        for i in range(width):
            # Both axes in units of the width, so shapes keep their proportions.
            hits = sum(shape((i + (a + 0.5) / n) / width, (j + (b + 0.5) / n) / width) for a in range(n) for b in range(n))
            row += bytes(color) + bytes([round(255 * hits / (n * n))])
        rows.append(bytes(row))
    return b"".join(rows)


def png(width, height, raw):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def write_sets(sets):
    """Writes the 1x and @2x file of every picture of (folder, pictures, size, colour) sets."""
    for folder, pictures, (width, height), color in sets:
        out = os.path.join(HERE, folder)
        os.makedirs(out, exist_ok=True)
        for name, shape in pictures.items():
            for scale, suffix in ((1, ""), (2, "@2x")):
                w, h = width * scale, height * scale
                with open(os.path.join(out, name + suffix + ".png"), "wb") as f:
                    f.write(png(w, h, render(shape, w, h, color)))


def main():
    write_sets(SETS)


if __name__ == "__main__":
    main()
