#!/usr/bin/env python3
"""Writes seed inputs of the TIFF compressor's settings fuzz target (fuzz/corpus/tiff_settings/): settings
containers in the host's flattened atom container form, with each setting alone and together, a 'meta' atom
of metadata texts, tag items, Exif and GPS items, thumbnails of both kinds, and a few damaged ones."""
import os
import struct

from movie_atoms import corpus_dir


def atom(kind, data, ident=1):
    return struct.pack(">I4siHHI", 20 + len(data), kind, ident, 0, 0, 0) + data


def container(children):
    body = b"".join(children)
    root = struct.pack(">I4siHHI", 20 + len(body), b"sean", 1, 0, len(children), 0) + body
    return b"\0" * 12 + root


def item(kind, data):
    return struct.pack(">I", 8 + len(data)) + kind + data


def text(s):
    return struct.pack(">HH", len(s), 0) + s


def tag(prefix, number, data):
    return item(prefix + struct.pack(">H", number), data)


meta = b"".join([
    item(b"\xa9nam", text(b"Document")),
    item(b"\xa9cpy", text(b"(c) 2026")),
    tag(b"ti", 274, struct.pack(">H", 6)),
    tag(b"ti", 33550, struct.pack(">ddd", 1.5, 2.0, 0.0)),
    tag(b"ex", 33434, struct.pack(">II", 1, 125)),
    tag(b"ex", 40962, struct.pack(">H", 640)),
    tag(b"gp", 1, b"N\0"),
    tag(b"gp", 2, struct.pack(">IIIIII", 48, 1, 51, 1, 24, 1)),
    item(b"almo", struct.pack(">I", 258)),
])
profile = struct.pack(">I12s4s16s4s", 160, b"\0" * 12, b"RGB ", b"\0" * 16, b"acsp") + b"\0" * 120
thumb_info = struct.pack(">IIIII", 1, 2, 2, 24, 6)
seeds = {
    "empty": b"",
    "byte_order": container([atom(b"tife", b"\1")]),
    "compression": container([atom(b"tifc", struct.pack(">I", 1))]),
    "profile": container([atom(b"iccp", profile)]),
    "metadata": container([atom(b"meta", meta), atom(b"exif", b"\1")]),
    "thumbnail": container([atom(b"titi", thumb_info), atom(b"tith", b"\x40" * 12)]),
    "jpeg_thumbnail": container([atom(b"exif", b"\1"), atom(b"jpti", struct.pack(">I", 1)),
                                 atom(b"jpth", b"\xff\xd8\xff\xd9")]),
    "everything": container([atom(b"tife", b"\1"), atom(b"tifc", struct.pack(">I", 32773)),
                             atom(b"iccp", profile), atom(b"meta", meta), atom(b"exif", b"\1"),
                             atom(b"titi", thumb_info), atom(b"tith", b"\x40" * 12),
                             atom(b"jpti", struct.pack(">I", 1)), atom(b"jpth", b"\xff\xd8\xff\xd9")]),
    "bad_meta": container([atom(b"meta", struct.pack(">I4s", 40, b"abcd"))]),
    "short_thumbnail": container([atom(b"titi", struct.pack(">IIIII", 1, 9, 9, 24, 27)),
                                  atom(b"tith", b"\0" * 5)]),
    "cut": container([atom(b"tife", b"\1"), atom(b"meta", meta)])[:60],
}
out = corpus_dir("tiff_settings")
for name, data in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
