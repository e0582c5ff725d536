#!/usr/bin/env python3
"""Writes the seed inputs of atom_reader_fuzz into fuzz/corpus/atom_reader/: the 'moov' atom of the
small ffmpeg movie in tests/data/atoms, hand-made valid and broken atoms, and flattened atom
containers."""
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "corpus", "atom_reader")
os.makedirs(out, exist_ok=True)


def atom(t, payload=b""):
    return struct.pack(">I4s", 8 + len(payload), t) + payload


def catom(t, ident, data=b"", children=()):
    body = b"".join(children) if children else data
    return struct.pack(">I4siHHI", 20 + len(body), t, ident, 0, len(children), 0) + body


def container(*top):
    return bytes(12) + catom(b"sean", 1, children=top)


def write(name, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)


movie = open(os.path.join(here, "..", "tests", "data", "atoms", "small.mov"), "rb").read()
pos = 0
while pos + 8 <= len(movie):
    size, t = struct.unpack(">I4s", movie[pos:pos + 8])
    if t == b"moov":
        write("moov.bin", movie[pos:pos + size])
    pos += size

hdlr = atom(b"hdlr", struct.pack(">I4s4s4sII", 0, b"mhlr", b"vide", b"brnk", 0, 0) + b"\x0cVideoHandler")
stsc = atom(b"stsc", struct.pack(">II", 0, 2) + struct.pack(">III", 1, 2, 1) + struct.pack(">III", 3, 1, 1))
stco = atom(b"stco", struct.pack(">II", 0, 2) + struct.pack(">II", 100, 200))
gmhd = atom(b"gmhd", atom(b"gmin", struct.pack(">IHHHHhh", 0, 0x40, 0x8000, 0x8000, 0x8000, 0, 0)))
write("minf.bin", atom(b"minf", hdlr + gmhd + atom(b"stbl", stsc + stco)))
write("wide.bin", struct.pack(">I4sQ", 1, b"mdat", 16 + 4) + b"data" + struct.pack(">I4s", 0, b"free") + b"tail")
write("bad-size.bin", atom(b"moov", struct.pack(">I4s", 3, b"trak") + bytes(8)))
write("child-past-parent.bin", atom(b"moov", struct.pack(">I4s", 200, b"trak")))
write("huge-count.bin", atom(b"stco", struct.pack(">II", 0, 0x40000001) + bytes(8)))
deep = atom(b"leaf")
for _ in range(80):
    deep = atom(b"moov", deep)
write("deep.bin", deep)
write("container.bin", container(
    catom(b"in  ", 1, children=(catom(b"ty  ", 1, b"vide"),)),
    catom(b"sett", 2, b"settings"),
    catom(b"sett", 7, b"more")))
write("container-bad-count.bin", bytes(12) + struct.pack(">I4siHHI", 40, b"sean", 1, 0, 3, 0)
      + catom(b"kid ", 1))
