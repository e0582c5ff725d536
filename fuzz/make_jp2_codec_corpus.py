#!/usr/bin/env python3
"""Writes seed inputs of the generic codec fuzz target of the JPEG 2000 decompressor (codec_mjp2)
from the fixtures in tests/data/jpeg2000, in the target's input form (fuzz/codecs/codec_fuzz.h):
size, depth, the 'jp2h' extension a JP2 file's header box gives, then the sample (a bare
code-stream, or the file's 'jp2c' box); ffmpeg's 'mjp2' samples are whole JP2 files under a
description without 'jp2h'."""
import os
import struct

from movie_atoms import corpus_dir, here

data = os.path.join(here, "..", "tests", "data", "jpeg2000")


def atom(kind, body):
    return struct.pack(">I4s", 8 + len(body), kind) + body


def split(file):
    """(jp2h contents, sample) of a JP2 file; (b'', file) of a bare code-stream."""
    if file[:2] == b"\xff\x4f":
        return b"", file
    pos, jp2h = 0, b""
    while pos + 8 <= len(file):
        length, kind = struct.unpack(">I4s", file[pos:pos + 8])
        if kind == b"jp2h":
            jp2h = file[pos + 8:pos + length]
        if kind == b"jp2c":
            return jp2h, file[pos:]
        pos += length
    raise ValueError("no jp2c box")


for name, width, height, depth in (("grey_lossy.j2k", 64, 48, 40), ("rgb_lossy.j2k", 64, 48, 24),
                                   ("rgba.jp2", 64, 48, 32), ("tiled.j2k", 80, 60, 24),
                                   ("levels6.j2k", 96, 64, 24), ("palette.jp2", 64, 48, 24),
                                   ("sub420.jp2", 64, 48, 24), ("rgb16.jp2", 64, 48, 24)):
    jp2h, sample = split(open(os.path.join(data, name), "rb").read())
    extensions = atom(b"jp2h", jp2h) if jp2h else b""
    with open(os.path.join(corpus_dir("codec_mjp2"), name.replace(".", "_")), "wb") as f:
        f.write(struct.pack(">HHHH", width, height, depth, len(extensions)) + extensions + sample)

# Whole JP2 files as ffmpeg's 'mjp2' movies hold them: no extension.
for name, width, height, depth in (("ffmpeg_yuv420.jp2", 64, 48, 24), ("ffmpeg_rgb.jp2", 64, 48, 24)):
    sample = open(os.path.join(data, name), "rb").read()
    with open(os.path.join(corpus_dir("codec_mjp2"), name.replace(".", "_")), "wb") as f:
        f.write(struct.pack(">HHHH", width, height, depth, 0) + sample)
