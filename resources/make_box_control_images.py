#!/usr/bin/env python3
"""Draws the pictures of the box main control screen's camera pad, zoom buttons and volume
bar as PNGs into default.bundle/tvbox, with the shape helpers of make_drawn_images.py.

The four arrows are wedges of a ring on a transparent rectangle: their corners are
transparent, so the pad's arrows take touches only on their shape. Pressed looks are drawn
in a deeper colour. Run from anywhere.
"""
import math
import os

from make_drawn_images import box, disc, minus, polyline, ring, seg_dist, triangle, union, write_sets

ORANGE = (0xFF, 0x8C, 0x00)
ORANGE_DEEP = (0xC8, 0x64, 0x00)
GREY = (0x99, 0x99, 0x99)
WHITE = (0xFF, 0xFF, 0xFF)


def wedge(height):
    """The up arrow on a width-1, `height`-high rectangle: an 80-degree piece of a ring
    around the pad's centre (which lies below the picture) with a thin chevron cut out.
    The four pieces leave gaps on the diagonals, where neighbouring arrows' frames overlap."""
    cx, cy = 0.5, height / 2 + CENTRE_BELOW

    def inside(x, y):
        dx, dy = x - cx, cy - y
        angle = math.degrees(math.atan2(abs(dx), dy))
        return dy > 0 and 0.33 <= math.hypot(dx, dy) <= 0.74 and angle <= 40
    points = [(0.42, height * 0.62), (0.5, height * 0.38), (0.58, height * 0.62)]

    def chevron(x, y):
        return min(seg_dist(x, y, *a, *b) for a, b in zip(points, points[1:])) <= 0.025
    return minus(inside, chevron)


# The pad's centre below the up arrow's centre, in units of the arrow's long side (the
# screen's offset over the long side on the tall screens).
CENTRE_BELOW = (667 * 256 / 1921) / (375 * 486 / 1080)
UP_HEIGHT = 222 / 486  # the design's short side over its long side


def rotated(shape, quarter_turns, height):
    """`shape` (drawn up, width 1 by `height`) turned clockwise by quarter turns; for odd
    turns the picture is `height` wide and 1 high, expressed in units of its own width."""
    def right(x, y):
        # Picture height/1 in width units: x in [0, 1], y in [0, 1/height].
        return shape(y * height, (1 - x) * height)

    def down(x, y):
        return shape(1 - x, height - y)

    def left(x, y):
        return shape(1 - y * height, x * height)
    return [shape, right, down, left][quarter_turns]


ARROWS = {}
for name, turns in (("direction_up", 0), ("direction_right", 1), ("direction_down", 2), ("direction_left", 3)):
    ARROWS[name] = rotated(wedge(UP_HEIGHT), turns, UP_HEIGHT)

PAD = {"rocker_bg_normal": union(ring(0.5, 0.5, 0.46), disc(0.5, 0.5, 0.16))}

ZOOM = {
    "add_foucs": union(ring(0.5, 0.5, 0.4), polyline([(0.3, 0.5), (0.7, 0.5)]), polyline([(0.5, 0.3), (0.5, 0.7)])),
    "minus_foucs": union(ring(0.5, 0.5, 0.4), polyline([(0.3, 0.5), (0.7, 0.5)])),
}

# The audio chooser's two choices: a microphone, and a handset.
MIC = union(minus(box(0.4, 0.2, 0.6, 0.55), box(0.45, 0.25, 0.55, 0.5)), polyline([(0.5, 0.66), (0.5, 0.8)]),
            polyline([(0.38, 0.8), (0.62, 0.8)]))
HANDSET = union(polyline([(0.3, 0.3), (0.45, 0.3)]), polyline([(0.3, 0.3), (0.3, 0.7)]),
                polyline([(0.3, 0.7), (0.45, 0.7)]))
CHOICES = {
    "microphone": union(ring(0.5, 0.5, 0.45), MIC),
    "voiceoverip": union(ring(0.5, 0.5, 0.45), HANDSET, polyline([(0.55, 0.4), (0.7, 0.5), (0.55, 0.6)])),
}

# The box's own audio: microphone on and off, the self-mute and switch-to-telephone icons.
MIC_ON = union(MIC, ring(0.5, 0.5, 0.45))
MIC_OFF = union(MIC, polyline([(0.25, 0.2), (0.75, 0.85)]))
SELF_AUDIO = {"micVoice": MIC_ON, "micSilient": MIC_OFF, "changeTel": union(HANDSET, polyline([(0.55, 0.4), (0.7, 0.5), (0.55, 0.6)]))}
SELF_MUTE = {"muteSelf": MIC_OFF, "cancel_muteSelf": MIC_ON}
SELF_MUTE_PRESSED = {"muteSelf_click": MIC_OFF, "cancelMuteSelf_click": MIC_ON}

SPEAKER = box(0.12, 0.36, 0.3, 0.64)
CONE = triangle((0.3, 0.36), (0.55, 0.12), (0.55, 0.88))
VOLUME = {
    "volume_small": union(SPEAKER, CONE, polyline([(0.68, 0.35), (0.76, 0.5), (0.68, 0.65)])),
    "mute": union(SPEAKER, CONE, polyline([(0.66, 0.36), (0.9, 0.64)]), polyline([(0.9, 0.36), (0.66, 0.64)])),
}

# A rounded bar 32 x 6 points whose 14-point caps stay when it stretches.
TRACK = union(box(0.09, 0, 0.91, 1 / 5.33), disc(0.09, 0.5 / 5.33, 0.5 / 5.33), disc(0.91, 0.5 / 5.33, 0.5 / 5.33))

# (pictures, width and height in points, colour)
SETS = [
    ({k: v for k, v in ARROWS.items() if k in ("direction_up", "direction_down")}, (162, 74), ORANGE),
    ({k: v for k, v in ARROWS.items() if k in ("direction_left", "direction_right")}, (74, 162), ORANGE),
    ({k + "_press": v for k, v in ARROWS.items() if k in ("direction_up", "direction_down")}, (162, 74), ORANGE_DEEP),
    ({k + "_press": v for k, v in ARROWS.items() if k in ("direction_left", "direction_right")}, (74, 162), ORANGE_DEEP),
    (PAD, (200, 200), GREY),
    (ZOOM, (44, 44), WHITE),
    ({k + "_press": v for k, v in ZOOM.items()}, (44, 44), ORANGE),
    (VOLUME, (20, 20), GREY),
    ({"volume_min": TRACK}, (32, 6), ORANGE),
    ({"volume_max": TRACK}, (32, 6), GREY),
    (CHOICES, (75, 75), ORANGE),
    (SELF_AUDIO, (24, 24), GREY),
    (SELF_MUTE, (24, 24), ORANGE),
    (SELF_MUTE_PRESSED, (24, 24), WHITE),
]


def main():
    tvbox = os.path.join("default.bundle", "tvbox")
    write_sets([(tvbox, pictures, size, color) for pictures, size, color in SETS])


if __name__ == "__main__":
    main()
