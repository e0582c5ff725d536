#!/usr/bin/env python3
# The seeds of sprite_media_fuzz (fuzz/corpus/sprite_media/): sprite samples written as flattened
# atom containers, in the input form the harness reads (flags, property atom, samples).
import os
import struct
import zlib

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "..", "..", "corpus", "sprite_media")


def atom(kind, ident, data=b"", children=None):
    kind = kind.encode() if isinstance(kind, str) else struct.pack(">I", kind)
    if children is not None:
        body = b"".join(children)
        return struct.pack(">I4siHHI", 20 + len(body), kind, ident, 0, len(children), 0) + body
    return struct.pack(">I4siHHI", 20 + len(data), kind, ident, 0, 0, 0) + data


def container(children):
    return b"\0" * 12 + atom("sean", 1, children=children)


def matrix(h, v):
    return struct.pack(">9i", 0x10000, 0, 0, 0, 0x10000, 0, h << 16, v << 16, 0x40000000)


def raw_image(ident, w, h, registration=None, name=None, substitute=None):
    desc = struct.pack(">I4s6xH", 86, b"raw ", 0)
    desc += struct.pack(">hh4s", 0, 0, b"brnk")
    desc += struct.pack(">II", 0, 0)
    desc += struct.pack(">hhIIIh", w, h, 72 << 16, 72 << 16, w * h * 3, 1)
    desc += b"\0" * 32 + struct.pack(">hh", 24, -1)
    assert len(desc) == 86
    pixels = bytes((x * 37 + y * 11) & 0xFF for y in range(h) for x in range(w * 3))
    kids = [atom("imda", 1, desc + pixels)]
    if registration:
        kids.append(atom("imrg", 1, struct.pack(">ii", registration[0] << 16, registration[1] << 16)))
    if name:
        kids.append(atom("name", 1, bytes([len(name)]) + name.encode()))
    if substitute is not None:
        kids.append(atom("defi", 1, struct.pack(">h", substitute)))
    return atom("imag", ident, children=kids)


def sprite(ident, h=0, v=0, visible=1, layer=0, image=1, mode=None):
    kids = [atom(1, 1, matrix(h, v)), atom(4, 1, struct.pack(">h", visible)), atom(5, 1, struct.pack(">h", layer)),
            atom(100, 1, struct.pack(">h", image))]
    if mode is not None:
        kids.append(atom(6, 1, struct.pack(">iHHH", mode, 0xFFFF, 0xFFFF, 0xFFFF)))
    return atom("sprt", ident, children=kids)


def key():
    images = atom("imct", 1, children=[raw_image(1, 8, 6, (2, 1), "one"), raw_image(2, 4, 4, None, None, 1),
                                       atom("imag", 3, children=[atom("defi", 1, struct.pack(">h", 2))])])
    variables = atom("vars", 1, children=[atom("flov", 7, struct.pack(">f", 2.5)), atom("flov", 8, b"\1\2\3"),
                                          atom("strv", 9, b"hello\0")])
    return container([atom("dflt", 1, children=[images, variables]), sprite(1, 3, 4, image=1),
                      sprite(2, 20, 10, layer=-1, image=2, mode=256), sprite(3, 1, 1, layer=32767, image=3)])


def override(h):
    return container([atom("sprt", 1, children=[atom(1, 1, matrix(h, 2))]),
                      atom("sprt", 2, children=[atom(4, 1, struct.pack(">h", 0))])])


def seed(name, flags, samples, properties=b""):
    body = bytes([flags]) + struct.pack(">H", len(properties)) + properties
    for s in samples:
        body += struct.pack(">I", len(s)) + s
    with open(os.path.join(out, name), "wb") as f:
        f.write(body)


def compressed(c):
    return struct.pack(">I", len(c)) + zlib.compress(c)


os.makedirs(out, exist_ok=True)
seed("key_only", 0, [key()])
seed("format2_overrides", 0, [key(), override(10), override(30), key()])
seed("format4_overrides", 2, [key(), override(10), override(30), key(), override(5)])
seed("compressed", 1, [compressed(key()), compressed(override(12))])
seed("scaled_world", 4, [key(), override(7)])
