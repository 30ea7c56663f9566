#!/usr/bin/env python3
"""Draws Quillet's artwork into the given folder, as the resource compiler
reads it: the program icon (quillet.ico), the window background
(background.bmp) and the link cursor (link.cur).

Usage: make_artwork.py OUTPUT_DIR
"""
import math
import os
import struct
import sys

SKY = (135, 206, 250)      # light sky blue: the lower left, where the links sit
DEEP = (0, 56, 224)        # saturated blue: the top-right corner

BACKGROUND_SIZE = (676, 326)
CURSOR_HOTSPOT = (6, 0)

# Black outline ('#'), white fill ('o'), transparent (' '): a pointing hand
# whose index finger tip is the hot spot.
HAND = [
    "      ##",
    "     #oo#",
    "     #oo#",
    "     #oo#",
    "     #oo#",
    "     #oo###",
    "     #oo#oo##",
    "     #oo#oo#o##",
    "     #oo#oo#oo#o#",
    " ##  #oo#oo#oo#oo#",
    "#oo# #ooooooooooo#",
    "#ooo##ooooooooooo#",
    " #oo#ooooooooooooo#",
    " #ooooooooooooooooo#",
    "  #oooooooooooooooo#",
    "  #oooooooooooooooo#",
    "   #ooooooooooooooo#",
    "   #oooooooooooooo#",
    "    #ooooooooooooo#",
    "    #oooooooooooo#",
    "     #ooooooooooo#",
    "     #ooooooooooo#",
    "     #############",
]


def lerp(a, b, t):
    return tuple(round(x + (y - x) * t) for x, y in zip(a, b))


def gradient(u, v):
    """Colour at (u, v) in [0, 1]^2, u to the right, v downwards: flat sky
    blue over the left and lower half, deepening towards the top right."""
    t = (u + (1.0 - v)) / 2.0
    if t <= 0.5:
        return SKY
    return lerp(SKY, DEEP, ((t - 0.5) / 0.5) ** 1.5)


def row_bytes(width, bits):
    return ((width * bits + 31) // 32) * 4


def bitmap_info(width, height, bits, colours=0):
    return struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, 0, 0, 0, colours, 0)


def pixels_24(width, height, pixel):
    """Bottom-up 24-bit rows of pixel(x, y) (y from the top)."""
    pad = row_bytes(width, 24) - width * 3
    out = bytearray()
    for y in reversed(range(height)):
        for x in range(width):
            r, g, b = pixel(x, y)
            out += bytes((b, g, r))
        out += b"\0" * pad
    return bytes(out)


