#!/usr/bin/env python3
"""Draws Melisorn's embedded widget artwork (resources/images/*.png) at the pixel sizes the
widgets expect: knob faces, fader caps, switch and button faces and the two logos.

Plain Python 3 (zlib only): shapes are signed-distance functions, anti-aliased by coverage.
Run from anywhere:  python3 tools/melisorn/make_images.py
"""

import math
import pathlib
import struct
import zlib

ACCENT = (0x00, 0xD4, 0xFF)
GREEN = (0x10, 0xEA, 0x67)
RED = (0xEF, 0x44, 0x44)
DARK = (0x25, 0x25, 0x29)


class Canvas:
    def __init__(self, width, height):
        self.w, self.h = width, height
        # premultiplied RGBA, 0..1
        self.px = [[0.0, 0.0, 0.0, 0.0] for _ in range(width * height)]

    def fill(self, sdf, colour, bbox=None, opacity=1.0):
        """Paints where sdf(x, y) < 0; colour is an (r, g, b[, a]) tuple or a function of (x, y)."""
        x0, y0, x1, y1 = bbox if bbox else (0, 0, self.w, self.h)
        x0, y0 = max(0, int(math.floor(x0)) - 1), max(0, int(math.floor(y0)) - 1)
        x1, y1 = min(self.w, int(math.ceil(x1)) + 1), min(self.h, int(math.ceil(y1)) + 1)
        for y in range(y0, y1):
            cy = y + 0.5
            row = y * self.w
            for x in range(x0, x1):
                cx = x + 0.5
                d = sdf(cx, cy)
                if d >= 0.5:
                    continue
                cov = 1.0 if d <= -0.5 else 0.5 - d
                c = colour(cx, cy) if callable(colour) else colour
                a = (c[3] / 255.0 if len(c) > 3 else 1.0) * cov * opacity
                p = self.px[row + x]
                inv = 1.0 - a
                p[0] = c[0] / 255.0 * a + p[0] * inv
                p[1] = c[1] / 255.0 * a + p[1] * inv
                p[2] = c[2] / 255.0 * a + p[2] * inv
                p[3] = a + p[3] * inv

    def save(self, path):
        raw = bytearray()
        for y in range(self.h):
            raw.append(0)
            for x in range(self.w):
                r, g, b, a = self.px[y * self.w + x]
                if a > 0:
                    r, g, b = r / a, g / a, b / a
                raw += bytes(max(0, min(255, int(round(v * 255)))) for v in (r, g, b, a))

        def chunk(tag, data):
            body = tag + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

        png = b"\x89PNG\r\n\x1a\n"
        png += chunk(b"IHDR", struct.pack(">IIBBBBB", self.w, self.h, 8, 6, 0, 0, 0))
        png += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
        png += chunk(b"IEND", b"")
        pathlib.Path(path).write_bytes(png)


# ---- shapes -----------------------------------------------------------------------------------

def circle(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) - r


def ring(cx, cy, r, width):
    return lambda x, y: abs(math.hypot(x - cx, y - cy) - r) - width / 2


def rounded_rect(x0, y0, x1, y1, radius):
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    hx, hy = (x1 - x0) / 2 - radius, (y1 - y0) / 2 - radius

    def sdf(x, y):
        qx, qy = abs(x - cx) - hx, abs(y - cy) - hy
        outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
        return outside + min(max(qx, qy), 0.0) - radius
    return sdf


def outline(sdf, width):
    return lambda x, y: abs(sdf(x, y)) - width / 2


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy
    t = 0.0 if length2 == 0 else max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / length2))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def strokes(segments, width):
    return lambda x, y: min(segment_distance(x, y, *s) for s in segments) - width / 2


def vertical(top, bottom, y0, y1, alpha=255):
    def colour(x, y):
        t = max(0.0, min(1.0, (y - y0) / max(1.0, y1 - y0)))
        return tuple(top[i] + (bottom[i] - top[i]) * t for i in range(3)) + (alpha,)
    return colour


def shade(c, factor):
    return tuple(max(0, min(255, v * factor)) for v in c)


# ---- a small stroke alphabet for the logos (4 x 6 grid, y down) ------------------------------

