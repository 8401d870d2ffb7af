#!/usr/bin/env python3
"""Renders the second groove set of the tempo tests and of bench/beat/tempo_vs_aubio.sh.

The grooves are described in tools/grooves/grooves.txt (drum patterns on a step grid, bass lines,
chords and pads; see the format there). Each is written as a MIDI file (standard library only)
and rendered with fluidsynth through Debian's General MIDI sound font (fluid-soundfont-gm) or the
recorded kits of avldrums.lv2-soundfont; the recorded loops of lmms-common are repeated with sox,
with MIDI parts of the same tempo mixed in where the description has some. Nothing rendered is
kept in the repository.

    make_groove_set.py OUT_DIR [--rate HZ] [--part dev|held-out] [--only NAME] [--jobs N] [--force]

Writes OUT_DIR/NAME.wav (stereo, 16 bit) for every groove and OUT_DIR/grooves.txt with one line
per groove: name, the tempo a reader should show (BPM, within 60..150), its part (dev: used to
develop the detector, held-out: never used to tune it), its length in seconds and its style.
A whole set already rendered from the same description, script and rate is kept (--force renders
it again). Exits non-zero, naming what is missing, when a tool or a sound font is not installed.
"""

import argparse
import concurrent.futures
import hashlib
import math
import os
import pathlib
import random
import shutil
import struct
import subprocess
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
SOUNDFONTS = pathlib.Path(os.environ.get("VELTRANE_SOUNDFONT_DIR", "/usr/share/sounds/sf2"))
LMMS_SAMPLES = pathlib.Path(os.environ.get("VELTRANE_LMMS_SAMPLES_DIR", "/usr/share/lmms/samples"))
GM_FONT = "FluidR3_GM.sf2"
KIT_FONTS = {"zeppelin": "Red_Zeppelin_4_LV2.sf2", "pearl": "Black_Pearl_4_LV2.sf2"}
KIT_BANK = 100  # the recorded kits are loaded at this bank offset, beside the GM font

DRUM_NOTES = {
    "kick": 36, "kick2": 35, "rim": 37, "snare": 38, "clap": 39, "snare2": 40, "tomlow": 45,
    "tommid": 47, "tomhi": 50, "hat": 42, "pedal": 44, "open": 46, "crash": 49, "ride": 51,
    "bell": 53, "tamb": 54, "cowbell": 56, "congahi": 62, "congaopen": 63, "congalow": 64,
    "timbale": 65, "agogo": 67, "cabasa": 69, "shaker": 70, "clave": 75, "block": 76,
    "swirl": 40,  # the brush kits' swirl (a long sweep) sits on the second snare
}
VELOCITY = {"X": 118, "x": 96, "o": 70, "g": 40}
NOTE_NAMES = {"C": 0, "D": 2, "E": 4, "F": 5, "G": 7, "A": 9, "B": 11}
CHORD_SHAPES = {
    "": (0, 4, 7), "m": (0, 3, 7), "7": (0, 4, 7, 10), "m7": (0, 3, 7, 10), "maj7": (0, 4, 7, 11),
    "6": (0, 4, 7, 9), "m6": (0, 3, 7, 9), "9": (0, 4, 10, 14), "m9": (0, 3, 10, 14),
    "dim": (0, 3, 6), "sus4": (0, 5, 7), "sus2": (0, 2, 7), "7b9": (0, 4, 10, 13),
}
DEFAULT_VOLUME = {"drums": 110, "bass": 100, "comp": 78, "pad": 64}


class DescriptionError(Exception):
    pass


def pitch_class(text, what):
    """The pitch class of a note name's letter and accidentals (C# -> 1, Bb -> 10) and the rest."""
    if not text or text[0] not in NOTE_NAMES:
        raise DescriptionError(f"not a {what}: {text}")
    value = NOTE_NAMES[text[0]]
    rest = text[1:]
    while rest and rest[0] in "#b":
        value += 1 if rest[0] == "#" else -1
        rest = rest[1:]
    return value, rest


def note_number(text):
    """E2 -> 40, A#1 -> 34, Bb1 -> 34 (C4 is 60)."""
    value, rest = pitch_class(text, "note")
    try:
        octave = int(rest)
    except ValueError:
        raise DescriptionError(f"not a note: {text}") from None
    return 12 * (octave + 1) + value


def chord_notes(text, low=52):
    """A chord name (Am7, F#, Bbmaj7; no slash chords) voiced upwards from about E3."""
    root, rest = pitch_class(text, "chord")
    if rest not in CHORD_SHAPES:
        raise DescriptionError(f"unknown chord quality in {text}")
    base = low + ((root - low) % 12)
    return [base + step for step in CHORD_SHAPES[rest]]


