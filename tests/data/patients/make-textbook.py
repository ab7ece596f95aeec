#!/usr/bin/env python3
"""Writes Textbook.k4xd: an adult man with one stage whose five views are digitized
along every point of the "Complete" regimen.

World units are hundredths of a millimetre, y upward. The lateral tracing is laid out
in the frame of the cranial base reference: sella ("sa") at the origin, nasion on the
negative x axis, so the profile faces -x. The landmarks that the standard analysis
reads are constructed from adult norms at radiographic size (lateral(), which the demo
patient starts from, as a film shows them):
  S-N 83.3 mm, SNA 82, SNB 80, SNPg 80.5, NSL/NL 7, NSL/ML 31, gonial angle 122,
  saddle angle 123, N-S-Ba 131, ILs/NL 112, ILi/ML 93, overjet 3 mm, overbite 2.5 mm,
  functional occlusal line 14 degrees to NSL, molars in Class I, the airway, the
  odontoid tangent and the soft-tissue profile at their norms and typical thicknesses.
Where a norm leaves freedom (SNPg, the incisor axes, the occlusal lines) the values
are chosen so that the angles and distances between the constructed lines meet
theirs (A-Pg line to the incisors, Ar-Pg, the lower incisal edge to A-Pg).
Every other landmark is placed by the regimen's own "Prediction" (an offset from an
earlier landmark in the reference frame). The document stores the lateral tracing at
true size, as the program measures: the film-size tracing times the Michigan growth
atlas' enlargement factor 0.871, which brings its linear norms to true size. The photo
sets repeat the X-ray's soft tissue; the frontal, arch and articulator sets are symmetric about their midlines. The
models are life size: each tooth's contact points its crown width apart (Wheeler), laid
along arch forms through the regimen's predicted canine and molar points, with the
widths and depths between the arches at their norms.

Run from this folder: python3 make-textbook.py > Textbook.k4xd
"""
import math
import os
import re
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
SYSTEM = os.path.join(HERE, "..", "..", "..", "System", "Kalvo")
REGIMEN = os.path.join(SYSTEM, "RegimenComplete.xml")
STRUCTURES = ET.parse(os.path.join(SYSTEM, "PredefinedStructures.xml")).getroot()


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


def tooth_offset(style, coord, axis):
    """Where the lateral recipe puts the outline point coord of the tooth style, relative to
    the tooth's origin landmark, when its reference landmark lies at axis from the origin: the
    outline mirrored to face -x, scaled to the axis and turned onto it."""
    st = STRUCTURES.find(".//Structure[@Id='%s']" % style)
    ref = st.find("ReferencePoint")
    q = st.find("Point[@Id='%s']" % coord)
    rx, ry = float(ref.findtext("X")), float(ref.findtext("Y"))
    qx, qy = -float(q.findtext("X")), float(q.findtext("Y"))
    scale = math.hypot(*axis) / math.hypot(rx, ry)
    t = math.atan2(axis[1], axis[0]) - math.atan2(ry, -rx)
    return (scale * (math.cos(t) * qx - math.sin(t) * qy), scale * (math.sin(t) * qx + math.cos(t) * qy))


def line_intersection(a, b, c, d):
    den = (a[0] - b[0]) * (c[1] - d[1]) - (a[1] - b[1]) * (c[0] - d[0])
    t = ((a[0] - c[0]) * (c[1] - d[1]) - (a[1] - c[1]) * (c[0] - d[0])) / den
    return along(a, b, t)


def direction(p, q):
    return math.degrees(math.atan2(q[1] - p[1], q[0] - p[0]))


