#!/usr/bin/env python3
"""Draws the account screens' pictures as PNGs with the strokes of make_drawn_images.py.

"right": the white check mark of the "sent again" overlay, 37 points square. Run from the
repository root; it writes the 1x and @2x files into resources/default.bundle/image/.
"""
import os

import make_drawn_images as draw

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "default.bundle", "image")
SIZE_PT = 37
ICONS = {
    "right": draw.polyline([(0.18, 0.52), (0.42, 0.76), (0.84, 0.26)]),
}


COLOR = (0xFF, 0xFF, 0xFF)


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, shape in ICONS.items():
        for scale, suffix in ((1, ""), (2, "@2x")):
            px = SIZE_PT * scale
            with open(os.path.join(OUT, name + suffix + ".png"), "wb") as f:
                f.write(draw.png(px, px, draw.render(shape, px, px, COLOR)))


if __name__ == "__main__":
    main()
