#!/usr/bin/env python3
"""Draws the companions' embedded artwork (resources/images/companions/*.png): the two product
logos, the suite banner, the knob face and the three switch faces, at the pixel sizes the
widgets expect. Reuses the shape helpers of Melisorn's artwork script.

Run from anywhere:  python3 tools/companions/make_images.py
"""

import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "melisorn"))
import make_images as art  # noqa: E402
from make_images import Canvas, circle, ring, rounded_rect, outline, vertical, shade  # noqa: E402

ACCENT = art.ACCENT
GREEN = art.GREEN
ORANGE = (0xFF, 0x6B, 0x35)
GOLD = (0xFF, 0xD7, 0x00)

# Letters the product words need beyond Melisorn's alphabet (same 4 x 6 grid, y down).
art.GLYPHS.update({
    "B": [[(0, 0), (3, 0), (4, 1), (4, 2), (3, 3), (0, 3)], [(3, 3), (4, 4), (4, 5), (3, 6), (0, 6), (0, 0)]],
    "Q": [[(1, 0), (3, 0), (4, 1), (4, 5), (3, 6), (1, 6), (0, 5), (0, 1), (1, 0)], [(2.6, 4.6), (4.2, 6.4)]],
    "S": [[(4, 1), (3, 0), (1, 0), (0, 1), (0, 2), (1, 3), (3, 3), (4, 4), (4, 5), (3, 6), (1, 6), (0, 5)]],
    "U": [[(0, 0), (0, 5), (1, 6), (3, 6), (4, 5), (4, 0)]],
    "X": [[(0, 0), (4, 6)], [(4, 0), (0, 6)]],
})


def logo(width, height, text, colour):
    """The product word with a small emblem of three rising bars in the product's colour."""
    c = Canvas(width, height)
    unit = height / 10.0
    stroke = unit * 0.75
    text_w = art.text_width(text, unit)
    icon_w = 4.6 * unit
    left = (width - text_w - icon_w - 2.5 * unit) / 2
    for i, level in enumerate((0.45, 0.75, 1.0)):
        x = left + i * 1.6 * unit
        top = height / 2 + 3 * unit - level * 6 * unit
        c.fill(rounded_rect(x, top, x + 1.1 * unit, height / 2 + 3 * unit, 0.35 * unit), colour)
    top = (height - 6 * unit) / 2
    art.draw_text(c, text, left + icon_w + 2.5 * unit, top, unit, stroke,
                  vertical((0xff, 0xff, 0xff), (0xbf, 0xbf, 0xc4), top, top + 6 * unit))
    return c


def banner(width, height):
    c = Canvas(width, height)
    unit = height / 9.0
    text = "BREVIANIX"
    text_w = art.text_width(text, unit)
    top = (height - 6 * unit) / 2
    left = (width - text_w) / 2
    c.fill(rounded_rect(left - 4 * unit, height / 2 - 0.25 * unit, left - 1.5 * unit, height / 2 + 0.25 * unit, 0.2 * unit), ACCENT + (180,))
    c.fill(rounded_rect(left + text_w + 1.5 * unit, height / 2 - 0.25 * unit, left + text_w + 4 * unit, height / 2 + 0.25 * unit, 0.2 * unit), ACCENT + (180,))
    art.draw_text(c, text, left, top, unit, unit * 0.7, vertical(shade(ACCENT, 1.2), shade(ACCENT, 0.75), top, top + 6 * unit))
    return c


def knob(size):
    """A dark knob face; the widget draws its position dot on top, so the face has no pointer."""
    c = Canvas(size, size)
    m = size / 2
    s = size / 256
    c.fill(circle(m, m + 4 * s, 124 * s), (0, 0, 0, 120))
    c.fill(circle(m, m, 120 * s), vertical((0x4c, 0x4c, 0x54), (0x16, 0x16, 0x1a), m - 120 * s, m + 120 * s))
    c.fill(ring(m, m, 119 * s, 2 * s), vertical((0x8a, 0x8a, 0x92), (0x1a, 0x1a, 0x1e), m - 120 * s, m + 120 * s, 170))
    c.fill(circle(m, m, 98 * s), (0x0e, 0x0e, 0x11))
    c.fill(circle(m, m, 94 * s), vertical((0x3c, 0x3c, 0x43), (0x22, 0x22, 0x27), m - 94 * s, m + 94 * s))
    c.fill(circle(m, m, 70 * s), vertical((0x26, 0x26, 0x2b), (0x34, 0x34, 0x3a), m - 70 * s, m + 70 * s))
    c.fill(ring(m, m, 70 * s, 2 * s), (0x0c, 0x0c, 0x0e, 190))
    return c


def switch(thumb, track_colour):
    """A pill switch filling the width of its 727 x 543 canvas; thumb is 'left', 'right' or
    'centre'."""
    w, h = 727, 543
    c = Canvas(w, h)
    x0, x1 = 8, w - 8
    y0, y1 = h / 2 - 190, h / 2 + 190
    r = (y1 - y0) / 2
    c.fill(rounded_rect(x0, y0 + 12, x1, y1 + 12, r), (0, 0, 0, 90))
    c.fill(rounded_rect(x0, y0, x1, y1, r), vertical(shade(track_colour, 1.1), shade(track_colour, 0.7), y0, y1))
    c.fill(outline(rounded_rect(x0, y0, x1, y1, r), 6), (0x0c, 0x0c, 0x0e, 200))
    tx = {"left": x0 + r, "right": x1 - r, "centre": w / 2}[thumb]
    c.fill(circle(tx, h / 2 + 10, r - 22), (0, 0, 0, 110))
    c.fill(circle(tx, h / 2, r - 28), vertical((0xff, 0xff, 0xff), (0xc8, 0xc8, 0xce), y0 + 28, y1 - 28))
    c.fill(ring(tx, h / 2, r - 29, 4), (0x90, 0x90, 0x98, 120))
    return c


def main():
    folder = pathlib.Path(__file__).resolve().parents[2] / "resources" / "images" / "companions"
    folder.mkdir(parents=True, exist_ok=True)
    images = {
        "Tessarel.png": lambda: logo(589, 109, "TESSAREL", ACCENT),
        "PELLARIN_LIMITER.png": lambda: logo(787, 109, "QUORVANE", ORANGE),
        "BREVIANIXpng.png": lambda: banner(1025, 109),
        "knob.png": lambda: knob(256),
        "toggle_on.png": lambda: switch("right", GREEN),
        "toggle_off.png": lambda: switch("left", (0x3a, 0x3a, 0x40)),
        "toggle_center.png": lambda: switch("centre", ACCENT),
    }
    for name, make in images.items():
        make().save(folder / name)
        print("wrote", name)


if __name__ == "__main__":
    main()
