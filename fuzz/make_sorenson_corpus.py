#!/usr/bin/env python3
"""Writes the seeds of the Sorenson Video fuzz targets from the SVQ1 movies of tests/data/codecs/sorenson:
the generic codec target codec_svq1 (fuzz/codecs/codec_fuzz.h: the first two frames, each alone), and the
kit's target svq_kit (fuzz/host/icm/svq_kit_fuzz.cpp: each movie's first frames as one sequence)."""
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
