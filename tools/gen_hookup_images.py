#!/usr/bin/env python3
"""Writes the pictures of the hookup and acquisition windows into resources/bitmaps:
the wizard's side picture (BMP), the warning picture and the wizard's icon (ICO) and the
reading animation (animated GIF). Plain Python, no imaging library."""
import math
import struct
import sys
from pathlib import Path


def beat(t):
    """A heartbeat trace of period 60 as a height."""
    t %= 60
    if 8 <= t < 14:
        return 3 * math.sin((t - 8) / 6 * math.pi)
    if 18 <= t < 20:
        return -4 * (t - 18) / 2
    if 20 <= t < 22:
        return -4 + 20 * (t - 20) / 2
    if 22 <= t < 24:
        return 16 - 23 * (t - 22) / 2
    if 24 <= t < 25:
        return -7 + 7 * (t - 24)
    if 30 <= t < 40:
        return 5 * math.sin((t - 30) / 10 * math.pi)
    return 0


def canvas(w, h, colour):
    return [[colour] * w for _ in range(h)]


def plot_trace(img, mid, shift, colour, scale=1.0, thick=1):
    h = len(img)
    w = len(img[0])
    prev = None
    for x in range(w):
        y = int(round(mid - scale * beat((x + shift) / scale)))
        lo, hi = (y, y) if prev is None else (min(prev, y), max(prev, y))
        for yy in range(lo, hi + 1):
            for d in range(thick):
                if 0 <= yy + d < h:
                    img[yy + d][x] = colour
        prev = y


def bmp24(img):
    h = len(img)
    w = len(img[0])
    row = (w * 3 + 3) & ~3
    data = bytearray()
    for y in range(h - 1, -1, -1):
        line = bytearray()
        for (r, g, b, *_a) in img[y]:
            line += bytes((b, g, r))
        line += b"\0" * (row - len(line))
        data += line
    header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    return header + info + bytes(data)


def ico(images):
    """images: RGBA pixel rows; 32-bit DIBs with an AND mask."""
    entries = []
    blobs = []
    for img in images:
        h = len(img)
        w = len(img[0])
        xor = bytearray()
        for y in range(h - 1, -1, -1):
            for (r, g, b, a) in img[y]:
                xor += bytes((b, g, r, a))
        mask_row = ((w + 31) // 32) * 4
        mask = bytearray()
        for y in range(h - 1, -1, -1):
            bits = bytearray(mask_row)
            for x, (_r, _g, _b, a) in enumerate(img[y]):
                if a == 0:
                    bits[x // 8] |= 0x80 >> (x % 8)
            mask += bits
        info = struct.pack("<IiiHHIIiiII", 40, w, h * 2, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
        blobs.append(info + bytes(xor) + bytes(mask))
        entries.append((w, h))
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for (w, h), blob in zip(entries, blobs):
        out += struct.pack("<BBBBHHII", w % 256, h % 256, 0, 0, 1, 32, len(blob), offset)
        offset += len(blob)
    return out + b"".join(blobs)


def lzw(indices, min_code):
    """GIF LZW without compression: a clear code before the table would widen the codes."""
    clear = 1 << min_code
    width = min_code + 1
    codes = []
    run = (1 << width) - clear - 2
    for i, v in enumerate(indices):
        if i % run == 0:
            codes.append(clear)
        codes.append(v)
    codes.append(clear + 1)
    out = bytearray()
    acc = nbits = 0
    for c in codes:
        acc |= c << nbits
        nbits += width
        while nbits >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            nbits -= 8
    if nbits:
        out.append(acc & 0xFF)
    blocks = bytearray((min_code,))
    for i in range(0, len(out), 255):
        chunk = out[i:i + 255]
        blocks += bytes((len(chunk),)) + chunk
    return bytes(blocks + b"\0")


def gif(frames, palette, delay_cs):
    h = len(frames[0])
    w = len(frames[0][0])
    pal = bytearray()
    for c in palette:
        pal += bytes(c)
    pal += b"\0" * (3 * 4 - len(pal))
    out = bytearray(b"GIF89a" + struct.pack("<HHBBB", w, h, 0xF1, 0, 0) + pal)
    out += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00"  # loop for ever
    for f in frames:
        out += b"\x21\xF9\x04" + struct.pack("<BHBB", 0, delay_cs, 0, 0)
        out += b"\x2C" + struct.pack("<HHHHB", 0, 0, w, h, 0)
        out += lzw([v for row in f for v in row], 2)
    return bytes(out + b"\x3B")


def main(folder):
    folder = Path(folder)
    # Side picture: a blue wash with a white trace.
    w, h = 196, 353
    side = [[(int(44 + (226 - 44) * y / h), int(93 + (239 - 93) * y / h), int(143 + (255 - 143) * y / h))
             for _x in range(w)] for y in range(h)]
    plot_trace(side, 90, 0, (255, 255, 255), scale=2.0, thick=3)
    (folder / "acquire_side.bmp").write_bytes(bmp24(side))

    # Warning picture, 64 x 64: a yellow triangle with an exclamation mark.
    warn = canvas(64, 64, (0, 0, 0, 0))
    for y in range(4, 60):
        half = (y - 4) * 29 / 56
        for x in range(int(32 - half), int(32 + half) + 1):
            edge = x <= 32 - half + 2 or x >= 32 + half - 2 or y >= 57
            warn[y][x] = (122, 90, 0, 255) if edge else (242, 183, 5, 255)
    for y in list(range(22, 44)) + list(range(48, 54)):
        for x in range(29, 36):
            warn[y][x] = (58, 42, 0, 255)
    (folder / "hookup_warning.ico").write_bytes(ico([warn]))

    # Wizard icon, 32 and 16: a trace on blue.
    icons = []
    for size in (32, 16):
        img = canvas(size, size, (44, 93, 143, 255))
        plot_trace(img, size // 2, 2, (255, 255, 255, 255), scale=size / 60 * 2.2)
        icons.append(img)
    (folder / "acquire.ico").write_bytes(ico(icons))

    # Reading animation: the trace running by, 8 frames of 120 x 40.
    frames = []
    for i in range(8):
        f = [[0] * 120 for _ in range(40)]
        plot_trace(f, 22, i * 7.5, 1, thick=2)
        frames.append(f)
    (folder / "acquire_reading.gif").write_bytes(gif(frames, [(226, 239, 255), (31, 111, 63)], 10))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent / "resources" / "bitmaps")