class Line:
    """One part of a groove: drums on one instrument, a bass line, comping chords or a pad."""

    def __init__(self, kind, name, bars, values, options, when):
        self.kind = kind          # drum, bass, comp, pad
        self.name = name
        self.bars = bars          # step strings, one per bar (cycling)
        self.values = values      # notes (bass) or chords (comp, pad), cycling
        self.options = options
        self.when = when          # None, ("first", n) or ("last", n)


class Groove:
    def __init__(self, name, kind, keys):
        self.name = name
        self.kind = kind          # groove or loop
        self.keys = keys
        self.lines = []

    def number(self, key, default):
        try:
            return float(self.keys.get(key, default))
        except ValueError:
            raise DescriptionError(f"{self.name}: {key} is not a number") from None

    @property
    def part(self):
        return self.keys.get("part", "dev")

    @property
    def seconds(self):
        return self.number("seconds", 30.0)


def parse(path):
    grooves = []
    current = None
    for number, raw in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        line = raw.rstrip()
        if not line.strip() or line.lstrip().startswith("#"):
            continue
        tokens = line.split()
        try:
            if not raw[0].isspace():
                if tokens[0] not in ("groove", "loop") or len(tokens) < 2:
                    raise DescriptionError("a groove starts with 'groove NAME' or 'loop NAME'")
                keys = dict(t.split("=", 1) for t in tokens[2:] if "=" in t)
                if any("=" not in t for t in tokens[2:]):
                    raise DescriptionError("settings are key=value")
                current = Groove(tokens[1], tokens[0], keys)
                if current.part not in ("dev", "held-out"):
                    raise DescriptionError("part is dev or held-out")
                grooves.append(current)
                continue
            if current is None:
                raise DescriptionError("a part line before any groove")
            current.lines.append(parse_line(tokens))
        except DescriptionError as error:
            raise DescriptionError(f"{path.name}:{number}: {error}") from None
    names = [g.name for g in grooves]
    if len(set(names)) != len(names):
        raise DescriptionError("groove names must be unique")
    for groove in grooves:
        grid = int(groove.number("grid", 16))
        for line in groove.lines:
            for bar in line.bars or []:
                if len(bar) != grid:
                    raise DescriptionError(f"{groove.name}: {line.name} has a bar of {len(bar)} steps, the grid {grid}")
    return grooves


def parse_line(tokens):
    head = tokens[0]
    options = dict(t.split("=", 1) for t in tokens[1:] if "=" in t)
    words = [t for t in tokens[1:] if "=" not in t]
    name, _, when_text = head.partition("@")
    when = None
    if when_text:
        which = when_text.rstrip("0123456789")
        count = when_text[len(which):]
        if which not in ("first", "last") or not count:
            raise DescriptionError(f"{head}: @firstN or @lastN")
        when = (which, int(count))

    def steps(text):
        bars = text.split("|")
        for bar in bars:
            if not bar or any(c not in ".Xxog" for c in bar):
                raise DescriptionError(f"{head}: steps are made of . X x o g, bars separated by |")
        return bars

    if name == "pad":
        if len(words) < 2:
            raise DescriptionError("pad PROGRAM CHORD...")
        chords = [chord_notes(c) for c in words[1:]]
        return Line("pad", name, None, chords, {"program": int(words[0]), **options}, when)
    if name in ("bass", "comp"):
        if len(words) < 3:
            raise DescriptionError(f"{name} PROGRAM STEPS VALUE...")
        values = [note_number(v) for v in words[2:]] if name == "bass" else [chord_notes(c) for c in words[2:]]
        return Line(name, name, steps(words[1]), values, {"program": int(words[0]), **options}, when)
    if name not in DRUM_NOTES:
        raise DescriptionError(f"unknown instrument {name}")
    if len(words) != 1:
        raise DescriptionError(f"{name} STEPS")
    return Line("drum", name, steps(words[0]), None, options, when)


def fold(bpm):
    while bpm > 150.5:
        bpm *= 0.5
    while bpm < 59.5:
        bpm *= 2.0
    return bpm


