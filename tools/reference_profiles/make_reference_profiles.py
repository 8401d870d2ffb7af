#!/usr/bin/env python3
"""Writes the two built-in reference-profile records (male and female) embedded in Melisorn.

Run from the repository root:  python3 tools/reference_profiles/make_reference_profiles.py
The records are little-endian, unaligned: magic "RPRO", int32 version, five zero-ended UTF-8
texts, int64 creation time, band-valid flag, analysis name, overall level, 29 band levels,
statistics-valid flag, p10, p90, mean, range, low cut and the low-band flag.
"""
import os
import struct

MALE_BANDS = [0.110951, 1.16103, 7.57124, 14.0331, 14.0331, 20.9223, 23.3793, 27.8382, 30.6613,
              28.4532, 27.2231, 20.2286, 19.8913, 21.9857, 17.0033, 11.875, 7.25465, 3.86723,
              -1.62588, 2.2956, 1.13575, -6.61811, -6.16506, -3.53578, -6.23102, -8.1541,
              -8.00994, -19.6914, -36.3926]
FEMALE_BANDS = [-9.13529, -8.15361, -6.62658, -5.32079, -5.32079, -3.7914, -2.60327, 9.2338,
                13.8194, 32.7658, 34.5908, 24.364, 24.7458, 26.8822, 24.1305, 18.7158, 16.8227,
                10.9726, 6.93508, 5.07432, 7.46273, 6.09899, -6.81378, -2.71441, -2.13687,
                0.133292, -5.25261, -14.1776, -24.24]

PROFILES = [
    {
        "file": "Giong Nam.vstpreset", "name": "Nam Tieu Chuan", "voice": "Male", "style": "Ballad",
        "source": "Nam Tieu Chuan.wav", "overall": -17.8219, "bands": MALE_BANDS,
        "stats": (-29.1737, -12.3162, -19.8667, 16.8575), "low_cut": 0.0, "low_band": 1,
    },
    {
        "file": "Giong Nu.vstpreset", "name": "Nu Tieu Chuan", "voice": "Female", "style": "Ballad",
        "source": "Nu Tieu Chuan.wav", "overall": -14.7686, "bands": FEMALE_BANDS,
        "stats": (-32.1736, -11.341, -18.0137, 20.8326), "low_cut": 0.0, "low_band": 1,
    },
]


def text(value):
    return value.encode("utf-8") + b"\0"


def record(profile):
    assert len(profile["bands"]) == 29
    out = b"RPRO" + struct.pack("<i", 200)
    out += text(profile["name"]) + text(profile["voice"]) + text(profile["style"])
    out += text("") + text(profile["source"])
    out += struct.pack("<q", 0)          # creation time: not used by the reader
    out += struct.pack("<B", 1)          # band levels valid
    out += text(profile["name"])         # analysis name
    out += struct.pack("<f", profile["overall"])
    out += struct.pack("<29f", *profile["bands"])
    out += struct.pack("<B", 1)          # statistics valid
    out += struct.pack("<4f", *profile["stats"])
    out += struct.pack("<f", profile["low_cut"])
    out += struct.pack("<B", profile["low_band"])
    return out


def main():
    folder = os.path.join("resources", "profiles")
    os.makedirs(folder, exist_ok=True)
    for profile in PROFILES:
        with open(os.path.join(folder, profile["file"]), "wb") as f:
            f.write(record(profile))


if __name__ == "__main__":
    main()
