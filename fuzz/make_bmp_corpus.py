#!/usr/bin/env python3
"""Writes seed inputs of the BMP decompressor's fuzz target (fuzz/corpus/codec_bmp/, the generic codec
input form of fuzz/codecs/codec_fuzz.h) from the BMP fixtures in tests/data/still/bmp: the size and depth
of each file, its 'bmp ' (compression), 'bmp1' (row order) and, for bit fields, 'bmp2' (masks) extensions,
then its pixel array: uncompressed rows of every depth, RLE8, RLE4 and top-down rows."""
import glob
import os
import struct

from movie_atoms import corpus_dir, here


def atom(kind, data):
    return struct.pack(">I4s", 8 + len(data), kind) + data


out = corpus_dir("codec_bmp")
for path in sorted(glob.glob(os.path.join(here, "..", "tests", "data", "still", "bmp", "*.bmp"))):
    d = open(path, "rb").read()
    off, = struct.unpack("<I", d[10:14])
    hsize, w, h, _, bpp, comp = struct.unpack("<IiiHHI", d[14:34])
    ext = atom(b"bmp ", struct.pack(">I", comp)) + atom(b"bmp1", bytes([1 if h > 0 else 0]))
    if comp == 3:
        at = 54 if hsize >= 52 else 14 + hsize
        ext += atom(b"bmp2", struct.pack(">4I", *struct.unpack("<3I", d[at:at + 12]), 0))
    name = os.path.splitext(os.path.basename(path))[0]
    with open(os.path.join(out, name), "wb") as f:
        f.write(struct.pack(">HHHH", w, abs(h), bpp, len(ext)) + ext + d[off:])
