#!/usr/bin/env python3
"""Writes the damaged patients: each is examples/Demo.k4xd (two stages, a growth, an
orthodontic and a surgical simulation) with one stored value that the recomputation
cannot use, and Undamaged.k4xd, the same document without damage, to compare with.
The files differ from Undamaged.k4xd in that one line only.

Run from this folder: python3 make-damaged.py
"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
DEMO = os.path.join(HERE, "..", "..", "..", "examples", "Demo.k4xd")

# File name -> (the list searched, the number of the stage or simulation in it,
# the text replaced there, what replaces it).
DAMAGES = {
    # The growth simulation without a growth type: its growth tables have no row to read.
    "GrowthTypeEmpty.k4xd": ("<Simulations>", "<No>1</No>", "<GrowthType>Neutral</GrowthType>", "<GrowthType></GrowthType>"),
    # The orthodontic simulation's period is no number.
    "PeriodAbc.k4xd": ("<Simulations>", "<No>2</No>", "<Period>24</Period>", "<Period>abc</Period>"),
    # A letter as the x coordinate of nasion in stage 2's lateral set.
    "CoordinateX.k4xd": ("<Stages>", "<No>2</No>", '<Point Id="n"><X>-7747</X>', '<Point Id="n"><X>x</X>'),
    # The surgical simulation names its reference stage by a letter.
    "Reference1X.k4xd": ("<Simulations>", "<No>3</No>", "<Reference1>2</Reference1>", "<Reference1>x</Reference1>"),
    # The articulator of stage 2 with a pin height that is no number.
    "PinHeightAbc.k4xd": ("<Stages>", "<No>2</No>", "<PinHeight>0</PinHeight>", "<PinHeight>abc</PinHeight>"),
}


def damage(text, listed, number, old, new):
    """Replaces the first old after the number of that stage or simulation."""
    at = text.index(old, text.index(number, text.index(listed)))
    return text[:at] + new + text[at + len(old):]


def main():
    with open(DEMO, encoding="utf-8") as f:
        demo = f.read()
    header = "<!-- Written by make-damaged.py from examples/Demo.k4xd"
    body = demo.split("-->", 1)[1]
    with open(os.path.join(HERE, "Undamaged.k4xd"), "w", encoding="utf-8") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n' + header + ", without damage. -->" + body)
    for name, (listed, number, old, new) in DAMAGES.items():
        text = '<?xml version="1.0" encoding="UTF-8"?>\n' + header + ": " + old + " became " + new + ". -->" + body
        with open(os.path.join(HERE, name), "w", encoding="utf-8") as f:
            f.write(damage(text, listed, number, old, new))


main()
