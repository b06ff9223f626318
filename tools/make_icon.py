#!/usr/bin/env python3
"""Builds a Windows .ico (one 32x32 image, 32 bits per pixel) from a text
picture: one line per row, one character per pixel, colours from the
palette lines at the top ("c RRGGBB", "." is transparent).

    make_icon.py PICTURE.txt OUT.ico
"""
import struct
import sys


def main():
    src, out = sys.argv[1], sys.argv[2]
    palette = {".": None}
    rows = []
    with open(src, encoding="ascii") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            if len(line) >= 8 and line[1] == " " and len(rows) == 0 and not line.startswith(".") and all(
                    ch in "0123456789abcdefABCDEF" for ch in line[2:8]):
                palette[line[0]] = int(line[2:8], 16)
                continue
            rows.append(line)
    size = len(rows)
    if size != 32 or any(len(r) != 32 for r in rows):
        sys.exit("make_icon: the picture must be 32 rows of 32 characters")

    xor = bytearray()
    mask = bytearray()
    for row in reversed(rows):  # bitmaps are stored bottom-up
        bits = 0
        for x, ch in enumerate(row):
            colour = palette[ch]
            if colour is None:
                xor += b"\0\0\0\0"
                bits |= 1 << (31 - x)
            else:
                xor += bytes([colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF, 0xFF])
        mask += struct.pack(">I", bits)

    header = struct.pack("<IiiHHIIiiII", 40, 32, 64, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
    image = header + xor + mask
    icon = struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", 32, 32, 0, 0, 1, 32, len(image), 22) + image
    with open(out, "wb") as f:
        f.write(icon)


if __name__ == "__main__":
    main()