GLYPHS = {
    "A": [[(0, 6), (2, 0), (4, 6)], [(0.7, 4), (3.3, 4)]],
    "C": [[(4, 1), (3, 0), (1, 0), (0, 1), (0, 5), (1, 6), (3, 6), (4, 5)]],
    "E": [[(4, 0), (0, 0), (0, 6), (4, 6)], [(0, 3), (3, 3)]],
    "I": [[(0, 0), (0, 6)]],
    "L": [[(0, 0), (0, 6), (4, 6)]],
    "N": [[(0, 6), (0, 0), (4, 6), (4, 0)]],
    "O": [[(1, 0), (3, 0), (4, 1), (4, 5), (3, 6), (1, 6), (0, 5), (0, 1), (1, 0)]],
    "P": [[(0, 6), (0, 0), (3, 0), (4, 1), (4, 2), (3, 3), (0, 3)]],
    "R": [[(0, 6), (0, 0), (3, 0), (4, 1), (4, 2), (3, 3), (0, 3)], [(2, 3), (4, 6)]],
    "T": [[(0, 0), (4, 0)], [(2, 0), (2, 6)]],
    "V": [[(0, 0), (2, 6), (4, 0)]],
}


def glyph_width(ch):
    if ch == " ":
        return 2.5
    return max(x for line in GLYPHS[ch] for x, _ in line)


def draw_text(canvas, text, left, top, unit, stroke, colour):
    x = left
    for ch in text:
        if ch != " ":
            segments = []
            for line in GLYPHS[ch]:
                for (ax, ay), (bx, by) in zip(line, line[1:]):
                    segments.append((x + ax * unit, top + ay * unit, x + bx * unit, top + by * unit))
            bbox = (x - stroke, top - stroke, x + glyph_width(ch) * unit + stroke, top + 6 * unit + stroke)
            canvas.fill(strokes(segments, stroke), colour, bbox)
        x += (glyph_width(ch) + 1.6) * unit


def text_width(text, unit):
    return sum((glyph_width(ch) + 1.6) * unit for ch in text) - 1.6 * unit


# ---- the artwork -----------------------------------------------------------------------------

def knob(size, accent=None):
    c = Canvas(size, size)
    m = size / 2
    s = size / 128
    c.fill(circle(m, m + 2 * s, 61 * s), (0, 0, 0, 110))
    c.fill(circle(m, m, 59 * s), vertical((0x5a, 0x5a, 0x62), (0x18, 0x18, 0x1c), m - 59 * s, m + 59 * s))
    c.fill(circle(m, m, 47 * s), vertical((0x24, 0x24, 0x28), (0x38, 0x38, 0x3e), m - 47 * s, m + 47 * s))
    c.fill(ring(m, m, 47 * s, 1.5 * s), (0x0c, 0x0c, 0x0e, 200))
    c.fill(ring(m, m, 58.2 * s, 1.2 * s), vertical((0x90, 0x90, 0x98), (0x20, 0x20, 0x24), m - 59 * s, m + 59 * s, 160))
    if accent:
        c.fill(ring(m, m, 53 * s, 2.2 * s), accent + (150,))
    return c


def double_knob():
    size = 200
    c = Canvas(size, size)
    m = size / 2
    c.fill(circle(m, m + 3, 97), (0, 0, 0, 110))
    c.fill(circle(m, m, 95), vertical((0x4a, 0x4a, 0x52), (0x16, 0x16, 0x1a), 5, 195))
    c.fill(ring(m, m, 94, 1.5), vertical((0x80, 0x80, 0x88), (0x1c, 0x1c, 0x20), 5, 195, 170))
    c.fill(ring(m, m, 76, 3), ACCENT + (90,))
    c.fill(circle(m, m, 60), (0x0e, 0x0e, 0x11))
    c.fill(circle(m, m, 55), vertical((0x5c, 0x5c, 0x64), (0x1c, 0x1c, 0x20), 45, 155))
    c.fill(circle(m, m, 42), vertical((0x26, 0x26, 0x2b), (0x36, 0x36, 0x3c), 58, 142))
    return c


