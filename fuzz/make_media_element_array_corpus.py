#!/usr/bin/env python3
"""Writes the seed inputs of media_element_array_fuzz into fuzz/corpus/media_element_array/: flattened
atom containers holding an 'mmdp' atom of 'melm' elements, as a presentation's importer writes them, and
a few that no writer makes (loops, references past the array, short data)."""
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "corpus", "media_element_array")
os.makedirs(out, exist_ok=True)

NONE = 0xFFFFFFFF


def catom(t, ident, data=b"", children=()):
    body = b"".join(children) if children else data
    return struct.pack(">I4siHHI", 20 + len(body), t, ident, 0, len(children), 0) + body


def container(*top):
    return bytes(12) + catom(b"sean", 1, children=top)


def entry(element, kind, offset):
    return struct.pack(">IBBi", element, kind, 0, offset)


def melm(index, track, start=(), end=None, fill=(), scale=0, isdu=0, clip_in=None, clip_out=None, repeat=1):
    kids = [catom(b"tkID", 1, struct.pack(">I", track))]
    kids += [catom(b"strt", n + 1, entry(*e)) for n, e in enumerate(start)]
    if end is not None:
        inner = [catom(b"eval", n + 1, entry(*e)) for n, e in enumerate(end)]
        inner += [catom(b"scal", 1, bytes([scale])), catom(b"isdu", 1, bytes([isdu]))]
        kids.append(catom(b"end ", 1, children=inner))
    kids += [catom(b"fval", n + 1, entry(*e)) for n, e in enumerate(fill)]
    if clip_in is not None:
        kids.append(catom(b"sIn ", 1, struct.pack(">I", clip_in)))
    if clip_out is not None:
        kids.append(catom(b"sOut", 1, struct.pack(">I", clip_out)))
    kids.append(catom(b"rept", 1, struct.pack(">I", repeat)))
    return catom(b"melm", index, children=kids)


def write(name, *elements):
    with open(os.path.join(out, name), "wb") as f:
        f.write(container(catom(b"mmdp", 1, children=elements)))


write("seq.bin", melm(1, 1, [(NONE, 0, 0)]), melm(2, 2, [(0, 1, 0)]), melm(3, 3, [(1, 1, 0)], clip_in=0, clip_out=600))
write("par_fill.bin", melm(1, 1, [(NONE, 0, 0)], [(NONE, 0, 1200)], scale=1),
      melm(2, 2, [(0, 0, 300)], [(0, 1, 0)], [(0, 1, 600)], scale=1), melm(3, 9, [(0, 1, 0)]))
write("end_is_duration.bin", melm(1, 1, [(NONE, 0, 100)], [(NONE, 0, 1500), (0, 1, 5)], isdu=1))
write("loop.bin", melm(1, 1, [(1, 1, 10)], [(0, 1, 1)]), melm(2, 2, [(0, 0, 20)], [(1, 0, 5)]))
write("past_the_array.bin", melm(1, 1, [(7, 1, 10), (0xFFFFFFFE, 0, -5)], [(3, 1, 0x7FFFFFFF)]))
write("short_data.bin", catom(b"melm", 1, children=[catom(b"tkID", 1, b"\x01"), catom(b"strt", 1, b"\x00\x00")]))