class MidiWriter:
    """A type-0 MIDI file at one tick per millisecond (60 BPM, 1000 ticks per quarter)."""

    def __init__(self):
        self.events = []  # (ms, order, bytes)

    def add(self, ms, data, order=1):
        self.events.append((max(0, int(round(ms))), order, bytes(data)))

    def note(self, channel, ms, length_ms, key, velocity):
        key = max(0, min(127, key))
        velocity = max(1, min(127, int(round(velocity))))
        self.add(ms, [0x90 | channel, key, velocity])
        self.add(ms + max(10.0, length_ms), [0x80 | channel, key, 0], order=0)

    def write(self, path, end_ms=0):
        """Writes the file; its track ends at `end_ms` when that is later than its last event."""

        def vlq(n):
            out = [n & 0x7F]
            n >>= 7
            while n:
                out.append((n & 0x7F) | 0x80)
                n >>= 7
            return bytes(reversed(out))

        body = vlq(0) + b"\xff\x51\x03" + struct.pack(">I", 1000000)[1:]
        last = 0
        for ms, _, data in sorted(self.events, key=lambda e: (e[0], e[1])):
            body += vlq(ms - last) + data
            last = ms
        body += vlq(max(0, int(round(end_ms)) - last)) + b"\xff\x2f\x00"
        header = b"MThd" + struct.pack(">IHHH", 6, 0, 1, 1000)
        path.write_bytes(header + b"MTrk" + struct.pack(">I", len(body)) + body)


def step_times(bar_ms, grid, swing, bar_start):
    """Start of each step of a bar: the second step of each pair moved by the swing."""
    step = bar_ms / grid
    times = []
    for k in range(grid):
        pair = k - (k % 2)
        times.append(bar_start + (pair + (2.0 * swing if k % 2 else 0.0)) * step)
    return times


def render_midi(groove, bpm, start_ms, seconds, with_drums=True):
    """The groove's MIDI: drums from start_ms (after an intro of pads), tonal parts throughout."""
    beats = groove.number("beats", 4)
    grid = int(groove.number("grid", 16))
    swing = groove.number("swing", 0.5)
    jitter = groove.number("jitter", 4.0)
    rng = random.Random(int(groove.number("seed", 1)))
    bar_ms = beats * 60000.0 / bpm
    end_ms = seconds * 1000.0
    midi = MidiWriter()

    kit = groove.keys.get("kit", "fluid:0")
    if kit.startswith("fluid:"):
        drum_channel = 9
        midi.add(0, [0xB9, 0, 0])
        midi.add(0, [0xC9, int(kit.split(":", 1)[1])])
    elif kit in KIT_FONTS:
        drum_channel = 0
        midi.add(0, [0xB0, 0, KIT_BANK])
        midi.add(0, [0xC0, 0])
    else:
        raise DescriptionError(f"{groove.name}: unknown kit {kit}")
    midi.add(0, [0xB0 | drum_channel, 7, int(groove.keys.get("drumvol", DEFAULT_VOLUME["drums"]))])

    tonal_channel = {}
    for line in groove.lines:
        if line.kind == "drum" or line.kind in tonal_channel:
            continue
        channel = {"bass": 1, "comp": 2, "pad": 3}[line.kind]
        tonal_channel[line.kind] = channel
        midi.add(0, [0xB0 | channel, 0, 0])
        midi.add(0, [0xC0 | channel, int(line.options["program"])])
        midi.add(0, [0xB0 | channel, 7, int(line.options.get("vol", DEFAULT_VOLUME[line.kind]))])

    def active(line, bar):
        if line.when is None:
            # a line without @ gives way in the bars that an @ line of the same instrument plays
            for other in groove.lines:
                if other is not line and other.name == line.name and other.when and active(other, bar):
                    return False
            return True
        which, count = line.when
        return bar % count == 0 if which == "first" else bar % count == count - 1

    bar = 0
    while True:
        bar_start = start_ms + bar * bar_ms
        if bar_start >= end_ms:
            break
        times = step_times(bar_ms, grid, swing, bar_start)
        for line in groove.lines:
            if line.kind == "pad" or not active(line, bar) or (line.kind == "drum" and not with_drums):
                continue
            steps = line.bars[bar % len(line.bars)]
            if len(steps) != grid:
                raise DescriptionError(f"{groove.name}: {line.name} has {len(steps)} steps, the grid {grid}")
            hits = [k for k, c in enumerate(steps) if c != "."]
            for n, k in enumerate(hits):
                velocity = VELOCITY[steps[k]] * rng.uniform(0.9, 1.05)
                at = times[k] + rng.uniform(-jitter, jitter)
                if line.kind == "drum":
                    midi.note(drum_channel, at, 80.0, DRUM_NOTES[line.name], velocity)
                    continue
                following = times[hits[n + 1]] if n + 1 < len(hits) else bar_start + bar_ms + (times[hits[0]] - bar_start)
                length = float(line.options.get("len", 0)) * bar_ms / grid or 0.9 * (following - times[k])
                if line.kind == "bass":
                    index = sum(len([c for c in line.bars[b % len(line.bars)] if c != "."]) for b in range(bar)) + n
                    midi.note(tonal_channel["bass"], at, length, line.values[index % len(line.values)], velocity)
                else:
                    for key in line.values[bar % len(line.values)]:
                        midi.note(tonal_channel["comp"], at, length, key, velocity * 0.85)
        bar += 1

    # Pads: one chord a bar from the very start (the intro plays them alone).
    for line in groove.lines:
        if line.kind != "pad":
            continue
        first = start_ms - bar_ms * math.ceil(start_ms / bar_ms - 1e-9) if start_ms > 0 else 0.0
        k = 0
        at = first
        while at < end_ms:
            chord = line.values[k % len(line.values)]
            for key in chord:
                midi.note(tonal_channel["pad"], max(0.0, at), bar_ms * 0.98, key, 70)
            at += bar_ms
            k += 1
    return midi


