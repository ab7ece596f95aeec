#!/usr/bin/env python3
"""Writes Demo.k4xd: an invented boy seen at 9 and at 12 years, with a growth, an
orthodontic and a surgical simulation. No real person's data.

Both stages are digitized along every point of the "Complete" regimen. They start
from the adult tracing of tests/data/patients/make-textbook.py (landmarks built from
adult norms, the rest placed by the regimen's "Prediction" attributes), give it the
boy's mild Class II (the mandible, its teeth and the soft tissue over it 4 % shorter
about articulare: the chin about 4 mm back, an overjet of about 6 mm) and
shrink it to the boy's size:
  - lateral and photo: each landmark is scaled about sella (the origin of the
    lateral frame) by a factor that runs from the cranial base's share of adult
    size at sella's level to the mandible's share at the chin's level, so that the
    lower face is the least grown part (about 90 % and 82 % of adult size at 9,
    93 % and 89 % at 12);
  - frontal: scaled about its origin (92 % and 95 %);
  - arch models: rebuilt for the boy's age (below);
  - articulator (second stage only): the casts mounted as the stage's lateral tracing
    shows the jaws; the lower cast planned 3.5 mm forward of its present place.
Coordinates are hundredths of a millimetre, y upward, the profile facing -x.
The ages, heights and derived landmarks are left for the program to compute.

Every set lies in the frame that the program's digitizing walk gives it, so that a set
digitized next to the demo's superimposes on it: the lateral set with sella ("sa") at
the origin and "cbr1" on the negative x axis; the frontal set with "ref2" at the origin
and "ref1" (crista galli) on the negative x axis, the patient's right toward +x; the
arch models with "ref1" at the origin and "ref2" on the negative y axis; the
articulator with the hinge axis "ref2" at the origin and "ref1" on the negative x axis.
A later stage's lateral "cbr1" and every photo's first reference point are the
reference stage's X-ray point, as the walk copies them.

Arches: the teeth keep their adult crown widths (Wheeler, as the textbook tracing); the
arch forms are fitted so that the widths at Pont's points (upper: the first premolar's
central fissure and the first molar's central fossa; lower: the buccal cusps that
occlude there) are the mean widths of a boy of the stage's age, the lower ones equal to
the upper ones as those points occlude. Sources: Pont A, Der Zahn-Index in der
Orthodontie, Z Zahnarztl Orthop 1909;3:306-321, the points and indices (premolar width
= incisor sum x 100 / 80, molar width = incisor sum x 100 / 64; found in Rathi MK, Fida
M, J Coll Physicians Surg Pak 2010, which measured at these points); adult means at
these points 36.7 +-2.5 and 45.2 +-2.9 mm (found: a Malaysian sample of 90 adults,
Universiti Sains Malaysia, whose abstract gives them). The boys' means at 9 and 12
years are an APPROXIMATION, recalled and not read in a retrieved text: about 1 mm
below the adult mean at 12 and a further 1 mm below at 9, as the molar width grows
by about 1 to 2 mm from the mixed dentition to adulthood (Moyers RE, van der Linden
FPGM, Riolo ML, McNamara JA, Standards of Human Occlusal Development, Ann Arbor 1976).

It also draws DemoXray.bmp beside the document: an invented lateral head X-ray (no
real radiograph), painted from the first stage's landmarks as plain shapes (soft
tissue, cranial vault, orbit, jaws, teeth, vertebrae, airway), with small white dots
on the landmarks of MARKS. Both lateral stages show it: its corners re1 (top-left),
re2 (bottom-left) and re3 (top-right) are placed exactly on the first stage, and on
the second by the least-squares fit of the second stage's X-ray landmarks to the
first's (a scale and a shift along each axis). The film shows the head enlarged by
XRAY_ENLARGEMENT per cent, as a real lateral film does, and says so; the lateral
landmarks (X-ray and photo) are stored as the program reads such a film, at true size:
the film's positions divided by 1 + XRAY_ENLARGEMENT / 100.

Run from this folder: python3 make-demo.py > Demo.k4xd
"""
import contextlib
import importlib.util
import io
import math
import os
import random
import struct
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..")
REGIMEN = os.path.join(ROOT, "System", "Kalvo", "RegimenComplete.xml")
SCHEMA = os.path.join(ROOT, "System", "Kalvo", "Patient.xsd")
XS = "{http://www.w3.org/2001/XMLSchema}"


