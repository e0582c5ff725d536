#!/usr/bin/env python3
"""Writes seed inputs of the graphics codec's fuzz targets from the movies in tests/data/codecs/graphics
(their samples split out by ffmpeg):

  graphics_decode: a procedure byte, blocks across - 1 and block rows - 1, then a frame's codes
  codec_smc: the generic codec input form (fuzz/codecs/codec_fuzz.h)"""
import os
import struct

from movie_atoms import here, movie_samples, write_seed

fixtures = os.path.join(here, "..", "tests", "data", "codecs", "graphics")


def samples_of(name):
    return movie_samples(os.path.join(fixtures, name))


for name, w, h, depth, frames in (("testsrc2_64x48.mov", 64, 48, 8, (0, 1, 2)),
                                  ("still_32x24.mov", 32, 24, 8, (0, 5)),
                                  ("edge_13x10.mov", 13, 10, 8, (0, 1)),
                                  ("edge_1x1.mov", 1, 1, 8, (0,)),
                                  ("grey_32x24.mov", 32, 24, 40, (0, 1))):
    samples = samples_of(name)
    stem = name[:-4]
    for i in frames:
        s = samples[i]
        write_seed("codec_smc", "%s_%d" % (stem, i), struct.pack(">HHHH", w, h, depth, 0) + s)
        for proc in (0, 3, 5, 14):
            write_seed("graphics_decode", "%s_%d_%d" % (stem, i, proc),
                  bytes([proc, (w + 3) // 4 - 1, (h + 3) // 4 - 1]) + s[4:])