def run(command):
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if result.returncode != 0:
        raise RuntimeError(f"{' '.join(map(str, command))} failed: {result.stderr.strip()[-400:]}")
    return result.stdout


def sox(*arguments):
    """sox in its repeatable mode: its dither (on the way to 16 bit) the same on every run, so that
    a set rendered twice from one description is the same audio."""
    return run(["sox", "-R", *map(str, arguments)])


def fluidsynth(midi_paths, wav_path, rate, work):
    """Renders MIDI files one after the other into one file (each takes as long as its track):
    the sound fonts are loaded once for the whole set."""
    commands = work / "fonts.txt"
    commands.write_text("".join(f"load {SOUNDFONTS / font} 1 {KIT_BANK}\n" for font in KIT_FONTS.values()))
    run(["fluidsynth", "-ni", "-q", "-g", "0.6", "-r", str(int(rate)), "-o", "audio.file.format=float",
         "-f", str(commands), "-F", str(wav_path), str(SOUNDFONTS / GM_FONT)] + [str(p) for p in midi_paths])


def trimmed(source, target, rate, seconds, lead=0.1):
    """Exactly `seconds` long at `rate`, stereo 16 bit, starting with `lead` seconds of silence,
    its peak at -1 dBFS."""
    sox(source, "-r", int(rate), "-c", "2", "-b", "16", target, "pad", lead, "0", "trim", "0", f"{seconds:.6f}",
        "norm", "-1")


SLOT_PAD = 2.0  # seconds after each groove in the shared render, for its last notes to ring out


def loop_bpm(groove):
    source = LMMS_SAMPLES / groove.keys["file"]
    samples = int(run(["soxi", "-s", str(source)]).strip())
    source_rate = float(run(["soxi", "-r", str(source)]).strip())
    return 60.0 * groove.number("beats", 4) * source_rate / samples, source, source_rate, samples


def groove_midi(groove):
    """The groove's MIDI (a loop's extra parts only) and its tempo; no MIDI for a bare loop."""
    if groove.kind == "loop":
        bpm = loop_bpm(groove)[0]
        midi = render_midi(groove, bpm, 0.0, groove.seconds + 1.0, with_drums=False) if groove.lines else None
        return midi, bpm
    bpm = groove.number("bpm", 0)
    if not bpm > 0:
        raise DescriptionError(f"{groove.name}: no bpm")
    return render_midi(groove, bpm, groove.number("intro", 0.0) * 1000.0, groove.seconds), bpm


def finish_groove(groove, bpm, rendered, out_dir, rate, work):
    """The groove's WAV from its slot of the shared render (and its loop), and its listing line."""
    seconds = groove.seconds
    if groove.kind == "loop":
        _, source, source_rate, samples = loop_bpm(groove)
        repeats = int(math.ceil(seconds * source_rate / samples)) + 1
        looped = work / "looped.wav"
        sox(source, "-r", int(rate), "-c", "2", looped, "repeat", repeats - 1)
        if rendered is not None:
            mixed = work / "mixed.wav"
            sox("-m", "-v", groove.number("loopgain", 0.8), looped, rendered, mixed, "trim", "0", f"{seconds:.6f}")
            looped = mixed
        trimmed(looped, out_dir / f"{groove.name}.wav", rate, seconds)
    else:
        trimmed(rendered, out_dir / f"{groove.name}.wav", rate, seconds)
    truth = groove.number("truth", 0) or fold(bpm)
    return f"{groove.name} {truth:.2f} {groove.part} {seconds:.1f} {groove.keys.get('style', '-')}"


