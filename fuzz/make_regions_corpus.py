#!/usr/bin/env python3
"""Writes the seed regions of region_fuzz: the stored band form, big-endian."""
import os
import struct

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "region")


def region(bbox, bands):
    body = b"".join(struct.pack(">hhH", t, b, len(xs) // 2) + b"".join(struct.pack(">h", x) for x in xs)
                    for t, b, xs in bands)
    return struct.pack(">I", 12 + len(body)) + struct.pack(">hhhh", *bbox) + body


os.makedirs(HERE, exist_ok=True)
seeds = {
    "rect": region((0, 0, 10, 10), []),
    "steps": region((0, 0, 15, 15), [(0, 5, [0, 10]), (5, 10, [0, 15]), (10, 15, [5, 15])]),
    "spans": region((0, 0, 10, 20), [(0, 10, [0, 5, 8, 12, 15, 20])]),
}
for name, data in seeds.items():
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)