def lateral():
    P = {}
    P["sa"] = (0.0, 0.0)
    P["n"] = (-8330.0, 0.0)  # S-N 83.3 mm
    P["cbr1"] = P["n"]
    n = P["n"]
    # Angles at nasion, measured down from the line N->S (direction 0 degrees). Pogonion
    # 14 mm above-front of gnathion, which puts Ar-Pg at its norm.
    P["ss"] = polar(n, 6200, -82)     # SNA 82
    P["sm"] = polar(n, 9600, -80)     # SNB 80
    P["pg"] = polar(n, 12200, -80.5)  # SNPg 80.5
    P["spg"] = P["pg"]
    # Cranial base at the saddle angle and N-S-Ba.
    P["ar"] = polar(P["sa"], 3600, -(180 - 123))
    P["ba"] = polar(P["sa"], 4500, -(180 - 131))
    # Palatal line: 61.6 mm, the anterior end 7 degrees below the NSL direction.
    P["sp"] = (-7950.0, -5500.0)
    P["pm"] = polar(P["sp"], 6160, 7)
    # Airway: the adenoid 24 mm behind pterygomaxillare on the line to basion.
    P["ad1"] = along(P["pm"], P["ba"], 2400 / math.dist(P["pm"], P["ba"]))
    # Cervical column as predicted (it leans back 8 degrees from the NSL perpendicular);
    # the tangent point of the odontoid 11.5 mm above the lower posterior corner of the
    # second vertebra, on the tangent at NSL/OPT 101, parallel to the column.
    P["scip"] = (P["ba"][0] + 1300, P["ba"][1] - 3600)
    P["sctg"] = polar(P["scip"], 1150, 101)
    # Mandibular line 31 degrees to NSL, through gnathion; gonial angle 122.
    P["gn"] = polar(n, 13680, -79.2)  # N-Gn 136.8
    ml = 31.0
    P["mlp"] = polar(P["gn"], 7300, ml)
    ramus = ml + 180 - 122 - 180  # direction ar -> rli, so that the ramus meets ML at 122
    P["rli"] = polar(P["ar"], 3300, ramus)
    # Gonion on the contour of the angle: 2.5 mm inside the meeting point of the ramus
    # tangent and the mandibular line, on the bisector of the angle.
    angle = line_intersection(P["ar"], P["rli"], P["gn"], P["mlp"])
    up, fore = polar((0, 0), 1, direction(angle, P["ar"])), polar((0, 0), 1, direction(angle, P["gn"]))
    P["go"] = polar(angle, 250, math.degrees(math.atan2(up[1] + fore[1], up[0] + fore[0])))
    P["ma1"] = polar(P["gn"], 6300, ml + 2)
    P["ma2"] = polar(P["gn"], 1500, ml + 2)
    P["mx1"] = offset(P["pm"], -1000, 7)
    P["mx2"] = offset(P["sp"], 1000, 7 + 180)
    # Incisors: the upper edge 28.5 mm below spina, 3.9 mm ahead of A-Pg. ILs/NL 112: the
    # axis from isi up to asi makes 112 degrees with the palatal line pm->sp (direction
    # 187 degrees), opening toward the back; ILi/ML 93 to gn->mlp, interincisal 131. The
    # upper axis stands between its norms to the palatal line and to A-Pg, which come
    # from samples that no one face meets together.
    occ = 14.0  # functional occlusal line to NSL, rising backward
    P["isi"] = (-7460.0, -8350.0)
    P["asi"] = polar(P["isi"], 2350, 187 - 112)
    # Lower incisal edge 3 mm behind and 2.5 mm above the upper one, in the occlusal frame.
    P["iii"] = offset(P["isi"], 300, occ, 250)
    P["aii"] = polar(P["iii"], 2200, ml + 93 + 180)
    # Molars in Class I: the upper mesiobuccal cusp 2 mm distal of the lower one and
    # half a millimetre below it. The upper occlusal line isi-csm rises at 15.5 degrees
    # (OLs/NL 8.5), the lower iii-cim at 12 (OLi/ML 19); the functional line through the
    # lower cusp and the premolar contact at 14. The teeth are placed by their mesial
    # contact points so that the shipped outlines put the cusps there.
    csm = polar(P["isi"], 3450, 15.5)
    cim = polar(P["iii"], 2950, 12.0)
    upper_axis, lower_axis = polar((0, 0), 1800, 95), polar((0, 0), 1900, -85)
    du, dl = tooth_offset("LateralUpMol", "csm", upper_axis), tooth_offset("LateralLoMol", "cim", lower_axis)
    P["msm"] = (csm[0] - du[0], csm[1] - du[1])
    P["rsm"] = (P["msm"][0] + upper_axis[0], P["msm"][1] + upper_axis[1])
    P["mim"] = (cim[0] - dl[0], cim[1] - dl[1])
    P["rim"] = (P["mim"][0] + lower_axis[0], P["mim"][1] + lower_axis[1])
    # Second premolars on either side of their contact, the lower half a cusp mesial.
    P["pop"] = polar(cim, 1100, occ + 180)
    P["csb"] = offset(P["pop"], 175, occ, -50)
    P["asb"] = polar(P["csb"], 2000, 95)
    P["cib"] = offset(P["pop"], -175, occ, 50)
    P["aib"] = polar(P["cib"], 2100, -85)
    # Soft tissue at radiographic thickness: nasion 7 mm, subnasale 15 mm ahead of A point,
    # the upper lip 16 and the lower 13 mm ahead of the incisors, the chin 12.5 mm. The
    # lips close 2 mm above the upper incisal edge, along the facial line; nasolabial
    # angle 114, profile angle 167; the lips 6.4 and 4.4 mm behind the nose-chin line.
    pg, sm, gn = P["pg"], P["sm"], P["gn"]
    P["ft"] = offset(n, -1200, 0, 2000)
    P["sgs"] = offset(n, -1300, 0, 1000)
    P["gs"] = offset(n, -1300, 0, 400)
    P["ns"] = offset(n, -700, 0, -100)
    P["dn"] = (-9700.0, -2200.0)
    P["unt"] = (-10400.0, -4000.0)
    P["prn"] = (-10620.0, -4550.0)
    P["lnt"] = (-10600.0, -4700.0)
    P["sn"] = (-9000.0, -5700.0)
    P["sss"] = (-8900.0, -6300.0)
    P["ls"] = (-8786.0, -7192.0)
    P["nst"] = polar(P["sn"], 900, direction(P["sn"], P["ls"]) - 114)
    P["lst"] = (-8686.0, -7692.0)
    P["sts"] = (-8600.0, -8338.0)
    P["sti"] = (-8600.0, -8438.0)
    P["lit"] = (-8236.0, -8592.0)
    P["li"] = (-8286.0, -9030.0)
    P["llt"] = (-8136.0, -9492.0)
    P["sms"] = offset(sm, -1200, 0, -500)
    P["pgs"] = offset(pg, -1250, 0, 100)
    P["ct"] = offset(pg, -1220, 0, -150)
    P["pns"] = offset(pg, -1100, 0, -700)
    P["gns"] = offset(gn, -1000, 0, -600)
    P["sme"] = offset(gn, 0, 0, -1100)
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


