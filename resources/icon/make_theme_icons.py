#!/usr/bin/env python3
"""Makes the program's icons for the desktop's icon theme (hicolor).

The small sizes are drawn pixel by pixel for their size: 16, 22 and 24 pixels
in kelto-textkonverter-<size>.txt, 32 pixels in kelto-textkonverter.txt (the
Windows icon, whose PNG make_icon.py makes). The larger sizes and the
scalable SVG are the same picture described by its shapes on the 32-pixel
grid, each edge put on a whole pixel of the size, the lines at least one
pixel wide; only the fold's slanted edge is smoothed.

usage: make_theme_icons.py SOURCE_DIR OUT_DIR
  writes OUT_DIR/<size>x<size>/apps/kelto-textkonverter.png for 16, 22, 24,
  48, 64, 128 and 256 pixels and OUT_DIR/scalable/apps/kelto-textkonverter.svg
"""
import math
import os
import struct
import sys
import zlib

NAME = "kelto-textkonverter"
DRAWN = (16, 22, 24)
SHAPED = (48, 64, 128, 256)
SVG_SIZE = 256

# The colours of the 16-colour palette that the picture uses, as in the maps.
COLOURS = {"0": (0x00, 0x00, 0x00), "7": (0xC0, 0xC0, 0xC0), "8": (0x80, 0x80, 0x80),
           "C": (0x00, 0x00, 0xFF), "F": (0xFF, 0xFF, 0xFF)}


def read_map(path, size):
    rows = []
    with open(path, encoding="ascii") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if line.startswith(";"):
                continue
            if len(line) != size or any(ch != "." and ch not in COLOURS for ch in line):
                sys.exit(f"{path}:{number}: expected {size} pixels of {sorted(COLOURS)} or '.'")
            rows.append([None if ch == "." else COLOURS[ch] + (255,) for ch in line])
    if len(rows) != size:
        sys.exit(f"{path}: expected {size} rows, got {len(rows)}")
    return rows


def shapes(size):
    """The picture at SIZE pixels: (colour, polygon) from back to front, in pixels."""
    scale = size / 32
    line = max(1, math.floor(scale + 0.5))

    def at(v):  # a grid line on a whole pixel
        return math.floor(v * scale + 0.5)

    def rect(x0, y0, x1, y1):
        return [(x0, y0), (x1, y0), (x1, y1), (x0, y1)]

    left, top, right, bottom = at(5), at(1), at(26), at(30)
    fold_x, fold_y = at(20), at(7)
    diagonal = math.sqrt(2) * line
    hash_bars = [rect(at(11), at(9), at(13), at(26)), rect(at(16), at(9), at(18), at(26)),
                 rect(at(8), at(13), at(23), at(15)), rect(at(8), at(19), at(23), at(21))]
    # The fold's slant runs from (fold_x, top) to (right, top + right - fold_x).
    fold_bottom = top + right - fold_x
    return [
        (COLOURS["8"], rect(left + 2 * line, fold_bottom + line, right + line, bottom + line)),
        (COLOURS["0"], [(left, top), (fold_x, top), (right, fold_bottom), (right, bottom),
                        (left, bottom)]),
        (COLOURS["F"], rect(left + line, fold_bottom, right - line, bottom - line)),
        (COLOURS["F"], rect(left + line, top + line, fold_x - line, fold_bottom)),
        (COLOURS["7"], [(fold_x, top + diagonal), (fold_x, fold_bottom - line),
                        (right - line - diagonal, fold_bottom - line)]),
    ] + [(COLOURS["C"], bar) for bar in hash_bars]


def inside(polygon, x, y):
    result = False
    for (x0, y0), (x1, y1) in zip(polygon, polygon[1:] + polygon[:1]):
        if (y0 > y) != (y1 > y) and x < x0 + (y - y0) * (x1 - x0) / (y1 - y0):
            result = not result
    return result


def render(size):
    """Each pixel covered by a shape takes its colour in the share that the
    shape covers, from 8 x 8 samples."""
    samples = 8
    pixels = [[(0.0, 0.0, 0.0, 0.0)] * size for _ in range(size)]
    for colour, polygon in shapes(size):
        xs, ys = [p[0] for p in polygon], [p[1] for p in polygon]
        axis_aligned = len(polygon) == 4 and len(set(xs)) == 2 and len(set(ys)) == 2
        for y in range(max(0, math.floor(min(ys))), min(size, math.ceil(max(ys)))):
            for x in range(max(0, math.floor(min(xs))), min(size, math.ceil(max(xs)))):
                if axis_aligned:
                    cover = 1.0
                else:
                    hits = sum(inside(polygon, x + (i + 0.5) / samples, y + (j + 0.5) / samples)
                               for i in range(samples) for j in range(samples))
                    cover = hits / samples ** 2
                if cover:
                    r, g, b, a = pixels[y][x]
                    out = cover + a * (1 - cover)
                    pixels[y][x] = tuple((c * cover + old * a * (1 - cover)) / out
                                         for c, old in zip(colour, (r, g, b))) + (out,)
    return [[None if a == 0 else tuple(round(c) for c in (r, g, b)) + (round(a * 255),)
             for r, g, b, a in row] for row in pixels]


def png_bytes(rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    raw = bytearray()
    for row in rows:
        raw.append(0)  # filter: none
        for p in row:
            raw += bytes(p if p else (0, 0, 0, 0))
    ihdr = struct.pack(">IIBBBBB", len(rows[0]), len(rows), 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) +
            chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def svg_text():
    lines = ['<?xml version="1.0" encoding="UTF-8"?>',
             f'<svg xmlns="http://www.w3.org/2000/svg" width="{SVG_SIZE}" height="{SVG_SIZE}" '
             f'viewBox="0 0 {SVG_SIZE} {SVG_SIZE}">',
             '  <title>Kelto Textkonverter</title>']
    for colour, polygon in shapes(SVG_SIZE):
        points = " ".join(f"{x:g},{y:g}" for x, y in ((round(x, 3), round(y, 3)) for x, y in polygon))
        lines.append(f'  <polygon fill="#{"".join(f"{c:02x}" for c in colour)}" points="{points}"/>')
    lines.append("</svg>")
    return "\n".join(lines) + "\n"


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    source, out = sys.argv[1:]
    for size in DRAWN + SHAPED:
        if size in DRAWN:
            rows = read_map(os.path.join(source, f"{NAME}-{size}.txt"), size)
        else:
            rows = render(size)
        write(os.path.join(out, f"{size}x{size}", "apps", f"{NAME}.png"), png_bytes(rows))
    write(os.path.join(out, "scalable", "apps", f"{NAME}.svg"), svg_text().encode())


if __name__ == "__main__":
    main()
