#!/usr/bin/env python3
"""Draws the account screens' pictures as PNGs with the strokes of make_drawn_images.py.

"right": the white check mark of the "sent again" overlay, 37 points square.
"edit_avatar_btn_normal": the profile avatar's edit badge, a pencil in the main colour, 24 points square.
The sign-in screen's: "login_userId_leftview" and "login_pwd_leftview", grey row icons (a person, a padlock) for the
37-point margin; "login_type_phone", a mobile phone in the main blue, readable on the phone button's light blue disc;
"Login_default_avator", the grey placeholder avatar of the 112-point header. Run from the repository root; it writes
the 1x and @2x files into resources/default.bundle/image/.
"""
import math
import os

import make_drawn_images as draw

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "default.bundle", "image")
SIZE_PT = 37
COLOR = (0xFF, 0xFF, 0xFF)
MAIN = (0x2A, 0xB2, 0xB5)
GREY = (0x99, 0x99, 0x99)
BLUE = (0x1E, 0x88, 0xE5)
PLACEHOLDER_DISC = (0xC4, 0xC9, 0xD0)
# name: (shape, side in points, colour)
ICONS = {
    "right": (draw.polyline([(0.18, 0.52), (0.42, 0.76), (0.84, 0.26)]), SIZE_PT, COLOR),
    "edit_avatar_btn_normal": (draw.polyline([(0.2, 0.8), (0.3, 0.55), (0.7, 0.15), (0.85, 0.3), (0.45, 0.7),
                                              (0.2, 0.8), (0.8, 0.8)]), 24, MAIN),
    "login_userId_leftview": (draw.union(draw.ring(0.5, 0.32, 0.17), draw.arc(0.5, 0.98, 0.4, 200, 340)), 20, GREY),
    "login_pwd_leftview": (draw.union(draw.minus(draw.box(0.16, 0.42, 0.84, 0.94), draw.box(0.3, 0.56, 0.7, 0.8)),
                                      draw.arc(0.5, 0.42, 0.22, 180, 360), draw.box(0.45, 0.62, 0.55, 0.74)), 20, GREY),
    # A mobile phone: its body, screen and home button.
    "login_type_phone": (draw.minus(draw.box(0.24, 0.04, 0.76, 0.96),
                                    draw.union(draw.box(0.33, 0.16, 0.67, 0.72), draw.disc(0.5, 0.84, 0.05))), 22, BLUE),
}
PLACEHOLDER_PT = 112


def placeholder(px):
    """A grey disc with a white head and shoulders that keep clear of its rim, so the disc
    stays round on a white screen; 4 x 4 samples a pixel."""
    n = 4
    rows = []
    for j in range(px):
        row = bytearray([0])
        for i in range(px):
            disc = white = 0
            for a in range(n):
                for b in range(n):
                    x, y = (i + (a + 0.5) / n) / px, (j + (b + 0.5) / n) / px
                    r = math.hypot(x - 0.5, y - 0.5)
                    if r > 0.5:
                        continue
                    disc += 1
                    head = math.hypot(x - 0.5, y - 0.38) <= 0.16
                    body = math.hypot((x - 0.5) / 0.28, (y - 0.86) / 0.28) <= 1
                    white += 1 if r <= 0.44 and (head or body) else 0
            share = white / max(1, disc)
            row += bytes(round(c * (1 - share) + 255 * share) for c in PLACEHOLDER_DISC) + bytes([round(255 * disc / (n * n))])
        rows.append(bytes(row))
    return b"".join(rows)


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, (shape, side, color) in ICONS.items():
        for scale, suffix in ((1, ""), (2, "@2x")):
            px = side * scale
            with open(os.path.join(OUT, name + suffix + ".png"), "wb") as f:
                f.write(draw.png(px, px, draw.render(shape, px, px, color)))
    for scale, suffix in ((1, ""), (2, "@2x")):
        px = PLACEHOLDER_PT * scale
        with open(os.path.join(OUT, "Login_default_avator" + suffix + ".png"), "wb") as f:
            f.write(draw.png(px, px, placeholder(px)))


if __name__ == "__main__":
    main()
