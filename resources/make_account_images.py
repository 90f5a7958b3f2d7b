#!/usr/bin/env python3
"""Draws the account screens' pictures as PNGs with the strokes of make_drawn_images.py.

"right": the white check mark of the "sent again" overlay, 37 points square.
"edit_avatar_btn_normal": the profile avatar's edit badge, a pencil in the main colour, 24 points square. Run from the
repository root; it writes the 1x and @2x files into resources/default.bundle/image/.
"""
import os

import make_drawn_images as draw

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "default.bundle", "image")
SIZE_PT = 37
COLOR = (0xFF, 0xFF, 0xFF)
MAIN = (0x2A, 0xB2, 0xB5)
# name: (shape, side in points, colour)
ICONS = {
    "right": (draw.polyline([(0.18, 0.52), (0.42, 0.76), (0.84, 0.26)]), SIZE_PT, COLOR),
    "edit_avatar_btn_normal": (draw.polyline([(0.2, 0.8), (0.3, 0.55), (0.7, 0.15), (0.85, 0.3), (0.45, 0.7),
                                              (0.2, 0.8), (0.8, 0.8)]), 24, MAIN),
}


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, (shape, side, color) in ICONS.items():
        for scale, suffix in ((1, ""), (2, "@2x")):
            px = side * scale
            with open(os.path.join(OUT, name + suffix + ".png"), "wb") as f:
                f.write(draw.png(px, px, draw.render(shape, px, px, color)))


if __name__ == "__main__":
    main()
