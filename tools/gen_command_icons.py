#!/usr/bin/env python3
"""Writes the pictures of two commands into resources/icons/, as 32-bit icons of 16, 32 and
48 pixels drawn here (plain Python, no imaging library):

find.ico: a magnifier, the picture the ribbon shows for finding records, for the look-up
pane's Find button; file.ico: a record sheet with a trace, for the button that opens the
program's menu.
"""
import math
import sys
from pathlib import Path

from gen_tray_icons import ico_file

CLEAR = (0, 0, 0, 0)
SIZES = (16, 32, 48)


def colour(rgb, alpha=1.0):
    r, g, b = rgb
    return (b, g, r, max(0, min(255, int(round(alpha * 255)))))


def blend(under, over):
    """`over` (B, G, R, A) laid on `under`."""
    a = over[3] / 255.0
    if a <= 0:
        return under
    ua = under[3] / 255.0
    out_a = a + ua * (1 - a)
    mix = [int(round((over[i] * a + under[i] * ua * (1 - a)) / out_a)) for i in range(3)]
    return (mix[0], mix[1], mix[2], int(round(out_a * 255)))


def coverage(inside, x, y, grid=4):
    """The share of pixel (x, y) that `inside(px, py)` covers, sampled on a grid."""
    hits = 0
    for j in range(grid):
        for i in range(grid):
            if inside(x + (i + 0.5) / grid, y + (j + 0.5) / grid):
                hits += 1
    return hits / (grid * grid)


def fill(px, inside, rgb):
    for y in range(len(px)):
        for x in range(len(px)):
            c = coverage(inside, x, y)
            if c > 0:
                px[y][x] = blend(px[y][x], colour(rgb, c))


def segment_distance(px_, py_, x0, y0, x1, y1):
    dx, dy = x1 - x0, y1 - y0
    t = max(0.0, min(1.0, ((px_ - x0) * dx + (py_ - y0) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px_ - (x0 + t * dx), py_ - (y0 + t * dy))


def magnifier(size):
    """A glass lens in a dark blue ring, its handle to the lower right."""
    px = [[CLEAR] * size for _ in range(size)]
    s = size / 16.0
    cx, cy, r = 6.3 * s, 6.3 * s, 4.6 * s
    ring = max(1.2, 1.5 * s)
    handle = max(1.6, 2.2 * s)
    fill(px, lambda x, y: segment_distance(x, y, cx + 3.5 * s, cy + 3.5 * s, 14.6 * s, 14.6 * s) <= handle / 2,
         (0x5A, 0x3A, 0x1E))
    fill(px, lambda x, y: math.hypot(x - cx, y - cy) <= r - ring / 2, (0xD8, 0xEC, 0xFA))
    # A highlight on the glass.
    fill(px, lambda x, y: math.hypot(x - (cx - 1.6 * s), y - (cy - 1.6 * s)) <= 1.3 * s, (0xFF, 0xFF, 0xFF))
    fill(px, lambda x, y: abs(math.hypot(x - cx, y - cy) - r) <= ring / 2, (0x1A, 0x5F, 0xB4))
    return px


def beat(t):
    """One heartbeat over t in [0, 1) as a height in [-0.3, 1]."""
    if 0.35 <= t < 0.42:
        return -0.3 * (t - 0.35) / 0.07
    if 0.42 <= t < 0.5:
        return -0.3 + 1.3 * (t - 0.42) / 0.08
    if 0.5 <= t < 0.58:
        return 1.0 - 1.3 * (t - 0.5) / 0.08
    if 0.58 <= t < 0.64:
        return -0.3 + 0.3 * (t - 0.58) / 0.06
    return 0.0


def record_sheet(size):
    """A white sheet with a folded corner and a red trace across it."""
    px = [[CLEAR] * size for _ in range(size)]
    s = size / 16.0
    left, top, right, bottom, fold = 2.5 * s, 1.0 * s, 13.5 * s, 15.0 * s, 3.5 * s

    def sheet(x, y):
        return left <= x <= right and top <= y <= bottom and (x - (right - fold)) + (top + fold - y) <= fold

    edge = max(1.0, 0.9 * s)
    fill(px, sheet, (0x2B, 0x4C, 0x7E))
    fill(px, lambda x, y: sheet(x, y) and left + edge <= x <= right - edge and top + edge <= y <= bottom - edge
         and (x - (right - fold)) + (top + fold - y) <= fold - edge * 1.4, (0xFF, 0xFF, 0xFF))
    fill(px, lambda x, y: right - fold <= x and y <= top + fold and x - (right - fold) <= y - top,
         (0x2B, 0x4C, 0x7E))
    fill(px, lambda x, y: right - fold + edge <= x and y <= top + fold - edge and x - (right - fold) <= y - top - edge * 1.4,
         (0xC8, 0xD6, 0xE8))
    # Text lines above and below the trace.
    for row in (4.5, 12.2):
        fill(px, lambda x, y, row=row: left + 2 * s <= x <= right - 3 * s and abs(y - row * s) <= 0.45 * s,
             (0x9A, 0xA8, 0xBA))
    mid, amp = 9.0 * s, 3.2 * s
    thick = max(0.9, 0.8 * s)
    points = []
    steps = size * 4
    for i in range(steps + 1):
        x = left + 1.2 * s + (right - left - 2.4 * s) * i / steps
        points.append((x, mid - amp * beat(i / steps)))
    fill(px, lambda x, y: any(segment_distance(x, y, *a, *b) <= thick / 2 for a, b in zip(points, points[1:])
                              if abs(a[0] - x) < 2 * s), (0xD0, 0x1E, 0x1E))
    return px


def main():
    folder = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent / "resources/icons"
    folder.mkdir(parents=True, exist_ok=True)
    (folder / "find.ico").write_bytes(ico_file(magnifier, SIZES))
    (folder / "file.ico").write_bytes(ico_file(record_sheet, SIZES))


if __name__ == "__main__":
    main()
