#!/usr/bin/env python3
"""Writes seed inputs of the animation codecs' fuzz targets from the fixtures in tests/data/anim: the
samples of the RPZA and Microsoft Video 1 movies (split out by ffmpeg), the 8-bit MSVC frames and the FLI
and FLC frames, each in its target's input form.

  rpza_decoders, msvc_decode, flc_frame: a selector byte, width - 1 and height - 1 bytes, then the frame
  codec_rpza, codec_msvc, codec_flc: the generic codec input form (fuzz/codecs/codec_fuzz.h)"""
import glob
import os
import struct
import subprocess
import tempfile

from movie_atoms import corpus_dir, here

anim = os.path.join(here, "..", "tests", "data", "anim")


def movie_samples(name):
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", os.path.join(anim, name),
                        "-c", "copy", "-f", "image2", os.path.join(tmp, "%d.bin")], check=True)
        files = sorted(glob.glob(os.path.join(tmp, "*.bin")), key=lambda p: int(os.path.basename(p)[:-4]))
        return [open(p, "rb").read() for p in files]


def write(target, name, data):
    with open(os.path.join(corpus_dir(target), name), "wb") as f:
        f.write(data)


def generic(w, h, depth, frame):
    return struct.pack(">HHHH", w, h, depth, 0) + frame


rpza = movie_samples("rpza.mov")
for i, s in enumerate(rpza[:3]):
    for decoder in range(6):
        write("rpza_decoders", "frame%d_decoder%d" % (i + 1, decoder), bytes([decoder, 35, 21]) + s[4:])
    write("codec_rpza", "frame%d" % (i + 1), generic(36, 22, 16, s))

msvc = movie_samples("msvc.mov")
for i, s in enumerate(msvc[:4]):
    write("msvc_decode", "frame16_%d" % (i + 1), bytes([1, 31, 23]) + s)
    write("codec_msvc", "frame16_%d" % (i + 1), generic(32, 24, 16, s))
frames = open(os.path.join(anim, "msvc8.frames"), "rb").read()
at, i = 0, 0
while at + 4 <= len(frames):
    n = struct.unpack(">I", frames[at:at + 4])[0]
    s = frames[at + 4:at + 4 + n]
    at += 4 + n
    i += 1
    write("msvc_decode", "frame8_%d" % i, bytes([0, 15, 11]) + s)
    write("codec_msvc", "frame8_%d" % i, generic(16, 12, 8, s))

for name in ("flc.flc", "fli.fli"):
    d = open(os.path.join(anim, name), "rb").read()
    w, h = struct.unpack("<HH", d[8:12])
    at, i = 128, 0
    while at + 16 <= len(d):
        n = struct.unpack("<I", d[at:at + 4])[0]
        s = d[at:at + n]
        at += n
        i += 1
        stem = "%s%d" % (name[:3], i)
        for fmt in range(4):
            write("flc_frame", "%s_%d" % (stem, fmt), bytes([fmt, w % 128 if w > 128 else w - 1, h - 1]) + s)
        write("codec_flc", stem, generic(w, h, 24, s))
