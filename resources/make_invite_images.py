#!/usr/bin/env python3
"""Draws the invitation screens' pictures (the contacts-and-invite header rows and its
menu of other invitation ways, the send buttons of the scheduling panels, the invite
chooser's tiles and the download page's share tiles) as 1x and @2x PNGs into
default.bundle/image/, with the shapes and the renderer of make_drawn_images.

Run from anywhere.
"""
import os

import make_drawn_images as base
from make_drawn_images import arc, box, disc, minus, polyline, ring, union

OUT = os.path.join(base.HERE, "default.bundle", "image")
GREEN = (0x1A, 0xAD, 0x19)
BLUE = (0x12, 0xB7, 0xF5)
ORANGE = (0xF5, 0x9A, 0x23)
GREY = (0x66, 0x66, 0x66)
WHITE = (0xFF, 0xFF, 0xFF)
RED = (0xE6, 0x4A, 0x3C)
TEAL = (0x1A, 0xAD, 0x7B)

BUBBLES = union(minus(disc(0.4, 0.42, 0.3), disc(0.4, 0.42, 0.2)), minus(disc(0.66, 0.62, 0.22), disc(0.66, 0.62, 0.13)),
                disc(0.3, 0.4, 0.04), disc(0.5, 0.4, 0.04))
PERSON = union(ring(0.5, 0.36, 0.14), arc(0.5, 0.85, 0.3, 200, 340))
PENGUIN = union(ring(0.5, 0.32, 0.2), arc(0.5, 0.62, 0.3, 160, 380),
                polyline([(0.3, 0.9), (0.45, 0.82)]), polyline([(0.7, 0.9), (0.55, 0.82)]))
ENVELOPE = union(minus(box(0.15, 0.25, 0.85, 0.75), box(0.2, 0.3, 0.8, 0.7)),
                 polyline([(0.17, 0.28), (0.5, 0.52), (0.83, 0.28)]))
HANDSET = union(arc(0.5, 0.5, 0.36, 135, 315), disc(0.27, 0.27, 0.1), disc(0.73, 0.73, 0.1))
SHUTTER = union(ring(0.5, 0.5, 0.3), polyline([(0.5, 0.2), (0.62, 0.45)]), polyline([(0.8, 0.5), (0.55, 0.62)]),
                polyline([(0.5, 0.8), (0.38, 0.55)]), polyline([(0.2, 0.5), (0.45, 0.38)]))

# name: (side in points, colour, shape in the unit square, y down)
PICTURES = {
    # Two speech bubbles.
    "contact_weixin": (40, GREEN, BUBBLES),
    # An address book: a cover with a person on it.
    "contact_address": (40, ORANGE, union(minus(box(0.2, 0.1, 0.8, 0.9), box(0.27, 0.17, 0.73, 0.83)),
                                          ring(0.5, 0.4, 0.1), arc(0.5, 0.78, 0.18, 200, 340),
                                          polyline([(0.12, 0.3), (0.2, 0.3)]), polyline([(0.12, 0.7), (0.2, 0.7)]))),
    # A penguin's outline.
    "icon_qq": (24, BLUE, PENGUIN),
    # A handset.
    "icon_dialPhone": (24, GREY, HANDSET),
    # Send buttons of the scheduling panels (white on the button's colour).
    "icon_tongxun": (20, WHITE, PERSON),
    "icon_yj": (20, WHITE, ENVELOPE),
    # The invite chooser's tiles and the download page's share tiles.
    "inv_address": (60, ORANGE, union(PERSON, ring(0.5, 0.5, 0.46))),
    "inv_phone": (60, TEAL, union(HANDSET, ring(0.5, 0.5, 0.46))),
    "inv_qq": (60, BLUE, union(PENGUIN, ring(0.5, 0.5, 0.46))),
    "inv_email": (60, RED, union(ENVELOPE, ring(0.5, 0.5, 0.46))),
    "inv_weixin": (60, GREEN, union(BUBBLES, ring(0.5, 0.5, 0.46))),
    "shareQR_wxTimeline": (60, GREEN, union(SHUTTER, ring(0.5, 0.5, 0.46))),
}


def main():
    for name, (side, colour, shape) in PICTURES.items():
        for scale, suffix in ((1, ""), (2, "@2x")):
            px = side * scale
            with open(os.path.join(OUT, name + suffix + ".png"), "wb") as f:
                f.write(base.png(px, px, base.render(shape, px, px, colour)))


if __name__ == "__main__":
    main()