# The Michigan atlas' factor from film size to true size.
TRUE_SIZE = 0.871


def true_size(points):
    """The tracing scaled about sella, the origin, from film size to true size."""
    return {pid: (x * TRUE_SIZE, y * TRUE_SIZE) for pid, (x, y) in points.items()}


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


# Mesiodistal crown widths, central incisor to first molar (Wheeler), in hundredths of a mm.
UPPER_WIDTHS = (850, 650, 750, 700, 700, 1000)
LOWER_WIDTHS = (500, 550, 700, 700, 700, 1100)


def fit_arch(canine, molar):
    """b and a of the arch form y = -2a(cosh(bx) - 1) (the incisor point at the origin)
    through the canine and molar points."""
    ratio = canine[1] / molar[1]
    lo, hi = 1e-6, 1e-2  # per hundredth of a millimetre
    for _ in range(200):
        b = (lo + hi) / 2
        if (math.cosh(b * canine[0]) - 1) / (math.cosh(b * molar[0]) - 1) > ratio:
            lo = b
        else:
            hi = b
    return b, -molar[1] / (2 * (math.cosh(b * molar[0]) - 1))


def arch(prefix, widths, canine, molar, side, lim):
    """Contact points of one side of an arch: the teeth's widths laid as chords along the
    arch form through the predicted canine and molar points, from the incisor point lim.
    side is +1 where that side lies at +x."""
    b, a = fit_arch(canine, molar)
    curve = lambda x: (lim[0] + side * x, lim[1] - 2 * a * (math.cosh(b * x) - 1))
    points, x0 = [], 0.0
    for w in widths:
        lo, hi = x0, x0 + w
        for _ in range(100):
            x = (lo + hi) / 2
            if math.dist(curve(x0), curve(x)) < w:
                lo = x
            else:
                hi = x
        points.append((curve(x0), curve(x)))
        x0 = x
    P = {}
    for i, (m, d) in enumerate(points, 1):
        P["%s%dm" % (prefix, i)] = m
        P["%s%dd" % (prefix, i)] = d
    return P


def on_tooth(P, tooth, t, buccal, side):
    """The point a fraction t from the mesial to the distal contact of the tooth, moved
    buccal (lingual when negative) across the arch; side is +1 where the side lies at +x."""
    m, d = P[tooth + "m"], P[tooth + "d"]
    dx, dy = d[0] - m[0], d[1] - m[1]
    length = math.hypot(dx, dy)
    # The buccal normal points away from the midline: to the left of mesial->distal on
    # the +x side, to its right on the -x side.
    nx, ny = -side * dy / length, side * dx / length
    return (m[0] + t * dx + buccal * nx, m[1] + t * dy + buccal * ny)


def predicted_offset(sequence, pid):
    """The offset of the landmark's prediction in the sequence, from its earlier landmark."""
    for point in sequence.iter("Point"):
        if point.text.strip() == pid:
            ref = parse_prediction(point.get("Prediction"))
            return (ref[1], ref[2])
    raise SystemExit("no prediction for %s" % pid)


