#!/usr/bin/env python3
"""Writes image data in per-channel blocks, the layout of a layer's channels: for each channel a 16-bit
compression word (0 raw, 1 PackBits), then its rows raw, or its row byte counts and packed rows.
  blocks_rgba.dat  from rgba_raw.psd: alpha first (raw), then red, green, blue (PackBits, one row of the
                   green channel written with the no-op control byte -128 in front of its packets)
  blocks_gray.dat  from gray_raw.psd: two 1-byte channels, a stand-in (raw, all 0x55) then the grey
                   levels (PackBits); the grey comes from the last channel"""
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))


def image_data(path):
    d = open(path, "rb").read()
    channels, height, width, depth, mode = struct.unpack(">HIIHH", d[12:26])
    at = 26
    for _ in range(3):  # colour mode data, image resources, layer and mask information
        (n,) = struct.unpack(">I", d[at:at + 4])
        at += 4 + n
    (compression,) = struct.unpack(">H", d[at:at + 2])
    assert compression == 0 and depth == 8
    data = d[at + 2:]
    plane = width * height
    return width, height, [data[c * plane:(c + 1) * plane] for c in range(channels)]


def packbits(row):
    out = bytearray()
    i = 0
    n = len(row)
    while i < n:
        j = i
        while j + 1 < n and row[j + 1] == row[i] and j - i < 126:
            j += 1
        if j - i >= 2:
            out += bytes([(1 - (j - i + 1)) & 0xFF, row[i]])
            i = j + 1
            continue
        k = i
        while k < n and k - i < 127 and not (k + 2 < n and row[k] == row[k + 1] == row[k + 2]):
            k += 1
        out += bytes([k - i - 1]) + row[i:k]
        i = k
    return bytes(out)


def raw_block(plane):
    return struct.pack(">H", 0) + plane


def packed_block(plane, width, height, noop_row=None):
    rows = []
    for r in range(height):
        p = packbits(plane[r * width:(r + 1) * width])
        if r == noop_row:
            p = b"\x80" + p
        rows.append(p)
    return struct.pack(">H", 1) + b"".join(struct.pack(">H", len(p)) for p in rows) + b"".join(rows)


w, h, planes = image_data(os.path.join(here, "rgba_raw.psd"))
r, g, b, a = planes
with open(os.path.join(here, "blocks_rgba.dat"), "wb") as f:
    f.write(raw_block(a) + packed_block(r, w, h) + packed_block(g, w, h, noop_row=3) + packed_block(b, w, h))
w, h, planes = image_data(os.path.join(here, "gray_raw.psd"))
with open(os.path.join(here, "blocks_gray.dat"), "wb") as f:
    f.write(raw_block(bytes([0x55]) * (w * h)) + packed_block(planes[0], w, h))