def load_textbook():
    """make-textbook.py as a module; it writes its document when loaded, which is dropped."""
    path = os.path.join(ROOT, "tests", "data", "patients", "make-textbook.py")
    found = importlib.util.spec_from_file_location("make_textbook", path)
    module = importlib.util.module_from_spec(found)
    with contextlib.redirect_stdout(io.StringIO()):
        found.loader.exec_module(module)
    return module


textbook = load_textbook()

# The stages: date, stage type, bone stages, erupted permanent teeth, height (cm) and
# the size factors against the adult tracing.
STAGES = [
    dict(no=1, type="MA", date="2020-04-15", rus="FF-EEE-EEE-EE-EEE", teeth=12, height="134.5",
         cranial=0.90, mandible=0.82, frontal=0.92, pont=(3470.0, 4320.0), articulator=False),
    dict(no=2, type="TA", date="2023-05-10", rus="GG-FFF-FFF-FF-FFF", teeth=24, height="152.0",
         cranial=0.93, mandible=0.89, frontal=0.95, pont=(3570.0, 4420.0), articulator=True),
]

# The frames of the walk (hundredths of a millimetre): the frontal reference line from
# crista galli to the horizontal reference point on the right, as wide as the orbit.
FRONTAL_FRAME = {"ref1": (-4800.0, 0.0), "ref2": (0.0, 0.0)}
# The articulator's rear mark on the upper member, in front of the hinge axis at its height.
ARTICULATOR_MARK = 2900.0

# The regimen's groups of the lateral sequence that move with the mandible, and the soft
# tissue over it (lower lip to soft-tissue menton, on the X-ray and on the photo).
MANDIBULAR_GROUPS = {"Ramus", "MandibularBorder", "Symphysis", "LowerIncisor", "LowerPremolar", "LowerMolar",
                     "LowerMolarLeft", "LowerIncisorLeft", "MandibleLeft", "MandibularReferenceLine",
                     "MandibularReferenceLineLeft"}
MANDIBULAR_IDS = {"idr", "idrl", "sti", "lit", "li", "pli", "llt", "sms", "pgs", "ct", "pns", "gns", "sme"}
MANDIBLE_SIZE = 0.96


def mandibular_ids(seqs):
    ids = set(MANDIBULAR_IDS)
    for group in seqs["Lateral"]:
        if group.get("Id") in MANDIBULAR_GROUPS:
            ids |= {p.text.strip() for p in group.iter("Point")}
    return ids | {"photo." + i for i in ids}


def retruded(points, ids, centre):
    """The landmarks among ids scaled by MANDIBLE_SIZE about centre."""
    return {pid: tuple(c + (v - c) * MANDIBLE_SIZE for v, c in zip(p, centre)) if pid in ids else p
            for pid, p in points.items()}


# The depth below sella (y, hundredths of a mm) where the lower face's factor applies fully.
CHIN_DEPTH = 11000.0


def grown(points, cranial, mandible):
    """Each landmark scaled about sella by the factor of its depth below it."""
    out = {}
    for pid, (x, y) in points.items():
        t = min(max(-y / CHIN_DEPTH, 0.0), 1.0)
        f = cranial + (mandible - cranial) * t
        out[pid] = (x * f, y * f)
    return out


def scaled(points, f, centre=(0.0, 0.0, 0.0)):
    return {pid: tuple(c + (v - c) * f for v, c in zip(p, centre)) for pid, p in points.items()}


def fmt(v):
    return str(int(round(v)))


def point_xml(pid, p, indent):
    coords = "".join("<%s>%s</%s>" % (axis, fmt(v), axis) for axis, v in zip("XYZ", p))
    return '%s<Point Id="%s">%s</Point>' % (indent, pid, coords)


def points_xml(name, points, indent):
    """A landmark group; dotted ids ("LowerMain.iii") go into nested groups, as the program stores them."""
    if not points:
        return "%s<%s/>" % (indent, name)
    out = ["%s<%s>" % (indent, name)]
    groups = {}
    for pid, p in points.items():
        if "." in pid:
            group, rest = pid.split(".", 1)
            groups.setdefault(group, {})[rest] = p
        else:
            out.append(point_xml(pid, p, indent + "  "))
    for group, members in groups.items():
        out.append('%s  <Points Id="%s">' % (indent, group))
        out += [point_xml(k, v, indent + "    ") for k, v in members.items()]
        out.append("%s  </Points>" % indent)
    out.append("%s</%s>" % (indent, name))
    return "\n".join(out)


