#!/usr/bin/env python3
"""Draws the box dial pad's pictures (the dial and delete keys) and the audio waiting page's
pictures (network voice, telephone voice) as 1x and @2x PNGs into default.bundle/tvbox/,
with the shapes of make_drawn_images.

Run from anywhere.
"""
import os

from make_drawn_images import arc, box, disc, png, polyline, render, ring, triangle, union

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "default.bundle", "tvbox")
WHITE = (0xFF, 0xFF, 0xFF)
GREY = (0x92, 0x95, 0x99)
YELLOW = (0xF5, 0xA6, 0x23)

# A telephone handset: two ear pieces joined by a curved grip.
HANDSET = union(arc(0.5, 0.5, 0.32, 120, 240), disc(0.3, 0.22, 0.1), disc(0.3, 0.78, 0.1))

# name: (width and height in points, colour, shape on a square as wide as the picture)
PICTURES = {
    "dial": ((30, 30), WHITE, HANDSET),
    # A key with a cross: delete the last character.
    "clear": ((26, 19), GREY, union(polyline([(0.3, 0.05), (0.95, 0.05), (0.95, 0.68), (0.3, 0.68), (0.05, 0.365),
                                              (0.3, 0.05)]),
                                    polyline([(0.48, 0.2), (0.75, 0.53)]), polyline([(0.75, 0.2), (0.48, 0.53)]))),
    # A microphone in a circle: joining over the network.
    "micJoinConf": ((102, 102), YELLOW, union(ring(0.5, 0.5, 0.45), box(0.42, 0.22, 0.58, 0.55),
                                              arc(0.5, 0.5, 0.17, 0, 180), polyline([(0.5, 0.67), (0.5, 0.78)]))),
    # A handset in a circle: waiting for the telephone call.
    "telJoinConf": ((102, 102), YELLOW, union(ring(0.5, 0.5, 0.45), arc(0.52, 0.5, 0.2, 120, 240),
                                              disc(0.4, 0.33, 0.06), disc(0.4, 0.67, 0.06),
                                              triangle((0.66, 0.3), (0.78, 0.3), (0.72, 0.4)))),
}


def main():
    for name, ((width, height), colour, shape) in PICTURES.items():
        for scale, suffix in ((1, ""), (2, "@2x")):
            w, h = width * scale, height * scale
            with open(os.path.join(OUT, name + suffix + ".png"), "wb") as f:
                f.write(png(w, h, render(shape, w, h, colour)))


if __name__ == "__main__":
    main()
