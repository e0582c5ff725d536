#!/usr/bin/env python3
"""Writes seed inputs of the generic codec fuzz targets (fuzz/codecs/codec_fuzz.h) into
fuzz/corpus/codec_NAME/: the first frame of each uncompressed movie in tests/data/codecs/raw and
tests/data/raw,
with its sample description's size, depth and extension atoms, in the targets' input form. The
'raw ' frames also seed the blitter (codec_blit), which the image compression manager drives, with a
'pxfm' extension naming the frame's depth as its pixel format."""
import glob
import os
import struct

from movie_atoms import atoms, corpus_dir, find, here

raw = os.path.join(here, "..", "tests", "data", "codecs", "raw")
movies = os.path.join(here, "..", "tests", "data", "raw")
TARGETS = {b"raw ": "codec_raw", b"2vuy": "codec_2vuy", b"24BG": "codec_24BG", b"BGRA": "codec_bgra",
           b"RGBA": "codec_rgba", b"ABGR": "codec_abgr"}


def first_frame(d):
    """(subtype, width, height, depth, extension atoms, first sample) of the first video track."""
    moov = find(d, b"moov", 0, len(d))
    for kind, p, s in atoms(d, moov[0] + 8, moov[0] + moov[1]):
        if kind != b"trak":
            continue
        stbl = (p, s)
        for path in (b"mdia", b"minf", b"stbl"):
            stbl = find(d, path, stbl[0] + 8, stbl[0] + stbl[1])
        stsd = find(d, b"stsd", stbl[0] + 8, stbl[0] + stbl[1])
        entry = stsd[0] + 16
        size, subtype = struct.unpack(">I4s", d[entry:entry + 8])
        if subtype not in TARGETS:
            continue
        width, height = struct.unpack(">HH", d[entry + 32:entry + 36])
        depth, = struct.unpack(">H", d[entry + 82:entry + 84])
        extensions = d[entry + 86:entry + size]
        stsz = find(d, b"stsz", stbl[0] + 8, stbl[0] + stbl[1])
        sample_size, = struct.unpack(">I", d[stsz[0] + 12:stsz[0] + 16])
        if sample_size == 0:
            sample_size, = struct.unpack(">I", d[stsz[0] + 20:stsz[0] + 24])
        stco = find(d, b"stco", stbl[0] + 8, stbl[0] + stbl[1])
        offset, = struct.unpack(">I", d[stco[0] + 16:stco[0] + 20])
        return subtype, width, height, depth, extensions, d[offset:offset + sample_size]
    return None


for path in sorted(glob.glob(os.path.join(raw, "*.mov")) + glob.glob(os.path.join(movies, "*.mov"))):
    frame = first_frame(open(path, "rb").read())
    if not frame:
        continue
    subtype, width, height, depth, extensions, sample = frame
    out = corpus_dir(TARGETS[subtype])
    name = os.path.splitext(os.path.basename(path))[0]
    with open(os.path.join(out, name + "_frame1"), "wb") as f:
        f.write(struct.pack(">HHHH", width, height, depth, len(extensions)) + extensions + sample)
    if subtype == b"raw " and os.path.dirname(path) == raw:
        blit = extensions + struct.pack(">I4sI", 12, b"pxfm", depth)
        with open(os.path.join(corpus_dir("codec_blit"), name + "_frame1"), "wb") as f:
            f.write(struct.pack(">HHHH", width, height, depth, len(blit)) + blit + sample)
