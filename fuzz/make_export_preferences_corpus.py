#!/usr/bin/env python3
"""Writes the seed inputs of export_preferences_fuzz into fuzz/corpus/export_preferences/: atom containers
as the export dialog keeps its preferences ('expc', 'exp#' of 'expo' records with 'expc', 'whic', 'pset',
'sttg'), naming the standard movie exporter ('MooV'/'brnk', "Movie"), and a few unsound ones."""
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "corpus", "export_preferences")
os.makedirs(out, exist_ok=True)


def atom(kind, ident, data=b"", children=None):
    if children is not None:
        body = b"".join(children)
        return struct.pack(">I4siHHI", 20 + len(body), kind.encode(), ident, 0, len(children), 0) + body
    return struct.pack(">I4siHHI", 20 + len(data), kind.encode(), ident, 0, 0, 0) + data


def container(children):
    return b"\0" * 12 + atom("sean", 1, children=children)


def identity(flags=0x98030, name=b"Movie"):
    record = b"MooV" + b"brnk" + struct.pack(">I", flags) + bytes([len(name)]) + name
    return record + b"\0" * (268 - len(record))


def write(name, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)


ident = identity()
write("remembered.atoms", container([
    atom("expc", 1, ident),
    atom("exp#", 1, children=[atom("expo", 1, children=[
        atom("expc", 1, ident), atom("whic", 1, b"\x01"), atom("sttg", 1, container([atom("vide", 1, b"\0\0\0\1")]))])]),
]))
write("preset.atoms", container([
    atom("exp#", 1, children=[atom("expo", 1, children=[
        atom("expc", 1, identity(0x01098030)), atom("whic", 1, b"\x02"), atom("pset", 1, struct.pack(">I", 200))])]),
]))
write("unsound.atoms", container([
    atom("expc", 1, ident[:10]),
    atom("exp#", 1, children=[
        atom("expo", 1, children=[atom("expc", 1, ident[:267])]),
        atom("expo", 2, children=[atom("expc", 1, ident), atom("whic", 1, b"\xC8"), atom("pset", 1, b"\1\2"),
                                  atom("sttg", 1, b"")]),
        atom("expo", 3, b"leaf"),
    ]),
]))
write("empty.atoms", container([]))
write("not_atoms.txt", b"not an atom container")
