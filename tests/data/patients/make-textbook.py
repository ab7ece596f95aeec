#!/usr/bin/env python3
"""Writes Textbook.k4xd: an adult man with one stage whose five views are digitized
along every point of the "Complete" regimen.

World units are hundredths of a millimetre, y upward. The lateral tracing is laid out
in the frame of the cranial base reference: sella ("sa") at the origin, nasion on the
negative x axis, so the profile faces -x. The landmarks that the standard analysis
reads are constructed from adult norms (radiographic size, enlargement included):
  S-N 83.3 mm, SNA 82, SNB 80, SNPg 81, NSL/NL 7, NSL/ML 31, gonial angle 122,
  saddle angle 123, N-S-Ba 131, ILs/NL 111, ILi/ML 95, overjet 3 mm, overbite 2.5 mm,
  occlusal plane 14 degrees to NSL, lips on the esthetic line's norms.
Every other landmark is placed by the regimen's own "Prediction" (an offset from an
earlier landmark in the reference frame). The photo sets repeat the X-ray's soft
tissue; the frontal, arch and articulator sets are symmetric about their midlines.

Run from this folder: python3 make-textbook.py > Textbook.k4xd
"""
import math
import os
import re
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
REGIMEN = os.path.join(HERE, "..", "..", "..", "System", "Kalvo", "RegimenComplete.xml")


def polar(origin, length, degrees):
    """The point at length from origin in the direction degrees (0 = +x, counter-clockwise)."""
    a = math.radians(degrees)
    return (origin[0] + length * math.cos(a), origin[1] + length * math.sin(a))


def along(p, q, t):
    return (p[0] + t * (q[0] - p[0]), p[1] + t * (q[1] - p[1]))


def offset(p, d, degrees, across=0.0):
    """p moved d along the direction degrees and across (to the left of it)."""
    a = math.radians(degrees)
    return (p[0] + d * math.cos(a) - across * math.sin(a), p[1] + d * math.sin(a) + across * math.cos(a))


def lateral():
    P = {}
    P["sa"] = (0.0, 0.0)
    P["n"] = (-8330.0, 0.0)  # S-N 83.3 mm
    P["cbr1"] = P["n"]
    n = P["n"]
    # Angles at nasion, measured down from the line N->S (direction 0 degrees).
    P["ss"] = polar(n, 6200, -82)   # SNA 82
    P["sm"] = polar(n, 9400, -80)   # SNB 80
    P["pg"] = polar(n, 11600, -81)  # SNPg 81
    P["spg"] = P["pg"]
    # Cranial base at the saddle angle and N-S-Ba.
    P["ar"] = polar(P["sa"], 3600, -(180 - 123))
    P["ba"] = polar(P["sa"], 4500, -(180 - 131))
    # Palatal line: 61.6 mm, the anterior end 7 degrees below the NSL direction.
    P["sp"] = (-7950.0, -5500.0)
    P["pm"] = polar(P["sp"], 6160, 7)
    # Mandibular line 31 degrees to NSL, through gnathion; gonial angle 122.
    P["gn"] = polar(n, 13680, -79.2)  # N-Gn 136.8
    ml = 31.0
    P["mlp"] = polar(P["gn"], 7300, ml)
    ramus = ml + 180 - 122 - 180  # direction ar -> rli, so that the ramus meets ML at 122
    P["rli"] = polar(P["ar"], 3300, ramus)
    P["go"] = polar(P["gn"], 8000, ml)
    P["ma1"] = polar(P["gn"], 6300, ml + 2)
    P["ma2"] = polar(P["gn"], 1500, ml + 2)
    P["mx1"] = offset(P["pm"], -1000, 7)
    P["mx2"] = offset(P["sp"], 1000, 7 + 180)
    # Occlusal plane 14 degrees to NSL (rising backward), the incisors on it.
    occ = 14.0
    P["isi"] = (-7280.0, -8180.0)
    # ILs/NL 111: the axis from isi up to asi makes 111 degrees with the palatal line
    # pm->sp (direction 187 degrees), opening toward the back.
    P["asi"] = polar(P["isi"], 2350, 187 - 111)
    # Lower incisal edge 3 mm behind and 2.5 mm above the upper one, in the occlusal frame.
    P["iii"] = offset(P["isi"], 300, occ, 250)
    # ILi/ML 95: the axis from aii up to iii, 95 degrees to gn->mlp (ml degrees).
    P["aii"] = polar(P["iii"], 2200, ml + 95 + 180)
    P["pop"] = offset(P["isi"], 2300, occ, 150)
    P["csb"] = offset(P["isi"], 2100, occ, 100)
    P["asb"] = polar(P["csb"], 2000, 95)
    P["cib"] = offset(P["isi"], 2450, occ, 200)
    P["aib"] = polar(P["cib"], 2100, -85)
    P["msm"] = offset(P["isi"], 3300, occ, 100)
    P["rsm"] = polar(P["msm"], 1800, 95)
    P["mim"] = offset(P["isi"], 3100, occ, 200)
    P["rim"] = polar(P["mim"], 1900, -85)
    # Soft tissue: the esthetic line from nose tip to chin, the lips behind it.
    P["ns"] = offset(n, -700, 0, -100)
    P["lnt"] = offset(n, -3050, 0, -4500)
    P["prn"] = offset(n, -3100, 0, -4300)
    P["nst"] = offset(n, -2600, 0, -4900)
    P["sn"] = offset(n, -1700, 0, -5400)
    P["ct"] = offset(P["pg"], -1300, 0, -200)
    P["pgs"] = offset(P["pg"], -1300, 0, 100)
    return P


