#!/usr/bin/env python3
"""Writes sample resource files and alias records with a writer of their own (Python's
struct, not the library), so the tests read bytes the library did not write itself.

  sample.rsrc       a resource file with four resources
  sample.rsrc.txt   one line per resource: type, ID, bytes in hex (or -), name (or -)
  sample.alias      a minimal alias record naming /Volume/Folder/My Movie.mov
  sample.alias.txt  the name and the absolute path it must report

The same files seed the fuzz targets (fuzz/corpus/resource_map, fuzz/corpus/alias)."""
import os
import shutil
import struct

here = os.path.dirname(os.path.abspath(__file__))

resources = [
    (b"TEXT", 128, b"greeting", b"Hello, resources"),
    (b"styl", 128, None, bytes(range(20))),
    (b"TEXT", -19104, b"", b""),
    (b"cdci", -19090, b"codec info", bytes([0xFF, 0x00]) * 9),
]

data = b""
entries = b""
names = b""
for rtype, rid, name, payload in resources:
    offset = len(data)
    data += struct.pack(">I", len(payload)) + payload
    if name:
        name_off = len(names)
        names += bytes([len(name)]) + name
    else:
        name_off = 0xFFFFFFFF
    entries += struct.pack(">4shBBII", rtype, rid, 0, 0, offset, name_off)
rmap = struct.pack(">I", len(resources)) + entries + names
header = struct.pack(">4sHHIIII", b"VYrf", 1, 0, 24, len(data), 24 + len(data), len(rmap))
with open(os.path.join(here, "sample.rsrc"), "wb") as f:
    f.write(header + data + rmap)
with open(os.path.join(here, "sample.rsrc.txt"), "w") as f:
    for rtype, rid, name, payload in resources:
        f.write("%s %d %s %s\n" % (rtype.decode(), rid, payload.hex() if payload else "-",
                                   name.decode() if name else "-"))


def entry(kind, text):
    pad = b"\0" if len(text) & 1 else b""
    return struct.pack(">hh", kind, len(text)) + text + pad


target = "My Movie.mov".encode()
body = (entry(0, target) + entry(1, b"Folder") + entry(2, b"Volume:Folder:" + target) +
        entry(4, b"Volume") + entry(-1, b""))
size = 150 + len(body)
alias = struct.pack(">IHHHI", 0, size, 1, 2, 0) + bytes(150 - 14) + body
with open(os.path.join(here, "sample.alias"), "wb") as f:
    f.write(alias)
with open(os.path.join(here, "sample.alias.txt"), "w") as f:
    f.write("My Movie.mov\n/Volume/Folder/My Movie.mov\n")

for sub, name in (("resource_map", "sample.rsrc"), ("alias", "sample.alias")):
    out = os.path.join(here, "..", "..", "..", "fuzz", "corpus", sub)
    os.makedirs(out, exist_ok=True)
    shutil.copy(os.path.join(here, name), os.path.join(out, name))
