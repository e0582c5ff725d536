#!/usr/bin/env python3
# The seeds of sprite_actions_fuzz (fuzz/corpus/sprite_actions/): an input map of every input type, wired
# targets by name, ID and index, variable texts, and track properties, in the harness's input form.
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "..", "..", "corpus", "sprite_actions")


def atom(kind, ident, data=b"", children=None):
    kind = kind.encode() if isinstance(kind, str) else struct.pack(">I", kind)
    if children is not None:
        body = b"".join(children)
        return struct.pack(">I4siHHI", 20 + len(body), kind, ident, 0, len(children), 0) + body
    return struct.pack(">I4siHHI", 20 + len(data), kind, ident, 0, 0, 0) + data


def container(children):
    return b"\0" * 12 + atom("sean", 1, children=children)


def word(v):
    return struct.pack(">I", v) if isinstance(v, int) else v.encode()


def input_atom(index, kind, obj):
    if kind == "vide":
        o = atom("obid", 1, children=[atom(100, 1, word(obj))])
    else:
        o = atom("obid", 1, word(obj))
    return atom(0x696E, index, children=[atom(0x7479, 1, word(kind)), o])


seeds = {
    "input_map": b"\0" + container([input_atom(1, 6, 1), input_atom(2, 12, 1), input_atom(3, "evnt", 2),
                                    input_atom(4, "vide", 1), input_atom(5, 99, 1)]),
    "targets": b"\1" + container([atom("spna", 1, b"\x04Door"), atom("spid", 1, word(7)),
                                  atom("spin", 1, b"\0\2")]),
    "variable": b"\2-12.5e1 dwarfs",
    "property": b"\3sprthmod\x02\x00",
    "message_get": b"\4propget " + b"pspspsps\x08sprthmod",
    "message_set": b"\4propset " + b"pspspsps\x08nrmlbclr" + b"datacRGB\x06\x12\x34\x56\x78\x9a\xbc",
    "message_children": b"\4kidsindx" + b"clascode\x04sprt" + b"valulong\x04firs",
    "message_birth": b"\4kidsbrth" + b"clascode\x04sprt",
}
os.makedirs(out, exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
