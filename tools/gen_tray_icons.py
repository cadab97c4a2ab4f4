#!/usr/bin/env python3
"""Writes the notification-area icons (resources/icons/): 32-bit images of 16 and 32 pixels.

tray.ico: a blue tile with a white ECG trace; tray_new.ico: the same with an orange mark
in the upper right corner, shown once another workstation has imported records.
"""
import struct
import sys
from pathlib import Path

BLUE = (0x93, 0x4A, 0x15, 0xFF)   # B, G, R, A
WHITE = (0xFF, 0xFF, 0xFF, 0xFF)
MARK = (0x00, 0x8C, 0xFF, 0xFF)
CLEAR = (0, 0, 0, 0)

# The trace as (x, y) points on a 16-unit grid, y downwards.
TRACE = [(1, 9), (5, 9), (6, 7), (7, 9), (8, 9), (9, 2), (10, 13), (11, 9), (15, 9)]


def draw(size, mark):
    px = [[CLEAR] * size for _ in range(size)]
    s = size / 16.0
    r = max(1, size // 8)
    for y in range(size):
        for x in range(size):
            cx = min(max(x, r), size - 1 - r)
            cy = min(max(y, r), size - 1 - r)
            if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
                px[y][x] = BLUE
    width = max(1, size // 16)
    for (x0, y0), (x1, y1) in zip(TRACE, TRACE[1:]):
        steps = int(max(abs(x1 - x0), abs(y1 - y0)) * s * 2) + 1
        for i in range(steps + 1):
            t = i / steps
            x = int(round((x0 + (x1 - x0) * t) * s))
            y = int(round((y0 + (y1 - y0) * t) * s))
            for dy in range(width):
                for dx in range(width):
                    if 0 <= x + dx < size and 0 <= y + dy < size:
                        px[y + dy][x + dx] = WHITE
    if mark:
        m = size * 3 // 8
        for y in range(m):
            for x in range(size - m, size):
                cx, cy = size - m / 2 - 0.5, m / 2 - 0.5
                if (x - cx) ** 2 + (y - cy) ** 2 <= (m / 2) ** 2:
                    px[y][x] = MARK
    return px


def dib(px):
    size = len(px)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    rows = b"".join(bytes(c for p in px[y] for c in p) for y in reversed(range(size)))
    mask_row = (size + 31) // 32 * 4
    mask = b""
    for y in reversed(range(size)):
        bits = 0
        row = bytearray(mask_row)
        for x in range(size):
            if px[y][x][3] == 0:
                row[x // 8] |= 0x80 >> (x % 8)
        mask += bytes(row)
    return header + rows + mask


def ico_file(paint, sizes=(16, 32)):
    """An .ico file of one 32-bit image per size; paint(size) gives rows of (B, G, R, A)."""
    images = [dib(paint(n)) for n in sizes]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for n, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", n % 256, n % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(images)


def ico(mark):
    return ico_file(lambda n: draw(n, mark))


def main():
    folder = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent / "resources/icons"
    folder.mkdir(parents=True, exist_ok=True)
    (folder / "tray.ico").write_bytes(ico(False))
    (folder / "tray_new.ico").write_bytes(ico(True))


if __name__ == "__main__":
    main()
