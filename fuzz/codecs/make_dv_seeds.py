#!/usr/bin/env python3
"""Writes the seeds of the DV decompressor's fuzz targets (fuzz/corpus/codec_dv*/) from the committed
flat fields (tests/data/codecs/dv/flat_*.dv): for every system a frame cut short (refused before any
decoding), and for 'dvc ' and 'dv5n' a whole frame with every 17th byte of its video blocks flipped
(decoded, damage confined to its blocks). Input form: fuzz/codecs/codec_fuzz.h."""
import os
import struct
import sys

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.dirname(os.path.dirname(here))
systems = {"dvc": 480, "dvcp": 576, "dvpp": 576, "dv5n": 480, "dv5p": 576}


def header(height):
    return struct.pack(">HHHH", 720, height, 24, 0)


for name, height in systems.items():
    frame = bytearray(open(os.path.join(root, "tests/data/codecs/dv", "flat_%s.dv" % name), "rb").read())
    out = os.path.join(root, "fuzz/corpus", "codec_" + name)
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, "short"), "wb") as f:
        f.write(header(height) + frame[:2000])
    if name in ("dvc", "dv5n"):
        for seq in range(len(frame) // 12000):
            for k in range(135):
                start = seq * 12000 + 560 + 1280 * (k // 15) + 80 * (k % 15)
                for i in range(start + 3, start + 80, 17):
                    frame[i] ^= 0x5A
        with open(os.path.join(out, "mutated"), "wb") as f:
            f.write(header(height) + frame)
sys.exit(0)