def make_set(chosen, out_dir, rate, jobs, work):
    """Every chosen groove: their MIDI rendered in one run of fluidsynth, then cut apart."""
    plans = []
    playlist = []
    offset = 0.0
    for index, groove in enumerate(chosen):
        midi, bpm = groove_midi(groove)
        slot = None
        if midi is not None:
            path = work / f"{index:03d}-{groove.name}.mid"
            length = groove.seconds + SLOT_PAD
            midi.write(path, end_ms=length * 1000.0)
            if groove.kind == "groove":
                # The set also keeps the MIDI file, for other players and for listening.
                shutil.copyfile(path, out_dir / f"{groove.name}.mid")
            playlist.append(path)
            slot = (offset, length)
            offset += length
        plans.append((groove, bpm, slot))

    everything = work / "all.wav"
    if playlist:
        fluidsynth(playlist, everything, rate, work)

    def one(plan):
        groove, bpm, slot = plan
        with tempfile.TemporaryDirectory(prefix="groove-", dir=work) as own:
            own = pathlib.Path(own)
            rendered = None
            if slot is not None:
                rendered = own / "slot.wav"
                sox(everything, rendered, "trim", f"{slot[0]:.6f}", f"{slot[1]:.6f}")
            return finish_groove(groove, bpm, rendered, out_dir, rate, own)

    lines = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, jobs)) as pool:
        for groove, future in [(p[0], pool.submit(one, p)) for p in plans]:
            lines.append(future.result())
    return lines


def missing_tools():
    missing = []
    for tool, package in (("fluidsynth", "fluidsynth"), ("sox", "sox"), ("soxi", "sox")):
        if shutil.which(tool) is None and package not in missing:
            missing.append(package)
    if not (SOUNDFONTS / GM_FONT).exists():
        missing.append("fluid-soundfont-gm")
    if not all((SOUNDFONTS / f).exists() for f in KIT_FONTS.values()):
        missing.append("avldrums.lv2-soundfont")
    if not (LMMS_SAMPLES / "beats").is_dir():
        missing.append("lmms-common")
    return missing


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("out_dir")
    parser.add_argument("--rate", type=float, default=44100.0)
    parser.add_argument("--part", choices=("dev", "held-out"))
    parser.add_argument("--only", help="grooves whose name contains this text")
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--description", default=str(HERE / "grooves.txt"))
    parser.add_argument("--force", action="store_true", help="render even when the set is up to date")
    args = parser.parse_args()

    out_dir = pathlib.Path(args.out_dir)
    out_dir.mkdir(parents=True, exist_ok=True)
    listing = out_dir / "grooves.txt"
    stamp = hashlib.sha256()
    for source in (pathlib.Path(args.description), pathlib.Path(__file__)):
        stamp.update(source.read_bytes())
    stamp.update(f"{args.rate} {args.part} {args.only}".encode())
    stamp_line = f"# stamp {stamp.hexdigest()}"
    if not args.force and listing.exists():
        lines = listing.read_text(encoding="utf-8").splitlines()
        if lines and lines[0] == stamp_line and all((out_dir / f"{l.split()[0]}.wav").exists() for l in lines[2:] if l):
            print(f"{listing}: up to date")
            return 0

    missing = missing_tools()
    if missing:
        print("missing: apt-get install " + " ".join(missing), file=sys.stderr)
        return 1
    try:
        grooves = parse(pathlib.Path(args.description))
    except DescriptionError as error:
        print(error, file=sys.stderr)
        return 1
    chosen = [g for g in grooves if (not args.part or g.part == args.part) and (not args.only or args.only in g.name)]
    if listing.exists():
        listing.unlink()

    try:
        with tempfile.TemporaryDirectory(prefix="grooves-") as work:
            lines = make_set(chosen, out_dir, args.rate, args.jobs, pathlib.Path(work))
    except (DescriptionError, RuntimeError, OSError) as error:
        print(error, file=sys.stderr)
        return 1
    # Written last and whole, so that a reader never sees a list of files not yet rendered.
    temporary = out_dir / "grooves.txt.part"
    temporary.write_text(stamp_line + "\n# name truth-bpm part seconds style\n" + "\n".join(lines) + "\n", encoding="utf-8")
    temporary.replace(listing)
    return 0


if __name__ == "__main__":
    sys.exit(main())
