#!/usr/bin/env python3
"""Writes the seeds of the Sorenson Video fuzz targets from the SVQ1 movies of tests/data/codecs/sorenson:
the generic codec target codec_svq1 (fuzz/codecs/codec_fuzz.h: the first two frames, each alone), and the
kit's target svq_kit (fuzz/host/icm/svq_kit_fuzz.cpp: each movie's first frames as one sequence). No tool
writes SVQ3: its seeds are slice headers of each frame type (a header byte, the slice length, the slice's
type bits) with a sequence header of the layout the system's decoder reads (a frame size code, flags),
for codec_svq3 (behind an 'SMI ' extension) and svq_kit."""
import glob
import os
import struct

from movie_atoms import movie_samples, write_seed, here

movies = os.path.join(here, "..", "tests", "data", "codecs", "sorenson")
SIZES = {"testsrc2_64x48": (64, 48), "intra_48x32": (48, 32), "odd_70x50": (70, 50)}

for name, (w, h) in sorted(SIZES.items()):
    samples = movie_samples(os.path.join(movies, name + ".mov"))
    for i, s in enumerate(samples[:2]):
        write_seed("codec_svq1", "%s_%d" % (name, i), struct.pack(">HHHH", w, h, 24, 0) + s)
    frames = b"".join(struct.pack(">H", len(s)) + s for s in samples[:4])
    write_seed("svq_kit", name, struct.pack(">BHHH", 0, w - 1, h - 1, 0) + frames)

# SVQ3: frame size code 0 (160x120 in the decoder's table) then flag bits; slices of types P, B and I.
SEQ = bytes([0x00, 0x2A, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00])
SMI = struct.pack(">I4s4sI", 16 + len(SEQ), b"SMI ", b"SEQH", len(SEQ)) + SEQ
for name, first in (("p", 0x80), ("b", 0x20), ("i", 0x60)):
    frame = bytes([0x21, 0x10, first]) + bytes(range(1, 16))
    write_seed("codec_svq3", "slice_" + name, struct.pack(">HHHH", 160, 120, 24, len(SMI)) + SMI + frame)
frames = b"".join(struct.pack(">H", 18) + bytes([0x21, 0x10, f]) + bytes(range(1, 16)) for f in (0x60, 0x80, 0x20))
write_seed("svq_kit", "svq3_slices", struct.pack(">BHHH", 1, 159, 119, len(SEQ)) + SEQ + frames)
