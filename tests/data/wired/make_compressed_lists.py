#!/usr/bin/env python3
"""Writes compressed_list.bin, an atom container of two wired actions (set the movie's volume to
100, step forward one frame), and compressed_list.zlib, the same bytes through python's zlib: the
compressed action list (0x180F) is run from the second and compared with the first."""
import os
import struct
import zlib


def atom(kind, ident, data=b"", children=()):
    body = data + b"".join(children)
    return struct.pack(">I4sIHHI", 20 + len(body), kind, ident, 0, len(children), 0) + body


def action(ident, code, *parms):
    kids = [atom(b"whic", 1, struct.pack(">I", code))]
    kids += [atom(b"parm", i + 1, p) for i, p in enumerate(parms)]
    return atom(b"actn", ident, children=kids)


actions = [action(1, 0x400, struct.pack(">h", 100)), action(2, 0x407)]
root = atom(b"sean", 1, children=actions)
container = b"\0" * 12 + root
here = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(here, "compressed_list.bin"), "wb") as f:
    f.write(container)
with open(os.path.join(here, "compressed_list.zlib"), "wb") as f:
    f.write(zlib.compress(container, 9))
