#!/usr/bin/env python3
"""Draws System/KalvoLogo.bmp, the wordmark printed at the bottom left of every
sheet: "Kalvo5" in blocky dark-blue letters beside a small arch mark, as a
24-bit Windows bitmap. Run from the repository root; it needs only Python."""

import struct
import sys

# 5 x 7 letter shapes, "#" inked.
GLYPHS = {
    "K": ["#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"],
    "a": [".....", ".....", ".###.", "....#", ".####", "#...#", ".####"],
    "l": [".##..", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."],
    "v": [".....", ".....", "#...#", "#...#", "#...#", ".#.#.", "..#.."],
    "o": [".....", ".....", ".###.", "#...#", "#...#", "#...#", ".###."],
    "5": ["#####", "#....", "####.", "....#", "....#", "#...#", ".###."],
}
TEXT = "Kalvo5"
CELL = 10            # pixels per font dot
MARGIN = 10
INK = (0x20, 0x40, 0x90)      # r, g, b
ACCENT = (0x30, 0x90, 0xC0)
PAPER = (0xFF, 0xFF, 0xFF)


def draw():
    mark = 7 * CELL              # a square arch mark as tall as the letters
    width = MARGIN * 2 + mark + CELL * 2 + len(TEXT) * 6 * CELL - CELL
    height = MARGIN * 2 + 7 * CELL
    px = [[PAPER] * width for _ in range(height)]
    # The mark: a horseshoe like a dental arch, seen from above.
    cx, cy, r_out, r_in = MARGIN + mark / 2, MARGIN + mark * 0.55, mark / 2, mark / 2 - CELL * 1.2
    for y in range(MARGIN, MARGIN + mark):
        for x in range(MARGIN, MARGIN + mark):
            d2 = (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2
            if r_in ** 2 <= d2 <= r_out ** 2 and y + 0.5 <= cy + CELL:
                px[y][x] = ACCENT
    left = MARGIN + mark + CELL * 2
    for i, ch in enumerate(TEXT):
        for row, line in enumerate(GLYPHS[ch]):
            for col, dot in enumerate(line):
                if dot != "#":
                    continue
                x0 = left + (i * 6 + col) * CELL
                y0 = MARGIN + row * CELL
                for y in range(y0, y0 + CELL):
                    for x in range(x0, x0 + CELL):
                        px[y][x] = INK
    return width, height, px


def write_bmp(path, width, height, px):
    stride = (width * 3 + 3) & ~3
    data = bytearray()
    for y in range(height - 1, -1, -1):      # bottom-up rows
        row = bytearray()
        for r, g, b in px[y]:
            row += bytes((b, g, r))
        row += b"\0" * (stride - len(row))
        data += row
    header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    # 3780 pixels per metre: 96 dpi.
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(data), 3780, 3780, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + data)


if __name__ == "__main__":
    out = sys.argv[1] if len(sys.argv) > 1 else "System/KalvoLogo.bmp"
    write_bmp(out, *draw())
