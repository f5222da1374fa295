#!/usr/bin/env python3
"""Draws the program's icon, a stone's rings spreading on a round pool, and
writes it as a Windows icon file with a 32x32 and a 16x16 image of 16 colours
(4 bits per pixel, the standard VGA palette, outside the pool transparent).

The icon file is checked in (src/win32/pellum.ico); run this script again
only to change the drawing:

    python3 tools/mkwinicon/mkwinicon.py src/win32/pellum.ico
"""
import math
import struct
import sys

# The 16 colours of the standard VGA palette, as (R, G, B).
PALETTE = [
    (0x00, 0x00, 0x00), (0x80, 0x00, 0x00), (0x00, 0x80, 0x00), (0x80, 0x80, 0x00),
    (0x00, 0x00, 0x80), (0x80, 0x00, 0x80), (0x00, 0x80, 0x80), (0xC0, 0xC0, 0xC0),
    (0x80, 0x80, 0x80), (0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0xFF, 0xFF, 0x00),
    (0x00, 0x00, 0xFF), (0xFF, 0x00, 0xFF), (0x00, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
]
NAVY, TEAL, BLUE, AQUA, WHITE, GRAY = 4, 6, 12, 14, 15, 8


def draw(size):
    """Palette index per pixel, row 0 at the top, or None where transparent.
    The drawing is made on a 32-unit grid and sampled at pixel centres."""
    unit = 32 / size
    picture = []
    for row in range(size):
        line = []
        for col in range(size):
            x = (col + 0.5) * unit - 16
            y = (row + 0.5) * unit - 16
            # The pool is an ellipse, as a round pool seen at a slant.
            d = math.hypot(x, y * 1.6)
            if d > 15.5:
                line.append(None)
            elif d > 14.0:
                line.append(GRAY)  # the rim
            elif d < 2.5:
                line.append(WHITE)  # the splash
            elif abs(d - 6.0) < 1.0:
                line.append(AQUA)  # the newest ring
            elif abs(d - 10.5) < 1.0:
                line.append(BLUE)  # the older ring
            elif d < 10.5:
                line.append(TEAL)
            else:
                line.append(NAVY)
        picture.append(line)
    return picture


def padded(n):
    return (n + 3) // 4 * 4


def image(size):
    """One icon image: header, palette, colour bits and mask, rows bottom-up."""
    picture = draw(size)
    xor_row = padded(size // 2)
    and_row = padded((size + 7) // 8)
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 4, 0,
                         (xor_row + and_row) * size, 0, 0, 16, 0)
    palette = b''.join(struct.pack('<BBBB', b, g, r, 0) for r, g, b in PALETTE)
    xor = bytearray()
    mask = bytearray()
    for line in reversed(picture):
        row = bytearray(xor_row)
        bits = bytearray(and_row)
        for col, index in enumerate(line):
            if index is None:
                bits[col // 8] |= 0x80 >> (col % 8)
                index = 0
            row[col // 2] |= index << (4 if col % 2 == 0 else 0)
        xor += row
        mask += bits
    return header + palette + bytes(xor) + bytes(mask)


def icon(sizes):
    images = [image(s) for s in sizes]
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in zip(sizes, images):
        out += struct.pack('<BBBBHHII', size, size, 16, 0, 1, 4, len(data), offset)
        offset += len(data)
    return out + b''.join(images)


if __name__ == '__main__':
    if len(sys.argv) != 2:
        sys.exit('usage: mkicon.py OUTPUT.ico')
    with open(sys.argv[1], 'wb') as f:
        f.write(icon([32, 16]))
