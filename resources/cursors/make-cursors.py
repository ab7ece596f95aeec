#!/usr/bin/env python3
"""Draws the program's screen cursors, 32 x 32 PNG pictures with transparency:
digitizer.png to digitizer4.png (the four digitizing cursors, pointing at their
centre, 15/15) and measurement.png (the measuring cursor, pointing at 2/2).
X11 has no inverting cursor: the adaptive ones are two-toned, a dark line inside
a light rim, so they show on dark and light pictures alike. Run from anywhere:
    python3 resources/cursors/make-cursors.py
Only the standard library is used (the PNG is written by hand)."""
import os
import struct
import zlib

N = 32
C = 15  # the hot spot of the digitizing cursors

CLEAR = (0, 0, 0, 0)
BLACK = (0, 0, 0, 255)
WHITE = (255, 255, 255, 255)
YELLOW = (255, 215, 0, 255)


def blank():
    return [[CLEAR for _ in range(N)] for _ in range(N)]


def put(img, x, y, colour):
    if 0 <= x < N and 0 <= y < N:
        img[y][x] = colour


def cross(img, colour, gap, reach, width=0):
    """Four arms around the hot spot, leaving gap pixels free at the centre."""
    for d in range(gap, reach + 1):
        for w in range(-width, width + 1):
            put(img, C + d, C + w, colour)
            put(img, C - d, C + w, colour)
            put(img, C + w, C + d, colour)
            put(img, C + w, C - d, colour)


def ring(img, colour, r_in, r_out):
    for y in range(N):
        for x in range(N):
            d2 = (x - C) ** 2 + (y - C) ** 2
            if r_in * r_in <= d2 <= r_out * r_out:
                put(img, x, y, colour)


def digitizer1():
    """Complete adaptive: a long cross, black inside a white rim, open centre."""
    img = blank()
    cross(img, WHITE, 2, 14, 1)
    cross(img, BLACK, 3, 13, 0)
    put(img, C, C, BLACK)
    return img


def digitizer2():
    """Hot-spot adaptive: a ring with a dot, two-toned, short arms outside."""
    img = blank()
    ring(img, WHITE, 4, 7)
    ring(img, BLACK, 5, 6)
    cross(img, WHITE, 8, 13, 1)
    cross(img, BLACK, 8, 12, 0)
    for dx in (-1, 0, 1):
        for dy in (-1, 0, 1):
            put(img, C + dx, C + dy, WHITE)
    put(img, C, C, BLACK)
    return img


def thin_cross(colour):
    img = blank()
    cross(img, colour, 3, 14, 0)
    put(img, C, C, colour)
    return img


def measurement():
    """A yellow ruler laid diagonally with black ticks, pointing at its upper-left tip."""
    img = blank()
    for t in range(2, 30):
        for w in range(-3, 4):
            x, y = t + w, t - w
            if abs(w) == 3:
                put(img, x, y, BLACK)
            else:
                put(img, x, y, YELLOW)
    for t in range(6, 30, 4):
        for w in range(1, 3):
            put(img, t + w, t - w, BLACK)
    for d in range(0, 3):
        put(img, 2 + d, 2, BLACK)
        put(img, 2, 2 + d, BLACK)
    return img


def write_png(path, img):
    raw = b"".join(b"\x00" + b"".join(bytes(px) for px in row) for row in img)

    def chunk(kind, data):
        c = kind + data
        return struct.pack(">I", len(data)) + c + struct.pack(">I", zlib.crc32(c) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", N, N, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


if __name__ == "__main__":
    here = os.path.dirname(os.path.abspath(__file__))
    pictures = {
        "digitizer": digitizer1(),
        "digitizer2": digitizer2(),
        "digitizer3": thin_cross(BLACK),
        "digitizer4": thin_cross(WHITE),
        "measurement": measurement(),
    }
    for name, img in pictures.items():
        write_png(os.path.join(here, name + ".png"), img)