def parse_prediction(text):
    m = re.fullmatch(r"\s*([^()]+)\(\s*(-?[\d.]+)\s*,\s*(-?[\d.]+)\s*\)\s*", text)
    return (m.group(1), float(m.group(2)), float(m.group(3))) if m else None


def place(sequence, fixed):
    """Every point of the sequence: fixed positions first, else the prediction."""
    placed = {}
    for point in sequence.iter("Point"):
        pid = point.text.strip()
        if pid in fixed:
            placed[pid] = fixed[pid]
            continue
        pred = point.get("Prediction")
        ref = parse_prediction(pred) if pred else None
        if not ref or ref[0] not in placed:
            raise SystemExit("no position for %s (%s)" % (pid, pred))
        base = placed[ref[0]]
        placed[pid] = (base[0] + ref[1], base[1] + ref[2])
    return placed


def strip(prefix, points):
    return {k[len(prefix):]: v for k, v in points.items()}


def point_xml(pid, p, indent):
    coords = "".join("<%s>%s</%s>" % (axis, fmt(v), axis) for axis, v in zip("XYZ", p))
    return '%s<Point Id="%s">%s</Point>' % (indent, pid, coords)


def fmt(v):
    r = round(v)
    return str(int(r)) if abs(v - r) < 1e-9 else "%.0f" % v


def set_xml(view, points, photo=None, extra=""):
    out = ["      <%s>" % view, extra] if extra else ["      <%s>" % view]
    out.append("        <Points>")
    out += [point_xml(k, v, "          ") for k, v in points.items()]
    out.append("        </Points>")
    if photo is not None:
        out.append("        <PhotoPoints>")
        out += [point_xml(k, v, "          ") for k, v in photo.items()]
        out.append("        </PhotoPoints>")
    out.append("        <CalculatedPoints/>")
    out.append("        <Variables/>")
    out.append("      </%s>" % view)
    return "\n".join(x for x in out if x)


def main():
    root = ET.parse(REGIMEN).getroot()
    seqs = {s.get("Id"): s for s in root.iter("PointSequence")}
    lat = place(seqs["Lateral"], lateral())
    # The photo lies on the X-ray: same reference, same soft tissue.
    photo_fixed = {"photo." + k: v for k, v in lat.items()}
    photo_lat = place(seqs["photo.Lateral"], photo_fixed)
    frontal = place(seqs["Frontal"], {"ref1": (0.0, 0.0), "ref2": (4800.0, 0.0)})
    photo_frontal = place(seqs["photo.Frontal"], {"photo.ref1": (0.0, 0.0), "photo.ref2": (4800.0, 0.0)})
    upper = place(seqs["UpperArch"], {"ref1": (0.0, 0.0), "ref2": (0.0, -3600.0)})
    lower = place(seqs["LowerArch"], {"ref1": (0.0, 0.0), "ref2": (0.0, -2800.0)})
    # Articulator: x forward-back as on the lateral tracing, y up, z toward the patient's
    # left; the casts in centric occlusion on the midline, planned position unchanged.
    art3 = {"ref1": (11000.0, 2500.0, 0.0), "ref2": (9500.0, 0.0, 0.0)}
    for suffix in ("", "2"):
        art3.update({
            "LowerMain%s.iii" % suffix: (-7000.0, -7500.0, 0.0),
            "LowerMain%s.idr" % suffix: (-3500.0, -6800.0, -2500.0),
            "LowerMain%s.idrl" % suffix: (-3500.0, -6800.0, 2500.0),
            "LowerMain%s.cim" % suffix: (-4200.0, -7200.0, -2300.0),
            "UpperMain%s.isi" % suffix: (-7280.0, -7250.0, 0.0),
            "UpperMain%s.sdr" % suffix: (-3500.0, -6700.0, -2600.0),
            "UpperMain%s.sdrl" % suffix: (-3500.0, -6700.0, 2600.0),
            "UpperMain%s.csm" % suffix: (-4200.0, -7100.0, -2400.0),
            "UpperSplit%s.csc" % suffix: (-6200.0, -7300.0, -1700.0),
            "UpperSplit%s.csp" % suffix: (-5000.0, -7200.0, -2200.0),
            "UpperSplit%s.cscl" % suffix: (-6200.0, -7300.0, 1700.0),
            "UpperSplit%s.cspl" % suffix: (-5000.0, -7200.0, 2200.0),
        })
    art_ids = [p.text.strip() for p in seqs["Articulator"].iter("Point")]
    missing = [i for i in art_ids if i not in art3]
    if missing:
        raise SystemExit("no articulator position for %s" % missing)
    articulator = {i: art3[i] for i in art_ids}

    print("""<?xml version="1.0" encoding="UTF-8"?>
<!-- Written by make-textbook.py: an adult man with textbook-normal landmarks. -->
<Patient>
  <Properties>
    <Version>3.6</Version>
  </Properties>
  <MainData>
    <BirthDate>1990-05-14</BirthDate>
    <Identifier>TEXTBOOK</Identifier>
    <FirstName>Normal</FirstName>
    <LastName>Textbook</LastName>
    <Sex>Male</Sex>
  </MainData>
  <Stages>
    <Stage>
      <No>1</No>
      <Type>MA</Type>
      <Regimen>Complete</Regimen>
      <Date>2024-05-14</Date>
      <CDS>
        <ChronologicalAge>Adult</ChronologicalAge>
        <SkeletalAge>Adult</SkeletalAge>
      </CDS>""")
    print(set_xml("Lateral", lat, strip("photo.", photo_lat)))
    print(set_xml("Frontal", frontal, strip("photo.", photo_frontal)))
    print(set_xml("UpperArch", upper))
    print(set_xml("LowerArch", lower))
    print(set_xml("Articulator", articulator))
    print("""    </Stage>
  </Stages>
</Patient>""")


main()
