#!/usr/bin/env python3
"""Draws the pictures of the box conference screens (attendee rows, meeting manager, the
layout editor's switches, capacity tip and bottom bar) as
PNGs into default.bundle/tvbox, with the shape helpers of make_drawn_images.py. Run from
anywhere.
"""
import os

from make_drawn_images import arc, box, capsule, disc, minus, on_circle, polyline, ring, triangle, union, write_sets

ORANGE = (0xFF, 0x8C, 0x00)
GREY = (0x88, 0x88, 0x88)
BLUE = (0x1E, 0x88, 0xE5)
RED = (0xE5, 0x39, 0x35)

SCREEN = minus(box(0.1, 0.2, 0.9, 0.72), box(0.17, 0.27, 0.83, 0.65))
STAND = union(box(0.45, 0.72, 0.55, 0.8), box(0.3, 0.8, 0.7, 0.85))
PERSON = union(ring(0.5, 0.36, 0.16), arc(0.5, 0.95, 0.36, 200, 340))
SPEAKER = box(0.12, 0.36, 0.3, 0.64)
CONE = triangle((0.3, 0.36), (0.55, 0.12), (0.55, 0.88))
MIC = union(minus(box(0.38, 0.12, 0.62, 0.58), box(0.44, 0.18, 0.56, 0.52)), arc(0.5, 0.45, 0.22, 0, 180),
            polyline([(0.5, 0.67), (0.5, 0.85)]))
# A telephone handset: the grip bends round a point up to the right, and the ear and mouth
# cups at its ends turn in towards that point.
HANDSET_CENTRE, HANDSET_RADIUS = (0.82, 0.18), 0.6
HANDSET = union(arc(*HANDSET_CENTRE, HANDSET_RADIUS, 100, 170, half=0.09),
                *[capsule(on_circle(*HANDSET_CENTRE, HANDSET_RADIUS - 0.02, end),
                          on_circle(*HANDSET_CENTRE, HANDSET_RADIUS - 0.2, end), 0.13) for end in (167, 103)])
CROSS = union(polyline([(0.2, 0.2), (0.8, 0.8)]), polyline([(0.8, 0.2), (0.2, 0.8)]))

ICONS = {
    "display": union(ring(0.5, 0.5, 0.42), polyline([(0.28, 0.5), (0.44, 0.66), (0.72, 0.36)])),
    "unCheckVideo": union(ring(0.5, 0.5, 0.42), disc(0.5, 0.5, 0.18)),
    "undisplay": ring(0.5, 0.5, 0.42),
    "noVideo": union(ring(0.5, 0.5, 0.42), polyline([(0.22, 0.78), (0.78, 0.22)])),
    "desktop": union(SCREEN, STAND),
    "pc": union(minus(box(0.15, 0.2, 0.85, 0.65), box(0.22, 0.27, 0.78, 0.58)), box(0.05, 0.7, 0.95, 0.78)),
    "phone": HANDSET,
    "voice": MIC,
    "mute_vocie": union(MIC, polyline([(0.2, 0.15), (0.8, 0.85)])),
    "set_speaker": union(SPEAKER, CONE, polyline([(0.68, 0.35), (0.76, 0.5), (0.68, 0.65)])),
    "kick_out": union(PERSON, polyline([(0.7, 0.15), (0.9, 0.35)]), polyline([(0.9, 0.15), (0.7, 0.35)])),
    "return": polyline([(0.65, 0.15), (0.3, 0.5), (0.65, 0.85)]),
    "mute_all": union(MIC, ring(0.5, 0.5, 0.47)),
    "cancel_mute_all": union(MIC, ring(0.5, 0.5, 0.47), polyline([(0.18, 0.18), (0.82, 0.82)])),
}
FRAME = minus(box(0.08, 0.14, 0.92, 0.86), box(0.14, 0.2, 0.86, 0.8))
TEETH = union(box(0.45, 0.1, 0.55, 0.25), box(0.45, 0.75, 0.55, 0.9), box(0.1, 0.45, 0.25, 0.55),
              box(0.75, 0.45, 0.9, 0.55))
EDITOR = {
    "amplify": union(FRAME, box(0.2, 0.26, 0.62, 0.74), box(0.67, 0.26, 0.8, 0.46), box(0.67, 0.54, 0.8, 0.74)),
    "average": union(FRAME, box(0.2, 0.26, 0.47, 0.47), box(0.53, 0.26, 0.8, 0.47), box(0.2, 0.53, 0.47, 0.74),
                     box(0.53, 0.53, 0.8, 0.74)),
    "confMgr": union(ring(0.36, 0.36, 0.13), arc(0.36, 0.92, 0.3, 200, 340), ring(0.66, 0.36, 0.13),
                     arc(0.66, 0.92, 0.3, 200, 340)),
    "confSet": union(ring(0.5, 0.5, 0.24), ring(0.5, 0.5, 0.1), TEETH),
    "confInfo": union(ring(0.5, 0.5, 0.42), box(0.46, 0.42, 0.54, 0.74), disc(0.5, 0.29, 0.05)),
}
TIP = {"tishiView": union(SCREEN, STAND, box(0.47, 0.3, 0.53, 0.5), disc(0.5, 0.58, 0.03))}
AVATARS = {
    "boxjoin": minus(disc(0.5, 0.5, 0.5), union(SCREEN, STAND)),
    "pcjoin": minus(disc(0.5, 0.5, 0.5), box(0.22, 0.28, 0.78, 0.66)),
    "avatar_03": minus(disc(0.5, 0.5, 0.5), PERSON),
}

SETS = [
    ({k: ICONS[k] for k in ("display", "unCheckVideo", "set_speaker", "return", "mute_all")}, (40, 40), ORANGE),
    ({k: ICONS[k] for k in ("undisplay", "noVideo", "desktop", "pc", "phone", "voice")}, (40, 40), GREY),
    ({k: ICONS[k] for k in ("mute_vocie", "kick_out", "cancel_mute_all")}, (40, 40), RED),
    (AVATARS, (50, 50), BLUE),
    ({k: EDITOR[k] for k in ("amplify", "average")}, (16, 16), ORANGE),
    ({k: EDITOR[k] for k in ("confMgr", "confSet", "confInfo")}, (40, 40), GREY),
    (TIP, (120, 54), ORANGE),
]


def main():
    tvbox = os.path.join("default.bundle", "tvbox")
    write_sets([(tvbox, pictures, size, color) for pictures, size, color in SETS])


if __name__ == "__main__":
    main()