def mask_1(width, height, bit):
    """Bottom-up 1-bit rows; bit(x, y) gives 0 or 1."""
    stride = row_bytes(width, 1)
    out = bytearray()
    for y in reversed(range(height)):
        row = bytearray(stride)
        for x in range(width):
            if bit(x, y):
                row[x // 8] |= 0x80 >> (x % 8)
        out += row
    return bytes(out)


def write_background(path):
    width, height = BACKGROUND_SIZE
    data = pixels_24(width, height, lambda x, y: gradient(x / (width - 1), y / (height - 1)))
    header = bitmap_info(width, height, 24)
    file_header = struct.pack("<2sIHHI", b"BM", 14 + len(header) + len(data), 0, 0, 14 + len(header))
    with open(path, "wb") as f:
        f.write(file_header + header + data)


def icon_coverage(size, samples=4):
    """Per pixel: (alpha, colour) of the icon art, supersampled. The art is
    a disc with the window's gradient and five white level bars."""
    bars = [0.30, 0.55, 0.80, 0.55, 0.30]
    result = {}
    for py in range(size):
        for px in range(size):
            inside = 0
            acc = [0.0, 0.0, 0.0]
            for sy in range(samples):
                for sx in range(samples):
                    u = (px + (sx + 0.5) / samples) / size
                    v = (py + (sy + 0.5) / samples) / size
                    dx, dy = u - 0.5, v - 0.5
                    if dx * dx + dy * dy > 0.47 * 0.47:
                        continue
                    inside += 1
                    colour = lerp(SKY, DEEP, min(1.0, max(0.0, (u + 1.0 - v) - 0.4)))
                    for i, h in enumerate(bars):
                        centre = 0.26 + i * 0.12
                        if abs(u - centre) <= 0.04 and abs(v - 0.5) <= h / 2:
                            colour = (255, 255, 255)
                    for k in range(3):
                        acc[k] += colour[k]
            alpha = inside / (samples * samples)
            colour = tuple(round(c / inside) for c in acc) if inside else (0, 0, 0)
            result[(px, py)] = (alpha, colour)
    return result


def icon_image_24(size):
    art = icon_coverage(size)
    visible = lambda x, y: art[(x, y)][0] >= 0.5
    xor = pixels_24(size, size, lambda x, y: art[(x, y)][1] if visible(x, y) else (0, 0, 0))
    and_mask = mask_1(size, size, lambda x, y: not visible(x, y))
    return bitmap_info(size, size * 2, 24) + xor + and_mask


def icon_image_8(size):
    art = icon_coverage(size)
    visible = lambda x, y: art[(x, y)][0] >= 0.5
    colours = sorted({art[(x, y)][1] for y in range(size) for x in range(size) if visible(x, y)})
    colours = [(0, 0, 0)] + [c for c in colours if c != (0, 0, 0)]
    assert len(colours) <= 256
    palette = b"".join(bytes((b, g, r, 0)) for r, g, b in colours) + b"\0" * 4 * (256 - len(colours))
    index = {c: i for i, c in enumerate(colours)}
    pad = row_bytes(size, 8) - size
    xor = bytearray()
    for y in reversed(range(size)):
        for x in range(size):
            xor.append(index[art[(x, y)][1]] if visible(x, y) else 0)
        xor += b"\0" * pad
    and_mask = mask_1(size, size, lambda x, y: not visible(x, y))
    return bitmap_info(size, size * 2, 8, 256) + palette + bytes(xor) + and_mask


def write_directory(path, kind, entries):
    """entries: (width, height, colour count, field a, field b, image bytes);
    for icons a/b are planes/bit count, for cursors the hot spot."""
    header = struct.pack("<HHH", 0, kind, len(entries))
    offset = 6 + 16 * len(entries)
    directory = b""
    images = b""
    for width, height, colours, a, b, image in entries:
        directory += struct.pack("<BBBBHHII", width % 256, height % 256, colours, 0, a, b,
                                 len(image), offset + len(images))
        images += image
    with open(path, "wb") as f:
        f.write(header + directory + images)


def write_icon(path):
    write_directory(path, 1, [
        (32, 32, 0, 1, 24, icon_image_24(32)),
        (16, 16, 0, 1, 8, icon_image_8(16)),
    ])


def write_cursor(path):
    size = 32
    cell = lambda x, y: HAND[y][x] if y < len(HAND) and x < len(HAND[y]) else " "
    assert cell(*CURSOR_HOTSPOT) == "#", "the hot spot must be on the finger tip"
    palette = bytes((0, 0, 0, 0, 255, 255, 255, 0))
    xor = mask_1(size, size, lambda x, y: cell(x, y) == "o")
    and_mask = mask_1(size, size, lambda x, y: cell(x, y) == " ")
    image = bitmap_info(size, size * 2, 1, 2) + palette + xor + and_mask
    write_directory(path, 2, [(size, size, 2, CURSOR_HOTSPOT[0], CURSOR_HOTSPOT[1], image)])


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    write_background(os.path.join(out, "background.bmp"))
    write_icon(os.path.join(out, "quillet.ico"))
    write_cursor(os.path.join(out, "link.cur"))


if __name__ == "__main__":
    main()