def arches(upper_seq, lower_seq, forms=None):
    """Both arches, symmetric: the contact points laid from the tooth widths along arch forms
    through the regimen's predicted canine and molar points (or, with forms, through the
    points forms["upper"] and forms["lower"] give as (canine, molar), each (x, y) from the
    incisor point with x > 0); the cusp landmarks on their teeth. In occlusion the lower
    buccal cusps stand on the upper central fissure line, so the upper first premolar and
    molar landmarks are digitized at the fissure (Pont's points), the lower ones at their
    buccal cusps: the widths then agree, as their norms say."""
    upper = {"ref1": (0.0, 0.0), "ref2": (0.0, -3600.0)}
    lower = {"ref1": (0.0, 0.0), "ref2": (0.0, -2800.0)}
    # Upper: left at +x; lower (seen from above, mirrored): left at -x.
    for P, seq, widths, left, key in ((upper, upper_seq, UPPER_WIDTHS, 1, "upper"),
                                      (lower, lower_seq, LOWER_WIDTHS, -1, "lower")):
        P["LIM"] = predicted_offset(seq, "LIM")
        canine, molar = predicted_offset(seq, "LCM"), predicted_offset(seq, "LMM")
        canine, molar = forms[key] if forms else ((abs(canine[0]), canine[1]), (abs(molar[0]), molar[1]))
        for prefix, side in (("l", left), ("r", -left)):
            P.update(arch(prefix, widths, canine, molar, side, P["LIM"]))
            big = prefix.upper()
            P[big + "CM"] = P[prefix + "3m"]
            P[big + "MM"] = P[prefix + "6m"]
            P[big + "3C"] = on_tooth(P, prefix + "3", 0.5, 50, side)
    for prefix, side in (("l", 1), ("r", -1)):
        big = prefix.upper()
        upper[big + "PF"] = on_tooth(upper, prefix + "4", 0.35, -120, side)
        upper[big + "6F"] = on_tooth(upper, prefix + "6", 0.3, -60, side)
        upper[prefix + "6l"] = on_tooth(upper, prefix + "6", 0.3, -400, side)
        upper[big + "6CM"] = on_tooth(upper, prefix + "6", 0.25, 250, side)
        upper[big + "6CD"] = on_tooth(upper, prefix + "6", 0.7, 250, side)
    for prefix, side in (("l", -1), ("r", 1)):
        big = prefix.upper()
        lower[big + "PC"] = on_tooth(lower, prefix + "4", 0.55, 200, side)
        lower[big + "6C"] = on_tooth(lower, prefix + "6", 0.2, 200, side)
    return upper, lower


def main():
    root = ET.parse(REGIMEN).getroot()
    seqs = {s.get("Id"): s for s in root.iter("PointSequence")}
    lat = true_size(place(seqs["Lateral"], lateral()))
    # The photo lies on the X-ray: same reference, same soft tissue.
    photo_fixed = {"photo." + k: v for k, v in lat.items()}
    photo_lat = place(seqs["photo.Lateral"], photo_fixed)
    # Frontal: the patient's right at +x; the central incisors meet on the midline, the
    # antegonial notches at the norm's 88 mm apart.
    frontal = place(seqs["Frontal"], {
        "ref1": (0.0, 0.0), "ref2": (4800.0, 0.0),
        "agf": (4400.0, -8800.0), "agfl": (-4400.0, -8800.0),
        "msif": (25.0, -7900.0), "msifl": (-25.0, -7900.0),
        "miif": (25.0, -8100.0), "miifl": (-25.0, -8100.0),
    })
    photo_frontal = place(seqs["photo.Frontal"], {"photo.ref1": (0.0, 0.0), "photo.ref2": (4800.0, 0.0)})
    upper_fixed, lower_fixed = arches(seqs["UpperArch"], seqs["LowerArch"])
    upper = place(seqs["UpperArch"], upper_fixed)
    lower = place(seqs["LowerArch"], lower_fixed)
    # Articulator: x forward-back as on the lateral tracing, y up, z toward the patient's
    # left; the casts in centric occlusion on the midline (overjet 2.8, overbite 2.5 mm),
    # planned position unchanged.
    art3 = {"ref1": (11000.0, 2500.0, 0.0), "ref2": (9500.0, 0.0, 0.0)}
    for suffix in ("", "2"):
        art3.update({
            "LowerMain%s.iii" % suffix: (-7000.0, -7000.0, 0.0),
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


if __name__ == "__main__":
    main()