def picture_xml(name, indent, enlargement="0", filename="", dpi="300"):
    file_xml = "<Filename>%s</Filename>" % filename if filename else "<Filename/>"
    return ("%s<%s>%s<Mirror>False</Mirror><ResolutionX>%s</ResolutionX><ResolutionY>%s</ResolutionY>"
            "<Enlargement>%s</Enlargement></%s>" % (indent, name, file_xml, dpi, dpi, enlargement, name))


def image_set_xml(view, date, points, photo, xray=""):
    i = "        "
    xray_xml = (picture_xml("Xray", i, enlargement=fmt(XRAY_ENLARGEMENT), filename=xray, dpi=XRAY_DPI) if xray
                else picture_xml("Xray", i))
    return "\n".join(["      <%s>" % view, "%s<Date>%s</Date>" % (i, date), xray_xml,
                      picture_xml("Photo", i), points_xml("Points", points, i), points_xml("PhotoPoints", photo, i),
                      i + "<CalculatedPoints/>", i + "<Variables/>", "      </%s>" % view])


def model_set_xml(view, date, points):
    i = "        "
    return "\n".join(["      <%s>" % view, "%s<Date>%s</Date>" % (i, date), picture_xml("Model", i),
                      points_xml("Points", points, i), i + "<CalculatedPoints/>", i + "<Variables/>",
                      "      </%s>" % view])


def articulator_xml(date, points):
    i = "        "
    settings = "".join("<%s>0</%s>" % (n, n) for n in ("MidlineShift", "HorizRotIncCen", "RightMaxVertAdjust",
                                                       "LeftMaxVertAdjust", "VerticalShift", "VertRotIncCen"))
    return "\n".join(["      <Articulator>", i + "<ArticulatorType>SAMII</ArticulatorType><PinHeight>0</PinHeight>"
                      + settings, "%s<Date>%s</Date>" % (i, date), points_xml("Points", points, i),
                      i + "<CalculatedPoints/>", i + "<Variables/>", "      </Articulator>"])


def articulator_points(seq, lat):
    """The casts mounted as the lateral tracing shows the jaws: x and y of the stage's lateral
    landmarks, z to the patient's left; the hinge axis at condylion, moved to the origin
    with the rear mark on the negative x axis, as the walk places them. The planned
    position ("2") moves the lower cast 3.5 mm forward, out of the boy's Class II."""
    def at(pid, z=0.0, dx=0.0):
        return (lat[pid][0] + dx, lat[pid][1], z)
    hinge = at("cd")
    art = {"ref1": (hinge[0] - ARTICULATOR_MARK, hinge[1], 0.0), "ref2": hinge}
    canine = tuple((a + b) / 2 for a, b in zip(lat["isi"], lat["csb"]))
    for suffix, advance in (("", 0.0), ("2", -350.0)):
        art.update({
            "LowerMain%s.iii" % suffix: at("iii", 0.0, advance),
            "LowerMain%s.idr" % suffix: at("idr", -2500.0, advance),
            "LowerMain%s.idrl" % suffix: at("idrl", 2500.0, advance),
            "LowerMain%s.cim" % suffix: at("mim", -2300.0, advance),
            "UpperMain%s.isi" % suffix: at("isi"),
            "UpperMain%s.sdr" % suffix: at("sdr", -2600.0),
            "UpperMain%s.sdrl" % suffix: at("sdrl", 2600.0),
            "UpperMain%s.csm" % suffix: at("msm", -2400.0),
            "UpperSplit%s.csc" % suffix: (canine[0], canine[1], -1700.0),
            "UpperSplit%s.csp" % suffix: at("csb", -2200.0),
            "UpperSplit%s.cscl" % suffix: (canine[0], canine[1], 1700.0),
            "UpperSplit%s.cspl" % suffix: at("csb", 2200.0),
        })
    ids = [p.text.strip() for p in seq.iter("Point")]
    missing = [i for i in ids if i not in art]
    if missing:
        raise SystemExit("no articulator position for %s" % missing)
    return {i: (art[i][0] - hinge[0], art[i][1] - hinge[1], art[i][2]) for i in ids}


def pont_widths(upper, lower):
    """The widths at Pont's points: upper premolar and molar, lower premolar and molar."""
    return (math.dist(upper["RPF"], upper["LPF"]), math.dist(upper["R6F"], upper["L6F"]),
            math.dist(lower["RPC"], lower["LPC"]), math.dist(lower["R6C"], lower["L6C"]))


