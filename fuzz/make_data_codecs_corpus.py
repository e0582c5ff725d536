#!/usr/bin/env python3
"""Writes the seeds of the data codec fuzz targets: fuzz/corpus/mlz_decoder/ (two bytes of destination
size, then MLZ tokens: every token kind, overlapping copies, an overshoot, copies reaching before the
output) and fuzz/corpus/zlib_partial/ (a step byte, then a zlib stream made by python3's zlib, whole, cut
short and without its header)."""
import os
import struct
import zlib

from movie_atoms import corpus_dir

mlz = {
    "literal_short_copy": (6, bytes([0x82, 0x61, 0x62, 0x63, 0x00, 0x02])),
    "long_copy_distance1": (5, bytes([0x80, 0x78, 0x40, 0x00, 0x00])),
    "literal_128": (128, bytes([0xFF]) + bytes(range(128))),
    "overlap_distance9": (76, bytes([0x88]) + bytes(range(1, 10)) + bytes([0x7F, 0x00, 0x08])),
    "overshoot": (5, bytes([0x82, 0x61, 0x62, 0x63, 0x00, 0x02])),
    "before_start": (4, bytes([0x80, 0x41, 0x00, 0x01])),
    "far_long_copy": (300, bytes([0xFF]) + bytes(128) + bytes([0x7F, 0x00, 0x7F]) * 2 + bytes([0x80, 0x00])),
}
out = corpus_dir("mlz_decoder")
for name, (size, tokens) in mlz.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(struct.pack(">H", size) + tokens)

text = b"".join(b"line %d of the sample\n" % (i * 7 % 100) for i in range(400))
packed = zlib.compress(text, 6)
zl = {
    "whole_small_steps": (0x54, packed),
    "whole_big_steps": (0xEE, packed),
    "stored": (0x88, zlib.compress(text[:3000], 0)),
    "truncated": (0x66, packed[:-9]),
    "raw_deflate": (0x77, packed[2:]),
}
out = corpus_dir("zlib_partial")
for name, (step, stream) in zl.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(bytes([step]) + stream)
