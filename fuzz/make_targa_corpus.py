#!/usr/bin/env python3
"""Writes seed inputs of the Targa decompressor's fuzz target (fuzz/corpus/codec_targa/, the generic codec
input form of fuzz/codecs/codec_fuzz.h) from the Targa fixtures in tests/data/still/targa: the size of
each file and the description's depth its header gives (40 for grey levels, 32 with alpha), then the whole
file."""
import glob
import os
import struct

from movie_atoms import corpus_dir, here

out = corpus_dir("codec_targa")
for path in sorted(glob.glob(os.path.join(here, "..", "tests", "data", "still", "targa", "*.tga"))):
    d = open(path, "rb").read()
    w, h = struct.unpack("<HH", d[12:16])
    depth = (32 if d[16] == 16 else 40) if d[2] & 7 == 3 else d[16]
    name = os.path.splitext(os.path.basename(path))[0]
    with open(os.path.join(out, name), "wb") as f:
        f.write(struct.pack(">HHHH", w, h, depth, 0) + d)