def child_arches(seqs, premolar, molar):
    """Both arches, the adult teeth laid along arch forms whose widths at Pont's points are
    premolar and molar in both arches: the canine and molar points of each form moved
    across the arch (at the depths the regimen predicts) by Newton steps."""
    start = [textbook.predicted_offset(seqs[view], pid) for view in ("UpperArch", "LowerArch")
             for pid in ("LCM", "LMM")]
    v = [abs(p[0]) for p in start]

    def build(v):
        forms = {"upper": ((v[0], start[0][1]), (v[1], start[1][1])),
                 "lower": ((v[2], start[2][1]), (v[3], start[3][1]))}
        return textbook.arches(seqs["UpperArch"], seqs["LowerArch"], forms)

    target = (premolar, molar, premolar, molar)
    for _ in range(50):
        got = pont_widths(*build(v))
        err = [g - t for g, t in zip(got, target)]
        if max(abs(e) for e in err) < 1.0:
            upper, lower = build(v)
            return textbook.place(seqs["UpperArch"], upper), textbook.place(seqs["LowerArch"], lower)
        for a in (0, 2):  # each arch's canine and molar point against its two widths
            J = [[0.0, 0.0], [0.0, 0.0]]
            for j in range(2):
                moved = list(v)
                moved[a + j] += 10.0
                g = pont_widths(*build(moved))
                for i in range(2):
                    J[i][j] = (g[a + i] - got[a + i]) / 10.0
            det = J[0][0] * J[1][1] - J[0][1] * J[1][0]
            v[a] -= (err[a] * J[1][1] - err[a + 1] * J[0][1]) / det
            v[a + 1] -= (J[0][0] * err[a + 1] - J[1][0] * err[a]) / det
    raise SystemExit("no arch forms with Pont's widths %s and %s" % (premolar, molar))


def stage_xml(s, seqs, adult, corners, reference):
    """The stage s; reference holds the reference stage's X-ray "cbr1" and "ref1", which the
    walk gives a later stage's lateral set and every photo."""
    lat = dict(on_patient(grown(adult["lat"], s["cranial"], s["mandible"])))
    lat.update(on_patient(corners))
    lat["cbr1"] = reference["cbr1"]
    photo = dict(on_patient(grown(adult["photo"], s["cranial"], s["mandible"])))
    photo["photo.cbr1"] = reference["cbr1"]
    photo_frontal = dict(scaled(adult["photo_frontal"], s["frontal"]))
    photo_frontal["photo.ref1"] = reference["ref1"]
    upper, lower = child_arches(seqs, *s["pont"])
    d = s["date"]
    out = ["    <Stage>",
           "      <No>%d</No>" % s["no"],
           "      <Type>%s</Type>" % s["type"],
           "      <Regimen>Complete</Regimen>",
           "      <Date>%s</Date>" % d,
           "      <DateOfRusStages>%s</DateOfRusStages>" % d,
           "      <RusStages>%s</RusStages>" % s["rus"],
           "      <ForcedSkeletalAge/>",
           "      <DateOfTeeth>%s</DateOfTeeth>" % d,
           "      <NoOfTeeth>%d</NoOfTeeth>" % s["teeth"],
           "      <ForcedDentalAge/>",
           "      <DateOfHeight>%s</DateOfHeight>" % d,
           "      <Height>%s</Height>" % s["height"],
           "      <CDS><ChronologicalAge/><SkeletalAge/><DentalAge/><MeanHeight/><PredictedHeight/></CDS>",
           image_set_xml("Lateral", d, lat, textbook.strip("photo.", photo), XRAY_FILE),
           image_set_xml("Frontal", d, scaled(adult["frontal"], s["frontal"]),
                         textbook.strip("photo.", photo_frontal)),
           model_set_xml("UpperArch", d, upper),
           model_set_xml("LowerArch", d, lower)]
    if s["articulator"]:
        out.append(articulator_xml(d, articulator_points(seqs["Articulator"], lat)))
    out.append("    </Stage>")
    return "\n".join(out)


# ---- the X-ray picture ---------------------------------------------------------------

