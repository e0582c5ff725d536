#!/usr/bin/env python3
"""Writes seed inputs of the animation codec's fuzz targets from the movies in tests/data/codecs/animation
(their samples split out by ffmpeg):

  rle_walk: a procedure byte, width - 1 and lines - 1, then a frame
  codec_rle: the generic codec input form (fuzz/codecs/codec_fuzz.h)"""
import glob
import os
import struct
import subprocess
import tempfile

from movie_atoms import corpus_dir, here

fixtures = os.path.join(here, "..", "tests", "data", "codecs", "animation")


def movie_samples(name):
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", os.path.join(fixtures, name),
                        "-c", "copy", "-f", "image2", os.path.join(tmp, "%d.bin")], check=True)
        files = sorted(glob.glob(os.path.join(tmp, "*.bin")), key=lambda p: int(os.path.basename(p)[:-4]))
        return [open(p, "rb").read() for p in files]


def write(target, name, data):
    with open(os.path.join(corpus_dir(target), name), "wb") as f:
        f.write(data)


# (movie, width, height, depth, frames, the walk's procedure for its depth)
for name, w, h, depth, frames, proc in (("testsrc2_rgb555be_64x48.mov", 64, 48, 16, (0, 1), 10),
                                        ("testsrc2_rgb24_64x48.mov", 64, 48, 24, (0, 1), 21),
                                        ("testsrc2_argb_64x48.mov", 64, 48, 32, (0, 1), 29),
                                        ("testsrc2_gray_64x48.mov", 64, 48, 40, (0,), 6),
                                        ("edge_10x7_rgb555be.mov", 10, 7, 16, (0, 1), 17)):
    samples = movie_samples(name)
    stem = name[:-4]
    for i in frames:
        s = samples[i]
        write("codec_rle", "%s_%d" % (stem, i), struct.pack(">HHHH", w, h, depth, 0) + s)
        write("rle_walk", "%s_%d" % (stem, i), bytes([proc, (w - 1) % 64, (h - 1) % 64]) + s[14:])
