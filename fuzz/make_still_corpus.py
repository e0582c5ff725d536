#!/usr/bin/env python3
"""Writes seed inputs of the SGI, Photoshop and Targa decompressor targets (fuzz/corpus/sgi_decode/,
photoshop_decode/, targa_decode/; the input form of fuzz/codecs/image/common/still_fuzz.h) from the
fixtures in tests/data/still: the description each file's header gives, decoded in memory and through the
data-loading procedure, in one band and in bands of three rows."""
import glob
import os
import struct

from movie_atoms import corpus_dir, here

still = os.path.join(here, "..", "tests", "data", "still")


def seed(out, name, flags, width, height, depth, version, data, rgbs=0, chct=-1, cspc=0):
    head = struct.pack(">BHHhhhhI", flags, width, height, depth, version, rgbs, chct, cspc)
    with open(os.path.join(out, name), "wb") as f:
        f.write(head + data)


out = corpus_dir("sgi_decode")
for path in sorted(glob.glob(os.path.join(still, "sgi", "ff_*.sgi"))):
    d = open(path, "rb").read()
    storage, bpc = d[2], d[3]
    w, h, z = struct.unpack(">HHH", d[6:12])
    depth = {1: 40, 3: 24, 4: 32}[z]
    name = os.path.splitext(os.path.basename(path))[0]
    seed(out, name, 0, w, h, depth, storage, d[512:])
    seed(out, name + "_proc", 1 | 4, w, h, depth, storage, d[512:])

out = corpus_dir("photoshop_decode")
cases = [("rgb_rle", 24, 0, 0, 0), ("rgba_raw", 32, 1 << 3, 0, 0), ("gray_rle", 8, 1 << 5, 0, 0),
         ("bitmap_rle", 1, 2 << 5, 0, 0), ("cmyk_rle", 32, 3 << 5, 0, 0x636D796B),
         ("rgba16_rle", 32, 4 << 5, 16, 0x62363461), ("rgb16_raw", 24, 5 << 5, 16, 0x62343872),
         ("gray16_rle", 8, 7 << 5, 16, 0x62313667)]
for name, depth, flags, rgbs, cspc in cases:
    d = open(os.path.join(still, "photoshop", name + ".psd"), "rb").read()
    channels, h, w = struct.unpack(">HII", d[12:22])
    at = 26
    for _ in range(3):
        (n,) = struct.unpack(">I", d[at:at + 4])
        at += 4 + n
    (compression,) = struct.unpack(">H", d[at:at + 2])
    seed(out, name, flags, w, h, depth, compression, d[at + 2:], rgbs, channels, cspc)
    seed(out, name + "_proc", flags | 1 | 4, w, h, depth, compression, d[at + 2:], rgbs, channels, cspc)
for name, like, depth, channels in [("blocks_rgba", "rgba_raw", 32, 4), ("blocks_gray", "gray_raw", 8, 2)]:
    data = open(os.path.join(still, "photoshop", name + ".dat"), "rb").read()
    seed(out, name, 2, 37, 21, depth, 3, data, 0, channels, 0)

out = corpus_dir("targa_decode")
for name in ["bgr24_rle1", "bgra_rle0", "rgb555le_rle1", "gray_rle1", "pal8_rle1", "bottomup_rle", "rtl",
             "cmap24", "span"]:
    d = open(os.path.join(still, "targa", name + ".tga"), "rb").read()
    w, h = struct.unpack("<HH", d[12:16])
    depth = 40 if d[2] & 7 == 3 else (16 if d[16] == 15 else d[16])
    seed(out, name, 0, w, h, depth, 0, d)
    seed(out, name + "_proc", 1 | 2, w, h, depth, 0, d)
