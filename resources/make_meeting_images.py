#!/usr/bin/env python3
"""Draws the meeting screens' pictures (tool bar, success overlays, detail rows, schedule) as
@2x PNGs into default.bundle/image/, with the shapes and the renderer of make_drawn_images.

Run from anywhere.
"""
import os

import make_drawn_images as base
from make_drawn_images import arc, polyline, triangle, union

OUT = os.path.join(base.HERE, "default.bundle", "image")
GREEN = (0x1A, 0xAD, 0x7B)
GREY = (0x66, 0x66, 0x66)
WHITE = (0xFF, 0xFF, 0xFF)

# name: (side in points, colour, shape in the unit square, y down)
PICTURES = {
    "ico_share": (24, GREY, union(polyline([(0.5, 0.12), (0.5, 0.62)]), triangle((0.5, 0.05), (0.3, 0.3), (0.7, 0.3)),
                                  polyline([(0.25, 0.45), (0.15, 0.45), (0.15, 0.88), (0.85, 0.88), (0.85, 0.45),
                                            (0.75, 0.45)]))),
    "ico_modif": (24, GREY, union(polyline([(0.2, 0.8), (0.75, 0.25)]), polyline([(0.15, 0.9), (0.9, 0.9)]))),
    "ico_del": (24, GREY, union(polyline([(0.15, 0.22), (0.85, 0.22)]), polyline([(0.4, 0.1), (0.6, 0.1)]),
                                polyline([(0.25, 0.3), (0.3, 0.9), (0.7, 0.9), (0.75, 0.3)]))),
    "share_selfvideo_success": (37, WHITE, union(arc(0.5, 0.5, 0.4, 0, 359.9),
                                                 polyline([(0.3, 0.52), (0.45, 0.66), (0.7, 0.38)]))),
    "meeting_host": (24, GREEN, union(arc(0.5, 0.32, 0.18, 0, 359.9), arc(0.5, 0.95, 0.38, 200, 340))),
    "meeting_time": (24, GREEN, union(arc(0.5, 0.5, 0.38, 0, 359.9), polyline([(0.5, 0.28), (0.5, 0.5), (0.68, 0.6)]))),
    "meeting_pwd": (24, GREEN, union(arc(0.5, 0.35, 0.18, 180, 359.9),
                                     polyline([(0.25, 0.5), (0.75, 0.5), (0.75, 0.88), (0.25, 0.88), (0.25, 0.5)]))),
    "no_meeting": (80, GREY, union(polyline([(0.15, 0.2), (0.85, 0.2), (0.85, 0.85), (0.15, 0.85), (0.15, 0.2)]),
                                   polyline([(0.15, 0.38), (0.85, 0.38)]), polyline([(0.35, 0.1), (0.35, 0.28)]),
                                   polyline([(0.65, 0.1), (0.65, 0.28)]))),
    "arrange": (24, WHITE, union(polyline([(0.5, 0.15), (0.5, 0.85)]), polyline([(0.15, 0.5), (0.85, 0.5)]))),
}


def main():
    for name, (side, colour, shape) in PICTURES.items():
        px = side * 2
        with open(os.path.join(OUT, name + "@2x.png"), "wb") as f:
            f.write(base.png(px, px, base.render(shape, px, px, colour)))


if __name__ == "__main__":
    main()