def fader_cap(width, height, line_colour, horizontal=False):
    c = Canvas(width, height)
    if horizontal:
        c.fill(rounded_rect(9, 5, width - 9, height - 1, 8), (0, 0, 0, 100))
        c.fill(rounded_rect(9, 3, width - 9, height - 4, 8), vertical((0x62, 0x62, 0x6a), (0x26, 0x26, 0x2b), 3, height - 4))
        c.fill(outline(rounded_rect(9, 3, width - 9, height - 4, 8), 1.2), (0x0c, 0x0c, 0x0e, 220))
        for i in range(-5, 6):
            if i == 0:
                continue
            x = width / 2 + i * 12
            c.fill(rounded_rect(x - 1, 12, x + 1, height - 13, 1), (0x14, 0x14, 0x17, 200))
            c.fill(rounded_rect(x + 1, 12, x + 2, height - 13, 0.5), (0x80, 0x80, 0x88, 90))
        c.fill(rounded_rect(width / 2 - 2, 8, width / 2 + 2, height - 9, 2), line_colour)
    else:
        c.fill(rounded_rect(5, 11, width - 5, height - 7, 8), (0, 0, 0, 100))
        c.fill(rounded_rect(5, 9, width - 5, height - 10, 8), vertical((0x62, 0x62, 0x6a), (0x26, 0x26, 0x2b), 9, height - 10))
        c.fill(outline(rounded_rect(5, 9, width - 5, height - 10, 8), 1.2), (0x0c, 0x0c, 0x0e, 220))
        for i in range(-5, 6):
            if i == 0:
                continue
            y = height / 2 + i * 12
            c.fill(rounded_rect(13, y - 1, width - 13, y + 1, 1), (0x14, 0x14, 0x17, 200))
            c.fill(rounded_rect(13, y + 1, width - 13, y + 2, 0.5), (0x80, 0x80, 0x88, 90))
        c.fill(rounded_rect(9, height / 2 - 2, width - 9, height / 2 + 2, 2), line_colour)
    return c


def toggle(on):
    w, h = 727, 543
    c = Canvas(w, h)
    x0, x1, y0, y1 = 30, w - 30, h / 2 - 150, h / 2 + 150
    r = (y1 - y0) / 2
    c.fill(rounded_rect(x0, y0 + 10, x1, y1 + 10, r), (0, 0, 0, 90))
    track_top, track_bottom = (shade(GREEN, 1.1), shade(GREEN, 0.7)) if on else ((0x3a, 0x3a, 0x40), (0x22, 0x22, 0x26))
    c.fill(rounded_rect(x0, y0, x1, y1, r), vertical(track_top, track_bottom, y0, y1))
    c.fill(outline(rounded_rect(x0, y0, x1, y1, r), 4), (0x0c, 0x0c, 0x0e, 200))
    thumb_x = x1 - r if on else x0 + r
    c.fill(circle(thumb_x, h / 2 + 8, r - 18), (0, 0, 0, 110))
    c.fill(circle(thumb_x, h / 2, r - 22), vertical((0xff, 0xff, 0xff), (0xc8, 0xc8, 0xce), y0 + 22, y1 - 22))
    c.fill(ring(thumb_x, h / 2, r - 23, 3), (0x90, 0x90, 0x98, 120))
    return c


def face_button(width, height, radius, top, bottom, border, pressed=False, glow=None):
    c = Canvas(width, height)
    inset = 4
    drop = 0 if pressed else 4
    shift = 3 if pressed else 0
    c.fill(rounded_rect(inset, inset + drop + shift, width - inset, height - inset + shift, radius), (0, 0, 0, 110))
    body = rounded_rect(inset, inset + shift, width - inset, height - inset - drop + shift, radius)
    c.fill(body, vertical(top, bottom, inset + shift, height - inset - drop + shift))
    if not pressed:
        gloss = rounded_rect(inset + radius * 0.4, inset + 3, width - inset - radius * 0.4, height * 0.45, radius * 0.8)
        c.fill(gloss, vertical((255, 255, 255), (255, 255, 255), 0, 1, 26))
    if glow:
        c.fill(outline(rounded_rect(inset + 3, inset + 3 + shift, width - inset - 3, height - inset - drop - 3 + shift, radius - 2), 3), glow + (160,))
    c.fill(outline(body, 2.5), border)
    return c


