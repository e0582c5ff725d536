#!/usr/bin/env python3
"""Writes Targa files that ffmpeg's encoder does not, from its verbatim 24-bit file bgr24_rle0.tga (rows
top to bottom):
  rtl.tga     the same pixels with every row stored right to left (descriptor 0x30)
  cmap24.tga  24-bit pixels after a 5-byte image ID and a colour map of 3 entries of 15 bits (2 bytes each)
  span.tga    run-length packets that run on across row ends (runs of equal pixels and raw packets of up to
              128 pixels over the image as one line)
Run from this folder: python3 make_tga.py
"""
import struct

d = open("bgr24_rle0.tga", "rb").read()
w, h = struct.unpack("<HH", d[12:16])
pixels = d[18:18 + w * h * 3]
rows = [pixels[r * w * 3:(r + 1) * w * 3] for r in range(h)]


def header(kind, descriptor, id_length=0, map_length=0, map_bits=0):
    return struct.pack("<BBBHHBHHHHBB", id_length, 1 if map_length else 0, kind, 0, map_length, map_bits, 0, 0,
                       w, h, 24, descriptor)


with open("rtl.tga", "wb") as f:
    f.write(header(2, 0x30))
    for r in rows:
        f.write(b"".join(r[3 * x:3 * x + 3] for x in reversed(range(w))))
with open("cmap24.tga", "wb") as f:
    f.write(header(2, 0x20, 5, 3, 15) + b"ident" + b"\x1f\x00\xe0\x03\x00\x7c" + pixels)
px = [pixels[3 * i:3 * i + 3] for i in range(w * h)]
out = bytearray(header(10, 0x20))
i = 0
while i < len(px):
    j = i
    while j < len(px) and j - i < 128 and px[j] == px[i]:
        j += 1
    if j - i >= 2:
        out.append(0x80 | (j - i - 1))
        out += px[i]
        i = j
        continue
    j = i + 1
    while j < len(px) and j - i < 128 and not (j + 1 < len(px) and px[j] == px[j + 1]):
        j += 1
    out.append(j - i - 1)
    out += b"".join(px[i:j])
    i = j
with open("span.tga", "wb") as f:
    f.write(out)
