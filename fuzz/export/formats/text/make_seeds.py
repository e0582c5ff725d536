#!/usr/bin/env python3
"""Seeds of text_sample_fuzz (fuzz/corpus/text_sample/): a mode byte then a text media sample."""
import os
import struct

OUT = os.path.join(os.path.dirname(__file__), "..", "..", "..", "corpus", "text_sample")


def atom(kind, body):
    return struct.pack(">I4s", 8 + len(body), kind) + body


def style(start, font, face, size, rgb):
    return struct.pack(">ihhhBxh3H", start, 0, 0, font, face, size, *rgb)


def container(links):
    # Flattened atom container: a 12-byte header, then atoms of a 20-byte header each.
    def a(kind, aid, body=b"", children=()):
        inner = b"".join(children)
        return struct.pack(">I4sIHHI", 20 + len(body) + len(inner), kind, aid, 0, len(children), 0) + body + inner
    htxts = []
    for i, (s, e, url) in enumerate(links, 1):
        actn = a(b"actn", 1, children=[a(b"whic", 1, struct.pack(">I", 0x1802)), a(b"parm", 1, url + b"\0")])
        evnt = a(b"evnt", struct.unpack(">I", b"clik")[0], children=[actn])
        htxts.append(a(b"htxt", i, children=[a(b"strt", 1, struct.pack(">I", s)), a(b"end ", 1, struct.pack(">I", e)), evnt]))
    return b"\0" * 12 + a(b"sean", 1, children=[a(b"wtxt", 1, children=htxts)])


def sample(text, atoms=()):
    return struct.pack(">h", len(text)) + text + b"".join(atoms)


SEEDS = {
    "plain": b"\0" + sample(b"Hello"),
    "styled": b"\0" + sample(b"Hello there", [atom(b"styl", struct.pack(">h", 2) + style(0, 1, 1, 12, (0, 0, 0)) +
                                                     style(5, 2, 2, 18, (65535, 65535, 65535)))]),
    "atoms": b"\0" + sample(b"ab", [atom(b"tbox", struct.pack(">4h", 0, 0, 40, 200)),
                                    atom(b"hlit", struct.pack(">II", 0, 1)),
                                    atom(b"hclr", struct.pack(">3H", 1, 2, 3)),
                                    atom(b"krok", struct.pack(">iIhh", 1, 600, 0, 2)),
                                    atom(b"dlay", struct.pack(">i", 5)),
                                    atom(b"drpo", struct.pack(">hh", 2, 3)),
                                    atom(b"drpt", struct.pack(">h", 100))]),
    "unicode": b"\2" + sample(b"\xfe\xff\0a\0\xe9\0b", [atom(b"encd", struct.pack(">I", 0x100))]),
    "link": b"\0" + sample(b"go here now", [atom(b"htxt", container([(3, 7, b"http://a.example/")]))]),
    "whole": b"\1" + b"just text",
}

os.makedirs(OUT, exist_ok=True)
for name, data in SEEDS.items():
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(data)