XRAY_FILE = "DemoXray.bmp"
# The film: 200 x 240 mm at 2.5 pixels a millimetre, its top-left corner in the first
# stage's frame (hundredths of a mm, sella at the origin).
XRAY_SIZE = (500, 600)
XRAY_MM = (200.0, 240.0)
XRAY_TOP_LEFT = (-11500.0, 8500.0)
XRAY_DPI = "63.5"
# The film's radiographic enlargement, per cent: the program's default for a lateral film.
XRAY_ENLARGEMENT = 10.0


def on_patient(points):
    """Positions on the film brought to the patient's true size."""
    return scaled(points, 1 / (1 + XRAY_ENLARGEMENT / 100))

# Landmarks marked with a white dot, so that the placement of the picture can be seen.
MARKS = ("s", "n", "sp", "pm", "ar", "go", "gn", "isi", "iii", "ba")


class Film:
    """A grey picture painted in world units; each pixel holds a value 0 (air) .. 1 (enamel)."""

    def __init__(self):
        self.w, self.h = XRAY_SIZE
        self.unit = XRAY_MM[0] * 100.0 / self.w
        self.x0, self.y1 = XRAY_TOP_LEFT
        self.px = [0.0] * (self.w * self.h)

    def fill(self, poly, value):
        """The polygon (world points) filled, even-odd, by pixel centres."""
        n = len(poly)
        for r in range(self.h):
            y = self.y1 - (r + 0.5) * self.unit
            xs = []
            for k in range(n):
                (xa, ya), (xb, yb) = poly[k], poly[(k + 1) % n]
                if (ya <= y < yb) or (yb <= y < ya):
                    xs.append(xa + (y - ya) * (xb - xa) / (yb - ya))
            xs.sort()
            for a, b in zip(xs[0::2], xs[1::2]):
                c0 = max(0, int(math.ceil((a - self.x0) / self.unit - 0.5)))
                c1 = min(self.w - 1, int(math.floor((b - self.x0) / self.unit - 0.5)))
                row = r * self.w
                for c in range(c0, c1 + 1):
                    self.px[row + c] = value

    def line(self, pts, width, value):
        """A polyline of the given width."""
        for (xa, ya), (xb, yb) in zip(pts, pts[1:]):
            d = math.hypot(xb - xa, yb - ya) or 1.0
            nx, ny = -(yb - ya) / d * width / 2, (xb - xa) / d * width / 2
            self.fill([(xa + nx, ya + ny), (xb + nx, yb + ny), (xb - nx, yb - ny), (xa - nx, ya - ny)], value)
            self.fill(ellipse((xb, yb), width / 2, width / 2, 12), value)

    def blur(self):
        """A 3 x 3 box blur, so that the shapes' edges are soft as on a film."""
        w, h, src = self.w, self.h, self.px
        tmp = [0.0] * (w * h)
        for r in range(h):
            row = r * w
            for c in range(w):
                tmp[row + c] = (src[row + max(c - 1, 0)] + src[row + c] + src[row + min(c + 1, w - 1)]) / 3
        for r in range(h):
            up, down = max(r - 1, 0) * w, min(r + 1, h - 1) * w
            row = r * w
            for c in range(w):
                src[row + c] = (tmp[up + c] + tmp[row + c] + tmp[down + c]) / 3

    def bmp(self):
        """An 8-bit grey BMP of the picture, with a little film grain of a fixed seed."""
        grain = random.Random(20200415)
        rows = []
        for r in range(self.h - 1, -1, -1):
            line = bytes(max(0, min(255, int(round(v * 235 + 10 + grain.uniform(-3, 3)))))
                         for v in self.px[r * self.w:(r + 1) * self.w])
            rows.append(line + b"\0" * ((4 - self.w % 4) % 4))
        palette = b"".join(bytes((g, g, g, 0)) for g in range(256))
        data = b"".join(rows)
        offset = 14 + 40 + len(palette)
        per_metre = int(round(self.w / (XRAY_MM[0] / 1000.0)))
        header = struct.pack("<2sIHHI", b"BM", offset + len(data), 0, 0, offset)
        info = struct.pack("<IiiHHIIiiII", 40, self.w, self.h, 1, 8, 0, len(data), per_metre, per_metre, 256, 0)
        return header + info + palette + data


def ellipse(centre, a, b, n=48, start=0.0, end=2 * math.pi):
    return [(centre[0] + a * math.cos(start + (end - start) * k / n), centre[1] + b * math.sin(start + (end - start) * k / n))
            for k in range(n + (0 if end - start >= 2 * math.pi else 1))]


