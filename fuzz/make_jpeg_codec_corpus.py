#!/usr/bin/env python3
"""Writes seed inputs of the generic codec fuzz targets of the JPEG decompressor's five codec
types (codec_jpeg, codec_mjpa, codec_mjpb, codec_avr, codec_dmb1) from the JPEG fixtures in
tests/data/codecs/jpeg, in the targets' input form (fuzz/codecs/codec_fuzz.h): size, depth 24,
the extension atoms a movie's sample description would carry, then the frame."""
import os
import struct

from movie_atoms import corpus_dir, here

jpeg = os.path.join(here, "..", "tests", "data", "codecs", "jpeg")


def read(name):
    return open(os.path.join(jpeg, name), "rb").read()


def size_of(data):
    """Width and height from the first frame header."""
    pos = 2
    while pos + 4 <= len(data):
        if data[pos] != 0xFF:
            pos += 1
            continue
        code = data[pos + 1]
        if code in (0xC0, 0xC1, 0xC2):
            height, width = struct.unpack(">HH", data[pos + 5:pos + 9])
            return width, height
        length, = struct.unpack(">H", data[pos + 2:pos + 4])
        pos += 2 + length
    raise ValueError("no frame header")


def atom(kind, body):
    return struct.pack(">I4s", 8 + len(body), kind) + body


def seed(target, name, width, height, extensions, frame):
    with open(os.path.join(corpus_dir(target), name), "wb") as f:
        f.write(struct.pack(">HHHH", width, height, 24, len(extensions)) + extensions + frame)


for name in ("420.jpg", "422.jpg", "grey_odd.jpg", "odd_420.jpg", "restart_2b.jpg", "420_17x17.jpg",
             "progressive.jpg", "prog_approx.jpg", "prog_restart.jpg", "prog_420_33.jpg"):
    data = read(name)
    width, height = size_of(data)
    seed("codec_jpeg", name.replace(".", "_"), width, height, b"", data)
seed("codec_jpeg", "progressive_prjp", 64, 48, atom(b"prjp", struct.pack(">I", 1)), read("progressive.jpg"))
# Sampled 4 across, RGB, and YCCK drawn as 'cmyk' (named in 'cspc').
for name in ("411_progressive.jpg", "rgb.jpg"):
    seed("codec_jpeg", name.replace(".", "_"), 64, 48, b"", read(name))
seed("codec_jpeg", "ycck_progressive_jpg", 64, 48, atom(b"cspc", b"cmyk"), read("ycck_progressive.jpg"))

fields = atom(b"fiel", bytes([2, 0]))
seed("codec_mjpa", "420_mjpa", 64, 48, b"", read("420.mjpa"))
seed("codec_mjpa", "fields_mjpa", 64, 48, fields, read("fields.mjpa"))
seed("codec_mjpb", "420_mjpb", 64, 48, b"", read("420.mjpb"))
seed("codec_mjpb", "fields_mjpb", 64, 48, fields, read("fields.mjpb"))
avr = fields + atom(b"mjqt", read("fields_avr.mjqt")) + atom(b"mjht", read("fields_avr.mjht"))
seed("codec_avr", "fields_avr", 64, 48, avr, read("fields.avr"))
seed("codec_dmb1", "fields_dmb1", 64, 48, fields, read("fields.dmb1"))
