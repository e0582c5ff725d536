#!/usr/bin/env python3
"""Writes seed inputs of the animation codec's fuzz targets from the movies in tests/data/codecs/animation
(their samples split out by ffmpeg):

  rle_walk: a procedure byte, width - 1 and lines - 1, then a frame
  codec_rle: the generic codec input form (fuzz/codecs/codec_fuzz.h)"""
import os
import struct

from movie_atoms import here, movie_samples, write_seed

fixtures = os.path.join(here, "..", "tests", "data", "codecs", "animation")


def samples_of(name):
    return movie_samples(os.path.join(fixtures, name))


for name, w, h, depth, frames, proc in (("testsrc2_rgb555be_64x48.mov", 64, 48, 16, (0, 1), 10),
                                        ("testsrc2_rgb24_64x48.mov", 64, 48, 24, (0, 1), 21),
                                        ("testsrc2_argb_64x48.mov", 64, 48, 32, (0, 1), 29),
                                        ("testsrc2_gray_64x48.mov", 64, 48, 40, (0,), 6),
                                        ("edge_10x7_rgb555be.mov", 10, 7, 16, (0, 1), 17)):
    samples = samples_of(name)
    stem = name[:-4]
    for i in frames:
        s = samples[i]
        write_seed("codec_rle", "%s_%d" % (stem, i), struct.pack(">HHHH", w, h, depth, 0) + s)
        write_seed("rle_walk", "%s_%d" % (stem, i), bytes([proc, (w - 1) % 64, (h - 1) % 64]) + s[14:])
