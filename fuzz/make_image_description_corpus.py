#!/usr/bin/env python3
"""Writes the seed inputs of image_description_fuzz into fuzz/corpus/image_description/: every video
sample description of the movies in tests/data/movies and tests/data/icm, as they stand in the files,
and a few made here for the blitter ('pxfm' of an 8-bit, a 32-bit and a 'BGRA' source)."""
import glob
import os
import struct

from movie_atoms import atoms, corpus_dir, find, here

out = corpus_dir("image_description")
data = os.path.join(here, "..", "tests", "data")
for path in sorted(glob.glob(os.path.join(data, "movies", "*.mov")) + glob.glob(os.path.join(data, "icm", "*.mov"))):
    d = open(path, "rb").read()
    moov = find(d, b"moov", 0, len(d))
    if not moov:
        continue
    name = os.path.splitext(os.path.basename(path))[0]
    traks = [(p, s) for kind, p, s in atoms(d, moov[0] + 8, moov[0] + moov[1]) if kind == b"trak"]
    for track, (p, s) in enumerate(traks, 1):
        mdia = find(d, b"mdia", p + 8, p + s)
        minf = mdia and find(d, b"minf", mdia[0] + 8, mdia[0] + mdia[1])
        stbl = minf and find(d, b"stbl", minf[0] + 8, minf[0] + minf[1])
        stsd = stbl and find(d, b"stsd", stbl[0] + 8, stbl[0] + stbl[1])
        hdlr = mdia and find(d, b"hdlr", mdia[0] + 8, mdia[0] + mdia[1])
        if not stsd or not hdlr or d[hdlr[0] + 16:hdlr[0] + 20] != b"vide":
            continue
        for i, (_, e, es) in enumerate(atoms(d, stsd[0] + 16, stsd[0] + stsd[1]), 1):
            with open(os.path.join(out, "%s_%d_%d" % (name, track, i)), "wb") as f:
                f.write(d[e:e + es])


def description(depth, pxfm, width=16, height=4):
    ext = struct.pack(">I4s", 8 + len(pxfm), b"pxfm") + pxfm
    fixed = struct.pack(">I4s6xhhh4sIIhhIIIh32shh", 86 + len(ext), b"raw ", 1, 0, 0, b"test", 0, 512, width,
                        height, 72 << 16, 72 << 16, 0, 1, b"", depth, -1)
    return fixed + ext + bytes(width * height * 4)


for name, depth, pxfm in (("blit8", 8, struct.pack(">I", 8)), ("blit32", 32, struct.pack(">I", 32)),
                          ("blitBGRA", 32, b"raw BGRA")):
    with open(os.path.join(out, name), "wb") as f:
        f.write(description(depth, pxfm))
