#!/usr/bin/env python3
"""Draws the box settings pictures (the root list's row pictures, the check mark, the red
markers and the no-camera page) as 1x and @2x PNGs into default.bundle/tvbox/, with the
shapes of make_drawn_images.

Run from anywhere.
"""
import os

from make_drawn_images import arc, box, disc, minus, png, polyline, render, ring, triangle, union

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "default.bundle", "tvbox")
ORANGE = (0xFF, 0x8C, 0x00)
GREEN = (0x1A, 0xAD, 0x7B)
RED = (0xFF, 0x00, 0x00)
GREY = (0x99, 0x99, 0x99)

# An exclamation mark in a disc or a ring.
EXCLAIM = union(box(0.45, 0.22, 0.55, 0.6), disc(0.5, 0.74, 0.06))

# name: (width and height in points, colour, shape on a square as wide as the picture)
PICTURES = {
    # A television box with a light.
    "box": ((21, 22), ORANGE, union(polyline([(0.08, 0.3), (0.92, 0.3), (0.92, 0.75), (0.08, 0.75), (0.08, 0.3)]),
                                    disc(0.75, 0.53, 0.07))),
    # A person.
    "account": ((19, 22), ORANGE, union(ring(0.5, 0.33, 0.2), arc(0.5, 1.05, 0.42, 200, 340))),
    # A loudspeaker with a sound wave.
    "speaker": ((20, 20), ORANGE, union(triangle((0.1, 0.5), (0.55, 0.12), (0.55, 0.88)), box(0.1, 0.35, 0.3, 0.65),
                                        arc(0.55, 0.5, 0.3, 300, 60))),
    # A microphone on its stand.
    "mic": ((17.5, 25.5), ORANGE, union(box(0.35, 0.08, 0.65, 0.62), arc(0.5, 0.6, 0.32, 0, 180),
                                        polyline([(0.5, 0.92), (0.5, 1.2)]))),
    # A camera body with its lens.
    "camera": ((19, 22), ORANGE, union(polyline([(0.08, 0.35), (0.92, 0.35), (0.92, 0.9), (0.08, 0.9), (0.08, 0.35)]),
                                       ring(0.5, 0.62, 0.15), box(0.35, 0.22, 0.65, 0.35))),
    # A screen with "HD" bars.
    "resolution": ((18, 18), ORANGE, union(polyline([(0.08, 0.15), (0.92, 0.15), (0.92, 0.85), (0.08, 0.85),
                                                     (0.08, 0.15)]),
                                           box(0.3, 0.35, 0.4, 0.65), box(0.6, 0.35, 0.7, 0.65))),
    # An open book.
    "handbookview": ((19, 21), ORANGE, union(polyline([(0.5, 0.25), (0.1, 0.15), (0.1, 0.85), (0.5, 0.95),
                                                       (0.9, 0.85), (0.9, 0.15), (0.5, 0.25), (0.5, 0.95)]))),
    "checked": ((30, 30), GREEN, polyline([(0.2, 0.52), (0.42, 0.74), (0.82, 0.3)])),
    "info_solid_red": ((23, 23), RED, minus(disc(0.5, 0.5, 0.48), EXCLAIM)),
    "info_red": ((20, 20), RED, union(ring(0.5, 0.5, 0.4), EXCLAIM)),
    # A camera crossed out.
    "no_camera": ((143, 133), GREY, union(polyline([(0.15, 0.35), (0.7, 0.35), (0.7, 0.75), (0.15, 0.75), (0.15, 0.35)]),
                                          triangle((0.7, 0.55), (0.88, 0.4), (0.88, 0.7)),
                                          polyline([(0.1, 0.15), (0.9, 0.9)]))),
    # A loudspeaker crossed out.
    "no_speaker": ((101, 85), GREY, union(triangle((0.15, 0.5), (0.55, 0.15), (0.55, 0.85)), box(0.15, 0.38, 0.3, 0.62),
                                          polyline([(0.1, 0.1), (0.9, 0.8)]))),
    # A microphone crossed out.
    "no_mic": ((100, 95), GREY, union(box(0.42, 0.1, 0.58, 0.55), arc(0.5, 0.5, 0.25, 0, 180),
                                      polyline([(0.5, 0.75), (0.5, 0.88)]), polyline([(0.15, 0.1), (0.85, 0.85)]))),
    # A microphone with sound waves on both sides.
    "mic_recording": ((233, 112), ORANGE, union(box(0.46, 0.1, 0.54, 0.32), arc(0.5, 0.3, 0.1, 0, 180),
                                                arc(0.5, 0.22, 0.18, 300, 60), arc(0.5, 0.22, 0.18, 120, 240))),
    # A white microphone for the dark recording overlay.
    "recording": ((53, 83), (0xFF, 0xFF, 0xFF), union(box(0.35, 0.05, 0.65, 0.8), arc(0.5, 0.75, 0.3, 0, 180),
                                                      polyline([(0.5, 1.05), (0.5, 1.4)]))),
    # A small QR-like square for the download row's marker.
    "qt_code": ((23, 23), ORANGE, union(minus(box(0.05, 0.05, 0.42, 0.42), box(0.15, 0.15, 0.32, 0.32)),
                                        minus(box(0.58, 0.05, 0.95, 0.42), box(0.68, 0.15, 0.85, 0.32)),
                                        minus(box(0.05, 0.58, 0.42, 0.95), box(0.15, 0.68, 0.32, 0.85)),
                                        box(0.6, 0.6, 0.75, 0.75), box(0.8, 0.8, 0.95, 0.95))),
    # The white card behind the QR code.
    "qt_code_bg": ((254, 272), (0xFF, 0xFF, 0xFF), box(0, 0, 1, 1.1)),
}


def main():
    for name, ((width, height), colour, shape) in PICTURES.items():
        for scale, suffix in ((1, ""), (2, "@2x")):
            w, h = round(width * scale), round(height * scale)
            with open(os.path.join(OUT, name + suffix + ".png"), "wb") as f:
                f.write(png(w, h, render(shape, w, h, colour)))


if __name__ == "__main__":
    main()
