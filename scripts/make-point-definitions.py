#!/usr/bin/env python3
"""Draws the landmark definition pictures System/PointDefinitions/pd_<id>.jpg (the
landmark to digitize next) and rpd_<id>.jpg (the same while the reference stage is
superimposed) from the textbook tracing tests/data/patients/Textbook.k4xd: every
landmark of the view as a grey dot, the one to digitize ringed in red (in green on
the reference pictures) with a cross through it. One picture per landmark that a
shipped regimen digitizes and the textbook holds. The frontal horizontal reference
point also shows the lines that place it: the line from crista galli through it, and
the parallel line through both latero-orbitale points (exocanthion on the photo) below,
with those landmarks alone. Run from the source tree's root
or anywhere:
    python3 scripts/make-point-definitions.py
Needs ImageMagick's convert for the JPEG encoding; the drawing is done here."""
import glob
import os
import subprocess
import xml.etree.ElementTree as ET

W, H = 128, 96
MARGIN = 8
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TEXTBOOK = os.path.join(ROOT, "tests", "data", "patients", "Textbook.k4xd")
REGIMENS = os.path.join(ROOT, "System", "Kalvo")
TARGET = os.path.join(ROOT, "System", "PointDefinitions")

BACKGROUND = (24, 24, 32)
DOT = (150, 150, 150)
MARK = {False: (230, 40, 40), True: (40, 200, 80)}
GUIDE = (200, 200, 90)
# Lines drawn under a landmark's picture: (view, id) -> pairs of landmarks each line joins.
GUIDES = {("Frontal", "ref2"): (("ref1", "ref2"), ("lol", "lo")),
          ("Frontal", "photo.ref2"): (("ref1", "ref2"), ("exl", "exr"))}


def textbook_sets():
    """(view, photo) -> {id: (x, y)} of the textbook's first stage."""
    stage = ET.parse(TEXTBOOK).getroot().find("Stages/Stage")
    sets = {}
    for view in stage:
        for group, photo in (("Points", False), ("PhotoPoints", True)):
            points = {}
            for p in view.findall(group + "/Point"):
                try:
                    points[p.get("Id")] = (float(p.findtext("X")), float(p.findtext("Y")))
                except (TypeError, ValueError):
                    continue
            if points:
                sets[(view.tag, photo)] = points
    return sets


def regimen_landmarks():
    """(id, view, photo, reference) for every landmark a shipped regimen digitizes, first use first."""
    seen = {}
    for path in sorted(glob.glob(os.path.join(REGIMENS, "*.xml"))):
        root = ET.parse(path).getroot()
        if root.tag != "Regimen":
            continue
        for seq in root.iter("PointSequence"):
            seq_id = seq.get("Id", "")
            photo = seq_id.startswith("photo.")
            view = seq_id[len("photo."):] if photo else seq_id
            for group in seq:
                reference = group.tag in ("Reference", "MainReference")
                for point in group.findall("Point"):
                    ident = (point.text or "").strip()
                    if ident and ident not in seen:
                        seen[ident] = (view, photo, reference)
    return [(i,) + v for i, v in seen.items()]


def draw(points, mark, reference, guides=()):
    xs = [p[0] for p in points.values()]
    ys = [p[1] for p in points.values()]
    x0, x1, y0, y1 = min(xs), max(xs), min(ys), max(ys)
    scale = min((W - 2 * MARGIN) / max(x1 - x0, 1), (H - 2 * MARGIN) / max(y1 - y0, 1))
    ox = (W - (x1 - x0) * scale) / 2
    oy = (H - (y1 - y0) * scale) / 2

    def pixel(p):  # y upward in the world, downward in the picture
        return int(round(ox + (p[0] - x0) * scale)), int(round(H - oy - (p[1] - y0) * scale))

    img = [[BACKGROUND] * W for _ in range(H)]

    def put(x, y, c):
        if 0 <= x < W and 0 <= y < H:
            img[y][x] = c

    for a, b in guides:
        (ax, ay), (bx, by) = pixel(points[a]), pixel(points[b])
        steps = max(abs(bx - ax), abs(by - ay), 1)
        # Each line runs a little past both of its landmarks.
        for k in range(-steps // 4, steps + steps // 4 + 1):
            put(int(round(ax + (bx - ax) * k / steps)), int(round(ay + (by - ay) * k / steps)), GUIDE)
    for p in points.values():
        px, py = pixel(p)
        for dx, dy in ((0, 0), (1, 0), (0, 1), (1, 1)):
            put(px + dx, py + dy, DOT)
    mx, my = pixel(points[mark])
    colour = MARK[reference]
    for y in range(H):
        for x in range(W):
            d2 = (x - mx) ** 2 + (y - my) ** 2
            if 25 <= d2 <= 42:
                put(x, y, colour)
    for d in range(8, 14):
        for x, y in ((mx + d, my), (mx - d, my), (mx, my + d), (mx, my - d)):
            put(x, y, colour)
    put(mx, my, colour)
    return b"P6 %d %d 255\n" % (W, H) + b"".join(bytes(c) for row in img for c in row)


def main():
    os.makedirs(TARGET, exist_ok=True)
    sets = textbook_sets()
    written = 0
    for ident, view, photo, reference in regimen_landmarks():
        points = sets.get((view, photo))
        name = ident[len("photo."):] if ident.startswith("photo.") else ident
        if not points or name not in points:
            continue
        kinds = [("pd_", False)] + ([("rpd_", True)] if reference else [])
        for prefix, ref in kinds:
            out = os.path.join(TARGET, prefix + ident + ".jpg")
            guides = GUIDES.get((view, ident), ())
            # The lines' landmarks alone, so that the picture is as wide as they are apart.
            shown = {k: points[k] for pair in guides for k in pair} if guides else points
            ppm = draw(shown, name, ref, guides)
            subprocess.run(["convert", "ppm:-", "-strip", "-quality", "60", out], input=ppm, check=True)
            written += 1
    print("wrote %d pictures to %s" % (written, TARGET))


if __name__ == "__main__":
    main()