def logo_text(width, height, text, unit, stroke, icon=False):
    c = Canvas(width, height)
    # shrink the lettering until it (and the icon) fits with a margin on both sides
    needed = text_width(text, 1.0) + (9.0 if icon else 0.0)
    if needed * unit > width * 0.92:
        stroke *= width * 0.92 / (needed * unit)
        unit = width * 0.92 / needed
    text_w = text_width(text, unit)
    left = (width - text_w) / 2
    if icon:
        icon_w = 6 * unit
        left = (width - text_w - icon_w - 3 * unit) / 2 + icon_w + 3 * unit
        bars = [0.35, 0.7, 1.0, 0.55, 0.85, 0.4]
        for i, level in enumerate(bars):
            x = left - 3 * unit - icon_w + i * unit + unit / 2
            half = level * 3 * unit
            c.fill(rounded_rect(x - unit * 0.3, height / 2 - half, x + unit * 0.3, height / 2 + half, unit * 0.3), ACCENT)
    top = (height - 6 * unit) / 2
    draw_text(c, text, left, top, unit, stroke, vertical((0xff, 0xff, 0xff), (0xbf, 0xbf, 0xc4), top, top + 6 * unit))
    return c


def main():
    folder = pathlib.Path(__file__).resolve().parents[2] / "resources" / "images"
    folder.mkdir(parents=True, exist_ok=True)

    images = {
        "knob.png": lambda: knob(128),
        "reverb.png": lambda: knob(256, ACCENT),
        "doubleknob.png": double_knob,
        "eq_fader_knob.png": lambda: fader_cap(63, 165, ACCENT),
        "gain.png": lambda: fader_cap(63, 165, GREEN),
        "air.png": lambda: fader_cap(63, 165, (0x9a, 0xe6, 0xff)),
        "pan.png": lambda: fader_cap(165, 63, ACCENT, horizontal=True),
        "toggle_on.png": lambda: toggle(True),
        "toggle_off.png": lambda: toggle(False),
        "button_on.png": lambda: face_button(198, 78, 14, shade(RED, 1.1), shade(RED, 0.65), (0x40, 0x0c, 0x0c), glow=(0xff, 0xb0, 0xb0)),
        "button_off.png": lambda: face_button(198, 78, 14, (0x34, 0x34, 0x3a), (0x1e, 0x1e, 0x22), (0x0c, 0x0c, 0x0e)),
        "buttonfx_on.png": lambda: face_button(198, 78, 14, shade(ACCENT, 1.0), shade(ACCENT, 0.55), (0x00, 0x2c, 0x38), glow=(0xb0, 0xf2, 0xff)),
        "buttonfx_off.png": lambda: face_button(198, 78, 14, (0x30, 0x34, 0x3a), (0x1c, 0x1e, 0x22), (0x00, 0x5a, 0x6e)),
        "applymatch.png": lambda: face_button(612, 340, 48, shade(GREEN, 1.05), shade(GREEN, 0.6), (0x04, 0x3a, 0x1a)),
        "applymatchpush.png": lambda: face_button(612, 340, 48, shade(GREEN, 0.75), shade(GREEN, 0.45), (0x04, 0x3a, 0x1a), pressed=True),
        "reset.png": lambda: face_button(612, 340, 48, (0x40, 0x40, 0x46), (0x1e, 0x1e, 0x22), shade(RED, 0.9)),
        "resetpush.png": lambda: face_button(612, 340, 48, (0x2a, 0x2a, 0x2f), (0x16, 0x16, 0x19), shade(RED, 0.9), pressed=True),
        "logo.png": lambda: logo_text(333, 35, "VELTRANE", 4.2, 3.0),
        "PellarinVocal.png": lambda: logo_text(677, 109, "PELLARIN VOCAL", 11.0, 8.0, icon=True),
    }

    for name, make in images.items():
        make().save(folder / name)
        print("wrote", name)


if __name__ == "__main__":
    main()
