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
  - frontal and arch models: scaled about their own origin (92 % and 95 %; the
    arches 94 % and 97 %);
  - articulator (second stage only): the casts mounted as the stage's lateral tracing
    shows the jaws; the lower cast planned 3.5 mm forward of its present place.
Coordinates are hundredths of a millimetre, y upward, the profile facing -x.
The ages, heights and derived landmarks are left for the program to compute.

Run from this folder: python3 make-demo.py > Demo.k4xd
"""
import contextlib
import importlib.util
import io
import os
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
         cranial=0.90, mandible=0.82, frontal=0.92, arch=0.94, articulator=False),
    dict(no=2, type="TA", date="2023-05-10", rus="GG-FFF-FFF-FF-FFF", teeth=24, height="152.0",
         cranial=0.93, mandible=0.89, frontal=0.95, arch=0.97, articulator=True),
]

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


def picture_xml(name, indent, enlargement="0"):
    return ("%s<%s><Filename/><Mirror>False</Mirror><ResolutionX>300</ResolutionX><ResolutionY>300</ResolutionY>"
            "<Enlargement>%s</Enlargement></%s>" % (indent, name, enlargement, name))


def image_set_xml(view, date, points, photo):
    i = "        "
    return "\n".join(["      <%s>" % view, "%s<Date>%s</Date>" % (i, date), picture_xml("Xray", i),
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
    landmarks, z to the patient's left; the hinge axis at condylion. The planned position
    ("2") moves the lower cast 3.5 mm forward, out of the boy's Class II."""
    def at(pid, z=0.0, dx=0.0):
        return (lat[pid][0] + dx, lat[pid][1], z)
    hinge = at("cd")
    art = {"ref1": (hinge[0] + 1500.0, hinge[1] + 2500.0, 0.0), "ref2": hinge}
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
    return {i: art[i] for i in ids}


def stage_xml(s, seqs, adult):
    lat = grown(adult["lat"], s["cranial"], s["mandible"])
    photo = grown(adult["photo"], s["cranial"], s["mandible"])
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
           image_set_xml("Lateral", d, lat, textbook.strip("photo.", photo)),
           image_set_xml("Frontal", d, scaled(adult["frontal"], s["frontal"]),
                         textbook.strip("photo.", scaled(adult["photo_frontal"], s["frontal"]))),
           model_set_xml("UpperArch", d, scaled(adult["upper"], s["arch"])),
           model_set_xml("LowerArch", d, scaled(adult["lower"], s["arch"]))]
    if s["articulator"]:
        out.append(articulator_xml(d, articulator_points(seqs["Articulator"], lat)))
    out.append("    </Stage>")
    return "\n".join(out)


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
        "frontal": textbook.place(seqs["Frontal"], {"ref1": (0.0, 0.0), "ref2": (4800.0, 0.0)}),
        "photo_frontal": textbook.place(seqs["photo.Frontal"], {"photo.ref1": (0.0, 0.0),
                                                                 "photo.ref2": (4800.0, 0.0)}),
        "upper": textbook.place(seqs["UpperArch"], {"ref1": (0.0, 0.0), "ref2": (0.0, -3600.0)}),
        "lower": textbook.place(seqs["LowerArch"], {"ref1": (0.0, 0.0), "ref2": (0.0, -2800.0)}),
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
    for s in STAGES:
        print(stage_xml(s, seqs, adult))
    print("  </Stages>\n  <Simulations>")
    for sim in SIMULATIONS:
        print(simulation_xml(sim))
    print("""  </Simulations>
</Patient>""")


main()
