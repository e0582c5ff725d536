#!/usr/bin/env python3
"""Writes the seed inputs of h264_cabac_fuzz into fuzz/corpus/h264_cabac/: for each CABAC
fixture in tests/data/codecs/h264 (NAME*cabac*.264), its parameter sets and first three
slices as RBSPs, each after its 16-bit big-endian length (NAME)."""
import glob
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "..", "tests", "data", "codecs", "h264")
OUT = os.path.join(HERE, "corpus", "h264_cabac")


def units(stream):
    """(start, end) of the escaped NAL units between the start codes."""
    out, i = [], stream.find(b"\x00\x00\x01")
    while i >= 0:
        j = stream.find(b"\x00\x00\x01", i + 3)
        end = j if j >= 0 else len(stream)
        while end > i + 3 and stream[end - 1] == 0:
            end -= 1
        out.append((i + 3, end))
        i = j
    return out


def rbsp(unit):
    out, zeros = bytearray(), 0
    for b in unit:
        if zeros >= 2 and b == 3:
            zeros = 0
            continue
        out.append(b)
        zeros = zeros + 1 if b == 0 else 0
    return bytes(out)


os.makedirs(OUT, exist_ok=True)
for path in sorted(glob.glob(os.path.join(FIXTURES, "*cabac*.264"))):
    name = os.path.splitext(os.path.basename(path))[0]
    with open(path, "rb") as f:
        stream = f.read()
    seed, slices, second = bytearray(), 0, None
    for start, end in units(stream):
        r = rbsp(stream[start:end])
        kind = r[0] & 0x1F
        if kind in (1, 5):
            slices += 1
            if slices == 3:
                second = end
            if slices > 3:
                continue
        elif kind not in (7, 8):
            continue
        seed += struct.pack(">H", len(r)) + r
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(seed)
