#!/usr/bin/env python3
"""Writes keepawake.wav: one second of a very quiet low hum, looped in the background to
keep the application running. 8 kHz mono 16-bit PCM, about 16 KB."""
import math
import os
import struct
import wave

RATE = 8000
SECONDS = 1
AMPLITUDE = 40  # of 32767: far below hearing over a phone's speaker


def main():
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "keepawake.wav")
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        frames = bytearray()
        for i in range(RATE * SECONDS):
            # A whole number of 50 Hz periods, so the loop joins without a click.
            frames += struct.pack("<h", int(AMPLITUDE * math.sin(2 * math.pi * 50 * i / RATE)))
        out.writeframes(bytes(frames))


if __name__ == "__main__":
    main()
