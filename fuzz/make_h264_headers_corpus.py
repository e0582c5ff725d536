#!/usr/bin/env python3
"""Writes the seed inputs of h264_headers_fuzz into fuzz/corpus/h264_headers/: for each H.264
fixture in tests/data/codecs/h264, its first units (parameter sets, SEI and the first
slices) as RBSPs, each after its 16-bit big-endian length, only the headers' bytes of each
slice kept (the parsers read no further)."""
import glob
import os
import struct

from h264_units import rbsp, unit_spans

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "..", "tests", "data", "codecs", "h264")
OUT = os.path.join(HERE, "corpus", "h264_headers")


os.makedirs(OUT, exist_ok=True)
for path in sorted(glob.glob(os.path.join(FIXTURES, "*.264"))):
    name = os.path.splitext(os.path.basename(path))[0]
    with open(path, "rb") as f:
        stream = f.read()
    seed, slices = bytearray(), 0
    for start, end in unit_spans(stream):
        r = rbsp(stream[start:end])
        kind = r[0] & 0x1F
        if kind in (1, 5):
            if slices == 6:
                continue
            slices += 1
            r = r[:48]
        seed += struct.pack(">H", len(r)) + r
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(seed)
