#!/usr/bin/env python3
"""Draws the pictures of the shell's side screens as PNGs: the joining screen's microphone
and telephone icons, the welcome page's logo and background, and the message rows' avatar.

Shapes come from make_drawn_images.py beside this script; run from anywhere.
"""
import os

import make_drawn_images as d

HERE = d.HERE

JOINING = {
    # A microphone on its stand.
    "enter_meet_mike": d.union(d.box(0.4, 0.15, 0.6, 0.55), d.disc(0.5, 0.15, 0.1), d.disc(0.5, 0.55, 0.1),
                               d.arc(0.5, 0.5, 0.25, 0, 180), d.polyline([(0.5, 0.75), (0.5, 0.88)]),
                               d.polyline([(0.35, 0.88), (0.65, 0.88)])),
    # A handset.
    "enter_meet_phone": d.union(d.arc(0.5, 0.5, 0.32, 120, 240), d.disc(0.28, 0.28, 0.1), d.disc(0.28, 0.72, 0.1)),
}

WELCOME_LOGO = {"logo": d.LOGO["about_logo"]}

EMAIL = {
    "login_type_email": d.union(d.minus(d.box(0.1, 0.25, 0.9, 0.75), d.box(0.16, 0.31, 0.84, 0.69)),
                                d.polyline([(0.12, 0.28), (0.5, 0.55), (0.88, 0.28)])),
}

SETS = [
    (os.path.join("default.bundle", "image"), JOINING, (40, 40), (0xFF, 0xFF, 0xFF)),
    (os.path.join("default.bundle", "image"), WELCOME_LOGO, (120, 100), (0xFF, 0xFF, 0xFF)),
    (os.path.join("default.bundle", "image"), EMAIL, (40, 40), (0x1E, 0x88, 0xE5)),
]


def background(width, height, top, bottom):
    """A vertical gradient from `top` to `bottom`, opaque."""
    rows = []
    for j in range(height):
        t = j / max(1, height - 1)
        c = bytes(round(a + (b - a) * t) for a, b in zip(top, bottom))
        rows.append(b"\0" + (c + b"\xff") * width)
    return b"".join(rows)


def main():
    # The shape pictures go through the drawing script's own writer, over this script's sets.
    d.SETS = SETS
    d.main()
    out = os.path.join(HERE, "default.bundle", "image")
    for scale, suffix in ((1, ""), (2, "@2x")):
        w, h = 375 * scale, 667 * scale
        with open(os.path.join(out, "main_bg" + suffix + ".png"), "wb") as f:
            f.write(d.png(w, h, background(w, h, (0x1E, 0x88, 0xE5), (0x0D, 0x2B, 0x5C))))


if __name__ == "__main__":
    main()
