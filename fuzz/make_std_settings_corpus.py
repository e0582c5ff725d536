#!/usr/bin/env python3
"""Writes the seed inputs of std_settings_fuzz into fuzz/corpus/std_settings/: settings states (native
chains of {size, type, data} records ended by 0; first byte 0) and settings containers (first byte
1): a full one, one without 'vers' in the other byte order, and broken ones."""
import os
import struct
import sys

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "corpus", "std_settings")
os.makedirs(out, exist_ok=True)
native = "<" if sys.byteorder == "little" else ">"


def fourcc(s):
    return struct.unpack(">I", s)[0]


def record(t, data):
    return struct.pack(native + "II", 8 + len(data), fourcc(t)) + data


def catom(t, ident, data=b"", children=()):
    body = b"".join(children) if children else data
    return struct.pack(">I4siHHI", 20 + len(body), t, ident, 0, len(children), 0) + body


def container(*children):
    return bytes(12) + catom(b"sean", 1, children=[catom(b"vide", 1, children=children)])


def write(name, kind, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(bytes([kind]) + data)


sptl_native = struct.pack(native + "IxxxxQhxxI", fourcc(b"jpeg"), 0, 24, 512)
tprl_native = struct.pack(native + "IiI", 512, 0xF0000, 24)
write("chain", 0, record(b"sptl", sptl_native) + record(b"tprl", tprl_native) + record(b"cdec", b"abc") + bytes(4))
write("chain-short-records", 0, record(b"tprl", b"\x01\x02") + record(b"ksim", bytes(40)) + bytes(4))
write("chain-unterminated", 0, record(b"ksim", bytes(4)))
write("chain-overlong", 0, struct.pack(native + "II", 500, fourcc(b"sptl")) + bytes(8))

sptl = struct.pack(">4sIhI", b"jpeg", 0, 32, 512)
tprl = struct.pack(">IiI", 512, 0xF0000, 24)
drat = struct.pack(">iiII", 92160, 83, 256, 256)
hard = struct.pack(">Iif", 1, 50000, 2.0) + struct.pack(">if", 0, 0.0)
clut = struct.pack(">iHh", 8, 0, 1) + struct.pack(">hHHH", 0, 65535, 65535, 65535) + struct.pack(">hHHH", 1, 0, 0, 0)
vers = struct.pack(">HHHH", 3, 28, 0, 0)
full = [catom(b"sptl", 1, sptl), catom(b"tprl", 1, tprl), catom(b"drat", 1, drat), catom(b"hard", 1, hard),
        catom(b"cflg", 1, b"\x00\x44"), catom(b"cmfr", 1, b"brnk"), catom(b"clut", 1, clut),
        catom(b"cdec", 1, b"abc"), catom(b"vers", 1, vers)]
write("container", 1, container(*full))
swapped = [catom(b"sptl", 1, struct.pack("<4sIhI", b"gepj", 0, 32, 512)),
           catom(b"tprl", 1, struct.pack("<IiI", 512, 0xF0000, 24))]
write("container-reversed", 1, container(*swapped))
write("container-lying-clut", 1, container(catom(b"clut", 1, struct.pack(">iHh", 8, 0, 255) + bytes(16))))
write("container-hard-count", 1, container(catom(b"hard", 1, struct.pack(">Iif", 9, 0x7FFFFFFF, 3e38) + bytes(8))))
write("container-short-sptl", 1, container(catom(b"sptl", 1, b"\x01\x02\x03")))
