#!/usr/bin/env python3
"""Writes the seed inputs of movie_media_sample_fuzz into fuzz/corpus/movie_media_sample/: movie
media samples (atom containers) naming the parent's own file, a wrapper naming itself, every
setting, references of the in-memory kinds, a missing 'ddri' target and a truncated container; and
samples that are also media property atoms with a media element array ('mmdp' of 'melm' elements, as
a presentation's importer writes them), read when the harness gives the track the same bytes as its
property atom: a sequence, a 'noti' of 0, an end past the child, and elements that name each other."""
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "corpus", "movie_media_sample")
os.makedirs(out, exist_ok=True)


def catom(t, ident, data=b"", children=()):
    body = b"".join(children) if children else data
    return struct.pack(">I4siHHI", 20 + len(body), t, ident, 0, len(children), 0) + body


def container(*top):
    return bytes(12) + catom(b"sean", 1, children=top)


def url(ident, text):
    return catom(b"mmdr", ident, b"url " + text.encode() + b"\0")


def byte(t, v):
    return catom(t, 1, bytes([v]))


def long(t, v):
    return catom(t, 1, struct.pack(">i", v))


def write(name, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)


write("self", container(url(1, "parent.mov")))
write("wrapper-self", container(url(1, "parent.mov"), catom(b"dmbd", 1)))
region = catom(b"regi", 1, children=(
    catom(b"rect", 1, children=(long(b"top ", 10), long(b"left", 20), long(b"ht  ", 100), long(b"wd  ", 200))),
    catom(b"fit ", 1, b"meet")))
write("settings", container(
    url(2, "parent.mov"), long(b"ddri", 2), byte(b"slti", 1), byte(b"slau", 1), byte(b"slgr", 1), byte(b"sltr", 1),
    byte(b"play", 1), byte(b"loop", 2), long(b"prer", 20), catom(b"clpb", 1, struct.pack(">qi", 1200, 600)),
    catom(b"clpd", 1, struct.pack(">qi", 3000, 600)), region, catom(b"bkcl", 1, struct.pack(">HHH", 1, 2, 3)),
    byte(b"enfs", 1), catom(b"mime", 1, b"VIDEO/vistrel"), catom(b"altt", 1, b"x" * 300)))
write("in-memory", container(catom(b"mmdr", 1, b"hndl" + bytes(8)), catom(b"mmdr", 2, b"ptr " + bytes(16))))
write("missing-ddri", container(url(1, "parent.mov"), long(b"ddri", 9)))
write("importer-mime", container(url(1, "parent.mov"), catom(b"mime", 1, b"application/smil")))
write("truncated", container(url(1, "parent.mov"))[:30])


NONE = 0xFFFFFFFF


def entry(element, kind, offset):
    return struct.pack(">IBBi", element, kind, 0, offset)


def melm(index, track, start=(), end=None, scale=0, isdu=0):
    kids = [catom(b"tkID", 1, struct.pack(">I", track))]
    kids += [catom(b"strt", n + 1, entry(*e)) for n, e in enumerate(start)]
    if end is not None:
        inner = [catom(b"eval", n + 1, entry(*e)) for n, e in enumerate(end)]
        inner += [catom(b"scal", 1, bytes([scale])), catom(b"isdu", 1, bytes([isdu]))]
        kids.append(catom(b"end ", 1, children=inner))
    kids.append(catom(b"rept", 1, struct.pack(">I", 1)))
    return catom(b"melm", index, children=kids)


def mmdp(*elements):
    return catom(b"mmdp", 1, children=elements)


write("mmdp-seq", container(url(1, "parent.mov"), byte(b"sltr", 1), byte(b"slti", 1),
                            mmdp(melm(1, 1, [(NONE, 0, 0)]), melm(2, 1, [(0, 1, 0)]))))
write("mmdp-noti-0", container(url(1, "parent.mov"), byte(b"noti", 0), mmdp(melm(1, 1, [(NONE, 0, 0)]))))
write("mmdp-end-past-child", container(url(1, "parent.mov"), byte(b"sltr", 1),
                                       mmdp(melm(1, 1, [(NONE, 0, 0)], [(NONE, 0, 6000)], scale=1))))
write("mmdp-loop", container(url(1, "parent.mov"), mmdp(melm(1, 1, [(2, 1, 10)], [(1, 1, 1)]),
                                                         melm(2, 1, [(1, 0, 20)], [(2, 0, 5)]))))
