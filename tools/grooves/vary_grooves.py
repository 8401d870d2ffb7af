#!/usr/bin/env python3
"""Writes a varied copy of the groove description, to check the tempo detector beyond the set.

Every MIDI groove of tools/grooves/grooves.txt is copied with its tempo moved by up to 5 % (staying
on its side of the 60..150 BPM window, so that its truth keeps its level), another humanisation
seed and, except for the brush and jazz kits, another kit; its name gets "_v" and it keeps its
part. The recorded loops are left out (their tempo is their recording's). Render the copy with

    vary_grooves.py SEED OUT.txt
    make_groove_set.py OUT_DIR --description OUT.txt [--rate HZ]

and run tessarel_tempo_grooves --set OUT_DIR. A varied held-out groove is as held out as its
original: it is for judging, not for tuning.
"""

import pathlib
import random
import sys

HERE = pathlib.Path(__file__).resolve().parent
KITS = ["fluid:0", "fluid:8", "fluid:16", "fluid:24", "fluid:25", "zeppelin", "pearl"]
KEPT_KITS = ("fluid:32", "fluid:40", "fluid:41")  # jazz and brush kits stay with their styles


def vary(line, rng):
    tokens = line.split()
    settings = dict(t.split("=", 1) for t in tokens[2:] if "=" in t)
    bpm = float(settings["bpm"])
    moved = bpm * rng.uniform(0.95, 1.05)
    if bpm <= 150.0:
        moved = min(moved, 149.5)
    else:
        moved = max(moved, 151.0)
    if bpm >= 60.0:
        moved = max(moved, 60.5)
    settings["bpm"] = f"{moved:.2f}"
    if "truth" in settings:
        settings["truth"] = f"{float(settings['truth']) * moved / bpm:.2f}"
    settings["seed"] = str(rng.randint(100, 100000))
    kit = settings.get("kit", "fluid:0")
    if kit not in KEPT_KITS:
        settings["kit"] = rng.choice([k for k in KITS if k != kit])
    return " ".join(["groove", tokens[1] + "_v"] + [f"{k}={v}" for k, v in settings.items()]) + "\n"


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: vary_grooves.py SEED OUT.txt")
    rng = random.Random(int(sys.argv[1]))
    out, in_loop = [], False
    for line in (HERE / "grooves.txt").read_text().splitlines(keepends=True):
        if line.startswith("loop "):
            in_loop = True
            continue
        if line.startswith("groove "):
            in_loop = False
            line = vary(line, rng)
        if not in_loop:
            out.append(line)
    pathlib.Path(sys.argv[2]).write_text("".join(out))


if __name__ == "__main__":
    main()