def smooth(pts, steps=6):
    """A Catmull-Rom curve through the points."""
    out = []
    p = [pts[0]] + list(pts) + [pts[-1]]
    for k in range(1, len(p) - 2):
        for s in range(steps):
            t = s / steps
            out.append(tuple(0.5 * (2 * p[k][i] + (-p[k - 1][i] + p[k + 1][i]) * t
                                    + (2 * p[k - 1][i] - 5 * p[k][i] + 4 * p[k + 1][i] - p[k + 2][i]) * t * t
                                    + (-p[k - 1][i] + 3 * p[k][i] - 3 * p[k + 1][i] + p[k + 2][i]) * t ** 3)
                             for i in range(2)))
    out.append(pts[-1])
    return out


def lerp(a, b, t):
    return (a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t)


def tooth(film, tip, apex, crown, root, value):
    """A tooth from its tip to its apex: a tapered shape, widest at the crown's neck."""
    d = math.hypot(apex[0] - tip[0], apex[1] - tip[1]) or 1.0
    nx, ny = -(apex[1] - tip[1]) / d, (apex[0] - tip[0]) / d
    neck = lerp(tip, apex, 0.35)
    film.fill([(tip[0] + nx * crown * 0.25, tip[1] + ny * crown * 0.25),
               (neck[0] + nx * crown / 2, neck[1] + ny * crown / 2),
               (apex[0] + nx * root / 2, apex[1] + ny * root / 2), apex,
               (apex[0] - nx * root / 2, apex[1] - ny * root / 2),
               (neck[0] - nx * crown / 2, neck[1] - ny * crown / 2),
               (tip[0] - nx * crown * 0.25, tip[1] - ny * crown * 0.25)], value)


