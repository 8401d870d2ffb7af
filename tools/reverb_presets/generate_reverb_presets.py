#!/usr/bin/env python3
"""Writes the internal reverb's embedded preset files (resources/reverb_presets/*.xml).

Each file is the reverb's parameter-tree XML as the plug-in itself saves it: UTF-8 with the XML
declaration, CRLF line ends, root "Parameters", one PARAM per value in alphabetical order of ID,
values written the way the framework writes a float parameter (a float32 value printed with the
framework's number of decimals). "bpm" is left out so that loading a preset keeps the tempo;
"modDepth" and "modRate" are carried along for older readers and ignored by the reverb.

Run from anywhere: python3 tools/reverb_presets/generate_reverb_presets.py
"""
import pathlib
import struct

PRESETS = ["Default", "Quillmar Ballad 1", "Quillmar Ballad 2", "Quillmar Ballad 3",
           "Quillmar Ballad 4", "Quillmar Ballad 5", "Quillmar Ballad 6", "Quillmar 480",
           "Quillmar PCM96", "Vocal 1", "Vocal 2", "Vocal 3", "Vocal 4"]

# Values that every preset shares.
COMMON = {"bpmSync": 1, "dryWet": 35, "lowRoomSize": 1, "highRoomSize": 1, "lowER": 0,
          "highER": 0, "lowWidth": 2, "modDepth": 1}

# One row per ID, one column per preset in the order of PRESETS.
TABLE = {
    "lowPreDelay":   [0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 3, 3],
    "lowGain":       [-6, -6, -6, -6.6, -4.9, -9.9, -5.6, -8, -6, -3, -3.4, -6, -6],
    "lowDiffusion":  [1, 1, 1, 1, 0.87, 1, 1, 1, 1, 1, 1, 1, 1],
    "lowDecay":      [3, 3.5, 2.7, 3, 3, 3, 2.9, 3.2, 2.8, 3, 2.9, 3.3, 3],
    "lowBoost":      [6, 5.8, 5, 4.8, 6, 4.2, 3.9, 0, 6, 6, 3.4, 3.6, 3.5],
    "highPreDelay":  [3, 1, 1, 2, 3, 3, 0, 3, 2, 3, 3, 0, 3],
    "highGain":      [-5.3, -7.9, -5.5, -7.5, -6, -13, -7.5, -8, -12, -6, -9.4, -4.2, -4],
    "highDiffusion": [1, 1, 1, 1, 0.77, 1, 1, 1, 1, 1, 0.88, 0.88, 1],
    "highDecay":     [3, 3.2, 3.2, 3.6, 3.5, 3.6, 3.4, 2.8, 2.8, 3, 2.8, 2.8, 3],
    "highWidth":     [2, 2, 2, 2, 2, 2, 2, 1.7, 2, 2, 2, 1.09, 2],
    "highDamping":   [0, 0, 0, 0.11, 0, 0, 0, 0, 0.2, 0, 0, 0.12, 0],
    "crossoverFreq": [777, 689, 682, 689, 771, 747, 808, 800, 800, 789, 800, 800, 800],
    "eq1Freq":       [506, 1976, 800, 1976, 800, 1292, 250, 250, 250, 852, 250, 250, 250],
    "eq1Gain":       [5.9, -8, -24, -8.9, -24, 1.5, -24, -24, -24, 3, -10, -24, -24],
    "eq1Q":          [6, 20, 20, 20, 15, 9.7, 20, 20, 18.1, 6, 18.1, 18.1, 20],
    "eq2Freq":       [3000, 5063, 1500, 5063, 1219, 2805, 2805, 800, 800, 1893, 800, 800, 800],
    "eq2Gain":       [-20, -24, -5.5, -24, -8.7, 1.5, 1.5, -24, -24, 3, -24, -24, -8],
    # "Quillmar Ballad 4" stores 20.1, one step past the range: the reverb clamps it to 20.
    "eq2Q":          [15.2, 16, 15.8, 15.2, 20.1, 5.9, 5.9, 16, 15, 6, 19.4, 12.2, 18.2],
    "eq3Freq":       [12599, 10194, 10676, 11194, 11872, 7812, 4000, 10671, 10671, 5281, 10671, 10671, 10671],
    "eq3Gain":       [3, 6, 6, 2.3, 8, 5.7, 0, 3.9, 3.9, -6, 3.9, 3.9, 3.9],
    "eq3Q":          [12, 3, 8.7, 16.5, 8, 6.9, 6.9, 8, 8, 6, 8, 8, 6],
    "masterVolume":  [1.2, 3, 3, 3, 3, 4, 0, 5, 4, 0, 3, 4, 2],
    "modRate":       [5, 5, 0.5, 5, 5, 0.1, 0.1, 2.5, 0.1, 0.1, 3, 1, 5],
}


def as_float32(value):
    return struct.unpack("<f", struct.pack("<f", value))[0]


def reduce_float_text(text):
    """Drops trailing zeros after the decimal point but keeps one digit after it."""
    if "." not in text:
        return text
    whole, fraction = text.split(".")
    fraction = fraction.rstrip("0")
    return whole + "." + (fraction if fraction else "0")


def serialise(value):
    """The text the framework writes for a float parameter's value: whole numbers with one
    decimal, others with a number of decimals that depends on the magnitude, trailing zeros cut."""
    v = as_float32(value)
    if v == int(v):
        return "%d.0" % int(v)
    magnitude = abs(v)
    if magnitude < 1.0:
        decimals = 16 if magnitude >= 0.1 else 17 if magnitude >= 0.01 else 18
    elif magnitude < 10.0:
        decimals = 15
    elif magnitude < 100.0:
        decimals = 14
    elif magnitude < 1000.0:
        decimals = 13
    else:
        decimals = 12
    return reduce_float_text("%.*f" % (decimals, v))


def preset_xml(column):
    values = dict(COMMON)
    for parameter_id, row in TABLE.items():
        values[parameter_id] = row[column]
    lines = ['<?xml version="1.0" encoding="UTF-8"?>', "", "<Parameters>"]
    for parameter_id in sorted(values):
        lines.append('  <PARAM id="%s" value="%s"/>' % (parameter_id, serialise(values[parameter_id])))
    lines.append("</Parameters>")
    return "\r\n".join(lines) + "\r\n"


def main():
    root = pathlib.Path(__file__).resolve().parents[2]
    folder = root / "resources" / "reverb_presets"
    folder.mkdir(parents=True, exist_ok=True)
    for column, name in enumerate(PRESETS):
        for row in TABLE.values():
            assert len(row) == len(PRESETS)
        (folder / (name + ".xml")).write_bytes(preset_xml(column).encode("utf-8"))


if __name__ == "__main__":
    main()
