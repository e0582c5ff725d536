#!/usr/bin/env python3
"""Writes seed inputs of the picture and paint fuzz targets from the fixtures in tests/data/still:
  fuzz/corpus/picture/         each .pict fixture without its 512-byte header (DrawPicture's input)
  fuzz/corpus/codec_picture/   the same in the generic codec input form (fuzz/codecs/codec_fuzz.h): the
                               frame's size, depth 32, no extensions, the picture
  fuzz/corpus/codec_paint/     each paint fixture's 720 rows (after its 640-byte prefix), 576 x 720, depth 1"""
import glob
import os
import struct

from movie_atoms import corpus_dir, here

still = os.path.join(here, "..", "tests", "data", "still")
pictures = corpus_dir("picture")
codec_picture = corpus_dir("codec_picture")
for path in sorted(glob.glob(os.path.join(still, "picture", "*.pict"))):
    d = open(path, "rb").read()[512:]
    top, left, bottom, right = struct.unpack(">hhhh", d[2:10])
    name = os.path.splitext(os.path.basename(path))[0]
    with open(os.path.join(pictures, name), "wb") as f:
        f.write(d)
    with open(os.path.join(codec_picture, name), "wb") as f:
        f.write(struct.pack(">HHHH", right - left, bottom - top, 32, 0) + d)
codec_paint = corpus_dir("codec_paint")
for path in sorted(glob.glob(os.path.join(still, "paint", "*.mac"))):
    d = open(path, "rb").read()[640:]
    name = os.path.splitext(os.path.basename(path))[0]
    with open(os.path.join(codec_paint, name), "wb") as f:
        f.write(struct.pack(">HHHH", 576, 720, 1, 0) + d)
