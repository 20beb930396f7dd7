#!/usr/bin/env python3
"""Turns the text pixel map of the program's icon into a Windows icon and a PNG.

The .ico holds one 32 x 32 image with 4 bits per pixel (16 colours) and an AND
mask for the transparent pixels; the .png holds the same picture with an alpha
channel. Both outputs are committed; the build checks that they are current.

usage: make_icon.py SOURCE.txt OUT.ico OUT.png
"""
import struct
import sys
import zlib

SIZE = 32

# The standard 16-colour palette in its Windows order.
PALETTE = [
    (0x00, 0x00, 0x00), (0x80, 0x00, 0x00), (0x00, 0x80, 0x00), (0x80, 0x80, 0x00),
    (0x00, 0x00, 0x80), (0x80, 0x00, 0x80), (0x00, 0x80, 0x80), (0xC0, 0xC0, 0xC0),
    (0x80, 0x80, 0x80), (0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0xFF, 0xFF, 0x00),
    (0x00, 0x00, 0xFF), (0xFF, 0x00, 0xFF), (0x00, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
]
TRANSPARENT = None


def read_map(path):
    """Returns SIZE rows of SIZE palette indices, None where transparent."""
    rows = []
    with open(path, encoding="ascii") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if line.startswith(";"):
                continue
            if len(line) != SIZE:
                sys.exit(f"{path}:{number}: expected {SIZE} pixels, got {len(line)}")
            row = []
            for ch in line:
                if ch == ".":
                    row.append(TRANSPARENT)
                elif ch in "0123456789ABCDEF":
                    row.append(int(ch, 16))
                else:
                    sys.exit(f"{path}:{number}: unknown pixel {ch!r}")
            rows.append(row)
    if len(rows) != SIZE:
        sys.exit(f"{path}: expected {SIZE} rows, got {len(rows)}")
    return rows


def ico_bytes(rows):
    xor_stride = SIZE // 2  # two pixels per byte, already a multiple of 4
    and_stride = 4  # 32 bits, one per pixel
    xor = bytearray()
    mask = bytearray()
    for row in reversed(rows):  # DIBs are stored bottom-up
        for x in range(0, SIZE, 2):
            hi, lo = (p if p is not None else 0 for p in row[x:x + 2])
            xor.append(hi << 4 | lo)
        bits = 0
        for p in row:
            bits = bits << 1 | (1 if p is TRANSPARENT else 0)
        mask += bits.to_bytes(and_stride, "big")
    assert len(xor) == xor_stride * SIZE
    palette = b"".join(bytes((b, g, r, 0)) for r, g, b in PALETTE)
    # The icon's DIB header counts the XOR and the AND bitmap in its height.
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, 2 * SIZE, 1, 4, 0,
                         len(xor) + len(mask), 0, 0, 16, 0)
    image = header + palette + bytes(xor) + bytes(mask)
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 16, 0, 1, 4, len(image), 6 + 16)
    return directory + entry + image


def png_bytes(rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    raw = bytearray()
    for row in rows:
        raw.append(0)  # filter: none
        for p in row:
            raw += bytes((0, 0, 0, 0)) if p is TRANSPARENT else bytes(PALETTE[p] + (255,))
    ihdr = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) +
            chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    rows = read_map(sys.argv[1])
    with open(sys.argv[2], "wb") as f:
        f.write(ico_bytes(rows))
    with open(sys.argv[3], "wb") as f:
        f.write(png_bytes(rows))


if __name__ == "__main__":
    main()
