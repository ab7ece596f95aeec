#!/usr/bin/env python3
"""Writes the small member documents of the statistics tests.

Member A and B have stages 1 and 2, member C only stage 1; their lateral
landmarks differ so that the means are easy to work out by hand. Damaged.k4xd
is not well-formed.
"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))

def stage(no, typ, date, height, chron, points, skeletal="10:0"):
    pts = "".join(
        f'          <Point Id="{pid}">\n            <X>{x}</X>\n            <Y>{y}</Y>\n          </Point>\n'
        for pid, x, y in points)
    return f"""    <Stage>
      <No>{no}</No>
      <Type>{typ}</Type>
      <Regimen>Complete</Regimen>
      <Date>{date}</Date>
      <DateOfRusStages>{date}</DateOfRusStages>
      <RusStages>AB-CDE-FGH-IA-BCD</RusStages>
      <DateOfTeeth>{date}</DateOfTeeth>
      <NoOfTeeth>24</NoOfTeeth>
      <DateOfHeight>{date}</DateOfHeight>
      <Height>{height}</Height>
      <CDS>
        <ChronologicalAge>{chron}</ChronologicalAge>
        <SkeletalAge>{skeletal}</SkeletalAge>
        <DentalAge>{chron}</DentalAge>
        <MeanHeight>150</MeanHeight>
        <PredictedHeight>170</PredictedHeight>
      </CDS>
      <Lateral>
        <Date>{date}</Date>
        <Xray>
          <Filename/>
          <Mirror>False</Mirror>
          <ResolutionX>72</ResolutionX>
          <ResolutionY>72</ResolutionY>
          <Enlargement>10</Enlargement>
        </Xray>
        <Points>
{pts}        </Points>
        <CalculatedPoints/>
        <Variables/>
      </Lateral>
    </Stage>
"""

FRAMES = {
    "GeneralData": ["Period", "GrowthType", "LoSpaceRight", "LoSpaceLeft", "CompensPrinciple"],
    "Orthopaedics": ["MaxSagInhib", "MaxSagStim", "InducMaxRot", "MaxRotCent", "MaxVertInhib",
                     "MaxTransStim", "MandSagStim"],
    "Surgery": ["MaxSpaceToClose", "Autorot", "MaxSagLeFort", "MaxRotMolCen", "MaxRotIncCen", "MandSagSplit",
                "DisMandRotMolCen", "DisMandRotIncCen", "DisMaxVertAdjust", "DisMaxRot", "MandMaxSagAdjust",
                "MandMaxVertAdjust", "MandMaxRot", "ChinSagAdjust", "ChinVertAdjust", "ChinRot"],
    "ArchChange": ["ArchesSagAdjust", "ArchesExpansion", "Extractions", "InducMandRot"],
    "ToothAdjustment": ["OlfAdjust", "OlfAdjustCent", "LoIncAdjust", "UpIncAdjust", "LoMolAdjust", "UpMolAdjust"],
}
TEXTS = {"GrowthType", "CompensPrinciple", "MaxRotCent", "Extractions", "OlfAdjustCent"}


def simulation(no, typ, scenario, values, texts, point):
    """A simulation whose numbers are 0 unless values names them."""
    frames = ""
    for frame, fields in FRAMES.items():
        inner = "".join(
            f"        <{f}>{texts.get(f, '') if f in TEXTS else values.get(f, 0)}</{f}>\n" for f in fields)
        frames += f"      <{frame}>\n{inner}      </{frame}>\n"
    return f"""    <Simulation>
      <No>{no}</No>
      <Type>{typ}</Type>
      <Reference1>None</Reference1>
      <Reference2>None</Reference2>
      <TreatmentScenario>{scenario}</TreatmentScenario>
{frames}      <Lateral>
        <Points/>
        <CalculatedPoints>
          <Point Id="n">
            <X>{point[0]}</X>
            <Y>{point[1]}</Y>
          </Point>
        </CalculatedPoints>
        <Variables/>
      </Lateral>
    </Simulation>
"""


def patient(ident, birth, sex, stages, simulations=()):
    return f"""<Patient>
  <Properties>
    <Version>3.6</Version>
  </Properties>
  <MainData>
    <BirthDate>{birth}</BirthDate>
    <Identifier>{ident}</Identifier>
    <EthnicGroup>Caucasian</EthnicGroup>
    <Sex>{sex}</Sex>
    <Keywords/>
  </MainData>
  <Stages>
{"".join(stages)}  </Stages>
  <Simulations>
{"".join(simulations)}  </Simulations>
</Patient>
"""

REF = [("re1", -1000, 2000), ("re2", -1000, -18000), ("re3", 24000, 2000)]

members = {
    "A.k4xd": patient("A1", "2010-01-01", "Male", [
        stage(1, "MA", "2020-01-01", "140", "10:0", REF + [("n", 6000, 1000), ("s", -1500, 300)], "Adult"),
        stage(2, "TP", "2021-01-01", "150", "11:0", REF + [("n", 6100, 1100)]),
    ], [simulation(1, "Growth", "Ortho+Surgical", {"Period": 12, "LoSpaceRight": 1.0}, {"GrowthType": ""},
                   (100, 200))]),
    "B.k4xd": patient("B2", "2012-01-01", "Female", [
        stage(1, "MA", "2022-01-01", "141", "10:0", REF + [("n", 6400, 1300), ("s", -1300, 500)]),
        stage(2, "TP", "2023-01-01", "151", "11:0", REF + [("n", 6300, 1301)]),
    ], [simulation(1, "Surgical", "Ortho", {"Period": 13, "LoSpaceRight": 1.5}, {"GrowthType": "Normal"},
                   (300, 400))]),
    "C.k4xd": patient("C3", "2011-01-01", "Male", [
        stage(1, "MA", "2021-01-01", "142.5", "10:0", REF + [("n", 6200, 1600)]),
    ]),
}
for name, text in members.items():
    with open(os.path.join(HERE, name), "w", encoding="utf-8", newline="\r\n") as f:
        f.write(text)
with open(os.path.join(HERE, "Damaged.k4xd"), "w", encoding="utf-8") as f:
    f.write("<Patient>\n  <MainData>\n    <Identifier>D</Identifier>\n  <Stages>\n</Patient>\n")
