#!/usr/bin/env python3
"""Writes the seed inputs of mjpeg_transcode_fuzz and raw_transcode_fuzz into fuzz/corpus/: the
Motion-JPEG fixtures behind a mode byte (0: A to B; 1: B to A; 3: B to A trusting next-field offsets),
and small 'raw ' and 'WRAW' samples behind their width, height and depth."""
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))
data = os.path.join(here, "..", "tests", "data")
mjpeg = os.path.join(here, "corpus", "mjpeg_transcode")
raw = os.path.join(here, "corpus", "raw_transcode")
os.makedirs(mjpeg, exist_ok=True)
os.makedirs(raw, exist_ok=True)


def write(folder, name, payload):
    with open(os.path.join(folder, name), "wb") as f:
        f.write(payload)


for mode, folder, name in [(0, "codecs/jpeg", "fields.mjpa"), (0, "codecs/jpeg", "restart_2b.mjpa"),
                           (0, "transcoders", "grey.mjpa"), (0, "transcoders", "odd_420.mjpa"),
                           (1, "codecs/jpeg", "fields.mjpb"), (1, "codecs/jpeg", "420_nodht.mjpb"),
                           (3, "codecs/jpeg", "fields.mjpb")]:
    sample = open(os.path.join(data, folder, name), "rb").read()
    write(mjpeg, "%d-%s" % (mode, name), bytes([mode]) + sample)

for name, width, height, depth, size in [("rgb24", 5, 3, 24, 45), ("argb", 4, 4, 32, 64),
                                         ("555", 3, 2, 16, 12), ("short-rows", 100, 2, 24, 11),
                                         ("depth8", 3, 2, 8, 6), ("wraw", 2, 2, 24 | 0x8000, 12)]:
    write(raw, name, struct.pack(">hhH", width, height, depth) + bytes(range(size)))