def xray_picture(p):
    """The picture of the lateral landmarks p (X-ray ids, "photo." ones ignored)."""
    f = Film()
    x0, y1 = XRAY_TOP_LEFT
    x1, y0 = x0 + XRAY_MM[0] * 100, y1 - XRAY_MM[1] * 100
    # Soft tissue: everything behind the profile, which runs from the forehead to the chin and down the neck.
    profile = smooth([(p["ft"][0] + 300, y1 + 500)] + [p[i] for i in (
        "ft", "sgs", "gs", "ns", "dn", "unt", "prn", "lnt", "nst", "sn", "sss", "ls", "lst", "sts", "sti", "lit",
        "li", "llt", "sms", "pgs", "ct", "pns", "gns", "sme")] + [(p["sme"][0] + 2600, p["sme"][1] - 1200),
                                                                  (p["sme"][0] + 3400, y0 - 500)])
    f.fill(profile + [(x1 + 500, y0 - 500), (x1 + 500, y1 + 500)], 0.26)
    # Airway in front of the vertebrae.
    f.fill(smooth([(p["pm"][0] + 1200, p["pm"][1] + 300), (p["scia"][0] - 300, p["scap"][1]),
                   (p["tcia"][0] - 400, p["tcia"][1]), (p["fcia"][0] - 500, y0 - 500),
                   (p["fcia"][0] - 1400, y0 - 500), (p["hy"][0] + 2400, p["hy"][1] + 1500),
                   (p["go"][0] + 300, p["go"][1] - 800), (p["pm"][0] + 900, p["pm"][1] - 1500)]), 0.1)
    # Cranial vault and base; the brain inside.
    centre = (1200.0, 1400.0)
    f.fill(ellipse(centre, 9700, 8300, 90, math.radians(-8), math.radians(188)), 0.8)
    f.fill(ellipse(centre, 9100, 7700, 90, math.radians(-6), math.radians(186)), 0.36)
    f.line(smooth([p["n"], lerp(p["n"], p["sa"], 0.5), p["sta"], p["stb"], p["std"], p["stc"], p["ba"]]), 450, 0.78)
    f.line(smooth([p["stc"], (p["ba"][0] + 2500, p["ba"][1] + 800), (centre[0] + 9400, centre[1] - 1200)]), 600, 0.75)
    f.fill(smooth([p["sta"], p["stb"], p["std"], (p["sa"][0], p["sa"][1] + 150)]), 0.3)
    f.line(smooth([p["sta"], p["stb"], p["std"]]), 200, 0.95)
    # Orbit, nasal bone and the face's bones down to the maxilla.
    f.fill(ellipse((p["n"][0] + 1500, p["n"][1] - 900), 1300, 1500), 0.5)
    f.fill(ellipse((p["n"][0] + 1500, p["n"][1] - 900), 1100, 1300), 0.32)
    f.line([p["n"], p["na"]], 300, 0.8)
    f.fill([p["n"], p["na"], p["sp"], p["pm"], (p["pm"][0], p["pm"][1] + 1800), (p["n"][0] + 2800, p["n"][1] - 1800)],
           0.45)
    # Maxilla with the palate.
    upper_crest = lerp(p["isi"], p["asi"], 0.45)
    f.fill(smooth([p["sp"], p["ss"], upper_crest, (p["msm"][0] - 400, p["msm"][1] + 700),
                   (p["pm"][0] - 300, p["pm"][1] - 900), p["pm"], (p["pm"][0] - 800, p["pm"][1] + 400),
                   (p["sp"][0] + 1200, p["sp"][1] + 500)]), 0.6)
    f.line([p["sp"], p["pm"]], 320, 0.82)
    # Mandible: ramus, body and symphysis, with its cortical lower border.
    lower_crest = lerp(p["iii"], p["aii"], 0.4)
    f.fill(smooth([p["cd"], p["cdp"], p["ar"], p["rls"], p["rli"], p["go"], p["mlp"], p["ag"], p["mla"], p["gn"],
                   p["pgn"], p["pg"], p["sm"], lower_crest, (p["mim"][0] - 300, p["mim"][1] - 700),
                   (p["ara"][0] - 700, p["ara"][1] - 2200), (p["ara"][0] - 900, p["ara"][1] + 200),
                   (p["ara"][0] - 100, p["ara"][1] - 600), p["cds"]]), 0.6)
    f.line(smooth([p["go"], p["mlp"], p["ag"], p["mla"], p["gn"], p["pgn"], p["pg"]]), 380, 0.86)
    # Teeth.
    tooth(f, p["msm"], p["rsm"], 1100, 700, 0.88)
    tooth(f, p["mim"], p["rim"], 1100, 700, 0.88)
    tooth(f, p["csb"], p["asb"], 800, 350, 0.9)
    tooth(f, p["cib"], p["aib"], 750, 330, 0.9)
    tooth(f, p["isi"], p["asi"], 750, 300, 0.95)
    tooth(f, p["iii"], p["aii"], 600, 260, 0.95)
    # Vertebrae C2 to C4 and the hyoid.
    f.fill(smooth([p["scap"], (p["scap"][0] + 500, p["scap"][1] - 300), p["sctg"], p["scip"], p["scim"], p["scia"],
                   (p["scia"][0] - 100, p["scap"][1] - 900)]), 0.68)
    for v in ("tc", "fc"):
        f.fill([p[v + "sa"], p[v + "sp"], p[v + "ip"], p[v + "ia"]], 0.68)
    f.fill(ellipse(p["hy"], 450, 230, 24), 0.6)
    for pid in MARKS:
        f.fill(ellipse(p[pid], 90, 90, 12), 1.0)
    f.blur()
    return f.bmp()


def xray_corners(first, second):
    """re1, re2, re3 of the picture on the first stage's landmarks, and on the second's
    by a least-squares scale and shift along each axis; "photo." landmarks do not count."""
    x0, y1 = XRAY_TOP_LEFT
    x1, y0 = x0 + XRAY_MM[0] * 100, y1 - XRAY_MM[1] * 100
    ids = [i for i in first if i in second and not i.startswith("photo.")]

    def fit(axis):
        a = [first[i][axis] for i in ids]
        b = [second[i][axis] for i in ids]
        ma, mb = sum(a) / len(a), sum(b) / len(b)
        scale = sum((u - ma) * (v - mb) for u, v in zip(a, b)) / sum((u - ma) ** 2 for u in a)
        return lambda u: mb + scale * (u - ma)

    fx, fy = fit(0), fit(1)
    plain = {"re1": (x0, y1), "re2": (x0, y0), "re3": (x1, y1)}
    return plain, {k: (fx(x), fy(y)) for k, (x, y) in plain.items()}


# ---- simulations -------------------------------------------------------------------

