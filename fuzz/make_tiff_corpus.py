#!/usr/bin/env python3
"""Writes seed inputs of the TIFF decompressor's fuzz target (fuzz/corpus/codec_tiff/, the generic codec
input form of fuzz/codecs/codec_fuzz.h) from the TIFF fixtures in tests/data/still/tiff: the size and depth
of each file's first image and its 'cspc', 'plnr', 'tile', 'strp' and 'indx' extensions as a graphics
importer makes them, then the whole file; also a few of them with the second half of their strips zeroed."""
import glob
import os
import struct

from movie_atoms import corpus_dir, here


def atom(kind, data):
    return struct.pack(">I4s", 8 + len(data), kind) + data


def describe(d):
    e = ">" if d[:2] == b"MM" else "<"
    ifd, = struct.unpack(e + "I", d[4:8])
    n, = struct.unpack(e + "H", d[ifd:ifd + 2])
    tags = {}
    for i in range(n):
        tag, typ, cnt = struct.unpack(e + "HHI", d[ifd + 2 + 12 * i: ifd + 10 + 12 * i])
        field = d[ifd + 10 + 12 * i: ifd + 14 + 12 * i]
        if typ == 3 and cnt <= 2:
            val = struct.unpack(e + "H", field[:2])[0]
        elif typ == 3:
            off, = struct.unpack(e + "I", field)
            val = struct.unpack(e + "H", d[off:off + 2])[0]
        else:
            val, = struct.unpack(e + "I", field)
        tags[tag] = (val, cnt)
    w, h = tags[256][0], tags[257][0]
    photometric, spp = tags.get(262, (1, 1))[0], tags.get(277, (1, 1))[0]
    bits = tags.get(258, (1, 1))[0]
    space = b"rgb "
    if photometric in (0, 1):
        depth = 32 if spp >= 2 else {1: 1, 2: 34, 4: 36}.get(bits, 40)
        if bits == 16:
            space = b"b32a" if spp >= 2 else b"b16g"
    elif photometric == 3:
        depth = 32 if spp >= 2 else bits
    elif photometric == 5:
        depth, space = 32, b"cmyk"
    else:
        depth = 32 if spp >= 4 else 24
        if bits == 16:
            space = b"b64a" if spp >= 4 else b"b48r"
    ext = b""
    if space != b"rgb ":
        ext += atom(b"cspc", space)
    if tags.get(284, (1, 1))[0] == 2 and spp > 1:
        ext += atom(b"plnr", struct.pack(">I", 1))
    if 322 in tags:
        ext += atom(b"tile", struct.pack(">II", tags[322][0], tags[323][0]))
    elif 278 in tags:
        rps = tags[278][0]
        ext += atom(b"strp", struct.pack(">I", h if rps == 0 or rps > h else rps))
    ext += atom(b"indx", struct.pack(">I", 1))
    return struct.pack(">HHHH", w, h, depth, len(ext)) + ext


out = corpus_dir("codec_tiff")
paths = sorted(glob.glob(os.path.join(here, "..", "tests", "data", "still", "tiff", "*.tif")))
for path in paths:
    d = open(path, "rb").read()
    name = os.path.splitext(os.path.basename(path))[0]
    with open(os.path.join(out, name), "wb") as f:
        f.write(describe(d) + d)
for name in ("rgb_lzw_pred", "fax_g4", "fax_g3_2d", "rgba_tiles", "rgb_planar_lzw", "rgb_zip_pred"):
    d = open(os.path.join(here, "..", "tests", "data", "still", "tiff", name + ".tif"), "rb").read()
    # The directory follows the strips in these files: keep it, zero the second half of the strips.
    e = ">" if d[:2] == b"MM" else "<"
    ifd, = struct.unpack(e + "I", d[4:8])
    cut = d[:8] + d[8:8 + (ifd - 8) // 2] + bytes((ifd - 8) - (ifd - 8) // 2) + d[ifd:]
    with open(os.path.join(out, name + "_cut"), "wb") as f:
        f.write(describe(d) + bytes(cut))
