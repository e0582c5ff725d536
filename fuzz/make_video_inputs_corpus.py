#!/usr/bin/env python3
"""Writes the seeds of video_inputs_fuzz: byte 0 picks the input (0 matrix, 1 clip region, 2
graphics mode), the rest is the data another track sends; the same bytes split in two are
compared as stored image descriptions."""
import os
import struct

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "video_inputs")


def region(bbox, bands):
    body = b"".join(struct.pack(">hhH", t, b, len(xs) // 2) + b"".join(struct.pack(">h", x) for x in xs)
                    for t, b, xs in bands)
    return struct.pack(">I", 12 + len(body)) + struct.pack(">hhhh", *bbox) + body


def description(name):
    d = bytearray(86)
    struct.pack_into(">I4s", d, 0, 86, b"raw ")
    struct.pack_into(">hh", d, 32, 8, 8)
    d[50] = len(name)
    d[51:51 + len(name)] = name
    struct.pack_into(">hh", d, 82, 32, -1)
    return bytes(d)


identity = struct.pack(">9i", 0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000)
os.makedirs(HERE, exist_ok=True)
seeds = {
    "matrix": b"\x00" + identity,
    "region_rect": b"\x01" + region((0, 0, 4, 4), []),
    "region_steps": b"\x01" + region((0, 0, 15, 15), [(0, 5, [0, 10]), (5, 10, [0, 15]), (10, 15, [5, 15])]),
    "graphics_mode": b"\x02" + struct.pack(">iHHH", 0x20, 0x8000, 0x8000, 0x8000),
    "descriptions": b"\x00" + description(b"one") + description(b"two"),
}
for name, data in seeds.items():
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)