def frame_defaults():
    """Each input frame of a simulation: its children's names and default texts, from the schema."""
    types = {t.get("name"): t for t in ET.parse(SCHEMA).getroot().iter(XS + "complexType")}

    def children(type_name):
        return [(e.get("name"), e.get("type"), e.get("default", "")) for e in types[type_name].iter(XS + "element")]

    frames = {}
    for name, type_name, _ in children("TSimulation"):
        if name in ("GeneralData", "Orthopaedics", "Surgery", "ArchChange", "ToothAdjustment", "LipAdjustment"):
            frames[name] = [(n, children(t) if t == "TTeeth" else d) for n, t, d in children(type_name)]
    return frames


FRAMES = frame_defaults()


def frame_xml(name, values):
    def text(v):
        if isinstance(v, list):
            return "".join("<%s>%s</%s>" % (n, d, n) for n, _, d in v)
        return v
    body = "".join("<%s>%s</%s>" % (n, text(values.get(n, d)), n) for n, d in FRAMES[name])
    return "      <%s>%s</%s>" % (name, body, name)


SIMULATIONS = [
    dict(no=1, type="Growth", scenario="Standard", ref1="1", ref2="2",
         description="Growth from the first stage over the 37 months to the second, to compare with it",
         GeneralData={"Period": "37"}),
    dict(no=2, type="Ortho", scenario="Activator", ref1="1", ref2="None",
         description="Two years of an activator from the first stage: mandible stimulated, maxilla held back",
         GeneralData={"Period": "24"},
         Orthopaedics={"MaxSagInhib": "20", "MandSagStim": "2"},
         ArchChange={"ArchesExpansion": "1"},
         ToothAdjustment={"UpIncAdjust": "-1"}),
    dict(no=3, type="Surgical", scenario="Surgical", ref1="2", ref2="None",
         description="Mandibular advancement planned on the articulator casts, with a 2 mm advancement genioplasty",
         GeneralData={"Period": "0"},
         Surgery={"ChinSagAdjust": "2"}),
]


def simulation_xml(sim):
    out = ["    <Simulation>",
           "      <No>%d</No>" % sim["no"],
           "      <Type>%s</Type>" % sim["type"],
           "      <TreatmentScenario>%s</TreatmentScenario>" % sim["scenario"],
           "      <Reference1>%s</Reference1>" % sim["ref1"],
           "      <Reference2>%s</Reference2>" % sim["ref2"],
           "      <Description>%s</Description>" % sim["description"]]
    out += [frame_xml(name, sim.get(name, {})) for name in FRAMES]
    out.append("    </Simulation>")
    return "\n".join(out)


def main():
    root = ET.parse(REGIMEN).getroot()
    seqs = {s.get("Id"): s for s in root.iter("PointSequence")}
    lat = textbook.place(seqs["Lateral"], textbook.lateral())
    photo = textbook.place(seqs["photo.Lateral"], {"photo." + k: v for k, v in lat.items()})
    mandible = mandibular_ids(seqs)
    adult = {
        "lat": retruded(lat, mandible, lat["ar"]),
        "photo": retruded(photo, mandible, lat["ar"]),
        "frontal": textbook.place(seqs["Frontal"], FRONTAL_FRAME),
        "photo_frontal": textbook.place(seqs["photo.Frontal"], {"photo." + k: v for k, v in FRONTAL_FRAME.items()}),
    }
    print("""<?xml version="1.0" encoding="UTF-8"?>
<!-- Written by make-demo.py: an invented boy at 9 and 12 years with three simulations. -->
<Patient>
  <Properties>
    <Version>3.6</Version>
  </Properties>
  <MainData>
    <BirthDate>2011-03-08</BirthDate>
    <Identifier>DEMO</Identifier>
    <FirstName>Demo</FirstName>
    <LastName>Patient</LastName>
    <EthnicGroup/>
    <Sex>Male</Sex>
    <Keywords>Demo</Keywords>
    <LateralRotation>0</LateralRotation>
  </MainData>
  <Stages>""")
    lats = [grown(adult["lat"], s["cranial"], s["mandible"]) for s in STAGES]
    corners = xray_corners(lats[0], lats[1])
    with open(os.path.join(HERE, XRAY_FILE), "wb") as out:
        out.write(xray_picture(lats[0]))
    reference = {"cbr1": on_patient(lats[0])["cbr1"], "ref1": scaled(adult["frontal"], STAGES[0]["frontal"])["ref1"]}
    for s, c in zip(STAGES, corners):
        print(stage_xml(s, seqs, adult, c, reference))
    print("  </Stages>\n  <Simulations>")
    for sim in SIMULATIONS:
        print(simulation_xml(sim))
    print("""  </Simulations>
</Patient>""")


main()
