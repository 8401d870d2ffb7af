#!/usr/bin/env python3
"""Reads the smoke check's results (values read back, exports) and prints one table.

Arguments: the reopen step's output, the exports folder, and a file of notes (retries).
Exit status 0 when every row passes.
"""
import math
import struct
import sys


def read_wav(path):
    """Channels of a 32-bit float or 16/24-bit PCM WAV as lists of floats."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise ValueError("not a WAV file")
    pos, fmt, samples = 12, None, None
    while pos + 8 <= len(data):
        chunk, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        body = data[pos + 8:pos + 8 + size]
        if chunk == b"fmt ":
            tag, channels, rate, _, _, bits = struct.unpack("<HHIIHH", body[:16])
            if tag == 0xFFFE:
                tag = struct.unpack("<H", body[24:26])[0]
            fmt = (tag, channels, rate, bits)
        elif chunk == b"data":
            samples = body
        pos += 8 + size + (size & 1)
    if fmt is None or samples is None:
        raise ValueError("no format or data chunk")
    tag, channels, rate, bits = fmt
    if tag == 3 and bits == 32:
        values = struct.unpack("<%df" % (len(samples) // 4), samples[:len(samples) // 4 * 4])
    elif tag == 1 and bits == 16:
        values = [v / 32768.0 for v in struct.unpack("<%dh" % (len(samples) // 2), samples[:len(samples) // 2 * 2])]
    elif tag == 1 and bits == 24:
        values = [int.from_bytes(samples[i:i + 3], "little", signed=True) / 8388608.0 for i in range(0, len(samples) - 2, 3)]
    else:
        raise ValueError("unsupported WAV format %d/%d" % (tag, bits))
    return [list(values[c::channels]) for c in range(channels)], rate


def mono(channels):
    return [sum(frame) / len(channels) for frame in zip(*channels)]


def largest_difference(a, b):
    n = min(len(a[0]), len(b[0]))
    return max(abs(x[i] - y[i]) for x, y in zip(a, b) for i in range(n))


def best_lag(reference, other, segment_start, segment_length=4096, max_lag=1200):
    """The lag (in samples) by which `other` trails `reference`, by cross-correlation."""
    ref = reference[segment_start:segment_start + segment_length]
    best, best_value = 0, -1.0
    for lag in range(-max_lag, max_lag + 1):
        start = segment_start + lag
        if start < 0 or start + segment_length > len(other):
            continue
        seg = other[start:start + segment_length]
        value = sum(x * y for x, y in zip(ref, seg))
        if value > best_value:
            best, best_value = lag, value
    return best


# Tessarel's depth for every band in the ducking snapshots (duckDepthDb in values.lua).
DUCK_DEPTH_DB = 6


def rms(samples):
    return math.sqrt(sum(x * x for x in samples) / len(samples)) if samples else 0.0


def db(x):
    return 20.0 * math.log10(x) if x > 0 else float("-inf")


def main():
    reopen_log, exports, notes_file = sys.argv[1], sys.argv[2], sys.argv[3]
    rows = []

    def row(check, subject, detail, ok):
        rows.append((check, subject, detail, "PASS" if ok else "FAIL"))

    read = {}
    with open(reopen_log, encoding="utf-8", errors="replace") as f:
        for line in f:
            parts = line.rstrip("\n").split("\t")
            if parts[0] == "READ" and len(parts) == 5:
                read.setdefault(parts[1], []).append((parts[2], float(parts[3]), float(parts[4])))
            if parts[0] == "LATENCY" and len(parts) == 3:
                # Quorvane's 5 ms lookahead at the session's 48 kHz.
                row("reported latency", parts[1], parts[2] + " samples after reopening (239 expected)", parts[2] == "239")
    for plugin in ("Melisorn", "Tessarel", "Quorvane"):
        values = read.get(plugin, [])
        # A value comes back on its parameter's step grid.
        wrong = [name for name, expected, actual in values if abs(expected - actual) > 0.002]
        detail = "%d/%d values back%s" % (len(values) - len(wrong), len(values), ("; wrong: " + ", ".join(wrong)) if wrong else "")
        if plugin == "Melisorn":
            detail += "; bypass " + ("on" if any(n == "Bypass" and a > 0.5 for n, _, a in values) else "OFF")
        row("saved, closed, reopened", plugin, detail, bool(values) and not wrong)

    audio = {}
    for name in ("check", "melisorn-active", "tessarel-gain", "quorvane-gain", "no-quorvane", "ducker-on", "ducker-off"):
        try:
            audio[name], rate = read_wav("%s/%s.wav" % (exports, name))
        except (OSError, ValueError) as error:
            row("export", name, "unreadable: %s" % error, False)

    if "check" in audio:
        channels = audio["check"]
        finite = all(math.isfinite(x) for ch in channels for x in ch)
        peak = max(abs(x) for ch in channels for x in ch) if finite else float("nan")
        row("export finite, not silent", "saved session", "%d samples, peak %.1f dBFS" % (len(channels[0]), db(peak)),
            finite and peak > 1.0e-4)

        for name, what in (("melisorn-active", "Melisorn bypass off"), ("tessarel-gain", "Tessarel Output Gain"),
                           ("quorvane-gain", "Quorvane Output Gain")):
            if name in audio:
                difference = largest_difference(channels, audio[name])
                row("setting audible", what, "largest difference %.1f dBFS" % db(difference), difference > 1.0e-3)

        if "no-quorvane" in audio:
            lag = best_lag(mono(audio["no-quorvane"]), mono(channels), len(channels[0]) // 2)
            row("master lines up", "with / without Quorvane", "lag %d samples" % lag, lag == 0)

    if "ducker-on" in audio and "ducker-off" in audio:
        # The master holds the music alone (the vocal's fader is down); skip the first second,
        # while the vocal's level and the link settle.
        on, off = mono(audio["ducker-on"]), mono(audio["ducker-off"])
        start, end = rate, min(len(on), len(off)) - rate // 2
        change = db(rms(on[start:end]) / rms(off[start:end])) if end > start and rms(off[start:end]) > 0 else float("nan")
        profile = " ".join("%.1f" % db(rms(on[i:i + rate // 2]) / max(rms(off[i:i + rate // 2]), 1e-12))
                           for i in range(0, min(len(on), len(off)) - rate // 2 + 1, rate // 2))
        row("ducks under the vocal", "Tessarel under Melisorn",
            "music %.1f dB with the ducker on (%d dB set); per half second: %s" % (change, DUCK_DEPTH_DB, profile),
            math.isfinite(change) and abs(change + DUCK_DEPTH_DB) < 2.0)

    with open(notes_file, encoding="utf-8") as f:
        for line in f:
            if line.strip():
                rows.append(("note", "", line.strip(), ""))

    widths = [max(len(r[i]) for r in rows + [("check", "subject", "detail", "result")]) for i in range(4)]
    line = lambda r: "| " + " | ".join(c.ljust(w) for c, w in zip(r, widths)) + " |"
    print(line(("check", "subject", "detail", "result")))
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for r in rows:
        print(line(r))
    return 0 if all(r[3] != "FAIL" for r in rows) else 1


if __name__ == "__main__":
    sys.exit(main())
