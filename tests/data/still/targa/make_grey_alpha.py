#!/usr/bin/env python3
"""Writes Targa files of grey levels with alpha (image type 3 and, run-length, 11; 16 bits a pixel: grey,
then alpha), which neither ffmpeg's nor ImageMagick's encoder writes, from ga.rgba (ImageMagick's 37x21
grey picture with alpha, RGBA): the same picture in each of the four origins,
  ga_tl.tga, ga_tr.tga, ga_bl.tga, ga_br.tga  rows top to bottom (tl, tr) or bottom to top (bl, br), each
                                              left to right (tl, bl) or right to left (tr, br)
  ga_*_rle.tga                                the same as run-length packets (runs and raw packets)
Run from this folder: python3 make_grey_alpha.py
"""
import struct

w, h = 37, 21
rgba = open("ga.rgba", "rb").read()
pixels = [bytes([rgba[4 * i], rgba[4 * i + 3]]) for i in range(w * h)]


def packets(seq):
    """Run-length packets: a run of 2 to 128 equal pixels, or a raw packet of up to 128 others."""
    out, i = bytearray(), 0
    while i < len(seq):
        j = i
        while j + 1 < len(seq) and seq[j + 1] == seq[i] and j - i < 127:
            j += 1
        if j > i:
            out += bytes([0x80 | (j - i)]) + seq[i]
        else:
            while j + 1 < len(seq) and seq[j + 1] != seq[j] and j - i < 127:
                j += 1
            if j + 1 < len(seq) and seq[j + 1] == seq[j] and j > i:
                j -= 1  # the pixel that starts a run is left to it
            out += bytes([j - i]) + b"".join(seq[i:j + 1])
        i = j + 1
    return bytes(out)


for name, descriptor in (("tl", 0x20), ("tr", 0x30), ("bl", 0x00), ("br", 0x10)):
    rows = [pixels[y * w:(y + 1) * w] for y in range(h)]
    if not descriptor & 0x20:
        rows.reverse()
    if descriptor & 0x10:
        rows = [r[::-1] for r in rows]
    stored = [p for r in rows for p in r]
    for kind, suffix in ((3, ""), (11, "_rle")):
        header = struct.pack("<BBBHHBHHHHBB", 0, 0, kind, 0, 0, 0, 0, 0, w, h, 16, descriptor | 8)
        body = packets(stored) if kind == 11 else b"".join(stored)
        with open("ga_%s%s.tga" % (name, suffix), "wb") as f:
            f.write(header + body)
