#!/usr/bin/env python3
"""Writes the seed inputs of h264_cavlc_fuzz or h264_cabac_fuzz (MODE cavlc or cabac) into
fuzz/corpus/h264_MODE/: for each fixture in tests/data/codecs/h264 of that entropy mode
(NAME*MODE*.264), its parameter sets and first three slices as RBSPs, each after its 16-bit
big-endian length (NAME); for cavlc also, for the locators and the analyser, the raw stream up
to the end of that third slice (NAME.annexb)."""
import glob
import os
import struct
import sys

from h264_units import rbsp, unit_spans

if len(sys.argv) != 2 or sys.argv[1] not in ("cavlc", "cabac"):
    sys.exit("usage: make_h264_slice_corpus.py cavlc|cabac")
MODE = sys.argv[1]
HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "..", "tests", "data", "codecs", "h264")
OUT = os.path.join(HERE, "corpus", "h264_" + MODE)

os.makedirs(OUT, exist_ok=True)
for path in sorted(glob.glob(os.path.join(FIXTURES, "*" + MODE + "*.264"))):
    name = os.path.splitext(os.path.basename(path))[0]
    with open(path, "rb") as f:
        stream = f.read()
    seed, slices, third = bytearray(), 0, None
    for start, end in unit_spans(stream):
        r = rbsp(stream[start:end])
        kind = r[0] & 0x1F
        if kind in (1, 5):
            slices += 1
            if slices == 3:
                third = end
            if slices > 3:
                continue
        elif kind not in (7, 8):
            continue
        seed += struct.pack(">H", len(r)) + r
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(seed)
    if MODE == "cavlc":
        with open(os.path.join(OUT, name + ".annexb"), "wb") as f:
            f.write(stream[:third])
