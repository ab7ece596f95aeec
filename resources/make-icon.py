#!/usr/bin/env python3
"""Draws the program's icon, resources/kalvo5.png: a profile tracing in white
on a dark blue tile, with three landmarks in red. Run from anywhere:
    python3 resources/make-icon.py
Only the standard library is used (the PNG is written by hand)."""
import math
import os
import struct
import zlib

N = 64
SS = 4  # samples per pixel side, for smooth edges


def inside_tile(x, y):
    r = 10.0
    cx = min(max(x, r), N - r)
    cy = min(max(y, r), N - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


# The profile: forehead, nose, lips and chin as a polyline (pixel coordinates).
PROFILE = [(30, 6), (33, 14), (35, 22), (42, 31), (36, 34), (38, 39), (35, 42), (37, 46),
           (33, 50), (34, 55), (26, 59)]
LANDMARKS = [(35, 22), (42, 31), (34, 55)]


def dist_to_segment(px, py, a, b):
    ax, ay = a
    bx, by = b
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / float(dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def colour_at(x, y):
    if not inside_tile(x, y):
        return None
    for lx, ly in LANDMARKS:
        if math.hypot(x - lx, y - ly) <= 3.2:
            return (230, 40, 40)
    d = min(dist_to_segment(x, y, PROFILE[i], PROFILE[i + 1]) for i in range(len(PROFILE) - 1))
    if d <= 1.6:
        return (255, 255, 255)
    # a faint skull contour behind the profile
    if abs(math.hypot(x - 20, y - 28) - 17) <= 0.9 and x < 31:
        return (120, 160, 220)
    return (20, 45, 95)


def pixel(px, py):
    acc = [0, 0, 0, 0]
    for sy in range(SS):
        for sx in range(SS):
            c = colour_at(px + (sx + 0.5) / SS, py + (sy + 0.5) / SS)
            if c is not None:
                acc[0] += c[0]
                acc[1] += c[1]
                acc[2] += c[2]
                acc[3] += 255
    n = SS * SS
    a = acc[3] // n
    if a == 0:
        return (0, 0, 0, 0)
    covered = acc[3] // 255
    return (acc[0] // covered, acc[1] // covered, acc[2] // covered, a)


def chunk(kind, data):
    c = struct.pack(">I", len(data)) + kind + data
    return c + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


rows = b""
for y in range(N):
    rows += b"\x00" + b"".join(bytes(pixel(x, y)) for x in range(N))
png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", N, N, 8, 6, 0, 0, 0))
       + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))
out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "kalvo5.png")
with open(out, "wb") as f:
    f.write(png)
