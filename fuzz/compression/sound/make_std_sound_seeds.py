#!/usr/bin/env python3
# Writes the seeds of std_sound_settings_fuzz into fuzz/corpus/std_sound_settings/: a settings state,
# a settings atom container (the host's flattened form: a 12-byte header, then atoms of a 20-byte
# header) and compressor data, each behind the byte that picks its kind.
import os
import struct
import sys

out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "../../corpus/std_sound_settings")

def record(t, data):
    return struct.pack(">I4s", 8 + len(data), t) + data

frma = struct.pack(">I4s4s", 12, b"frma", b"tsc1")
codec = frma + struct.pack(">I4sI", 12, b"optn", 0x01020304) + struct.pack(">II", 8, 0)
state = (record(b"ssrt", struct.pack(">I", 8000 << 16)) + record(b"ssir", struct.pack(">I", 0xAC440000)) +
         record(b"ssss", struct.pack(">H", 8)) + record(b"sscc", struct.pack(">H", 1)) +
         record(b"ssct", b"ulaw") + record(b"cdec", codec) + struct.pack(">I", 0))

def leaf(t, data):
    return struct.pack(">I4sIHHI", 20 + len(data), t, 1, 0, 0, 0) + data

def parent(t, children):
    body = b"".join(children)
    return struct.pack(">I4sIHHI", 20 + len(body), t, 1, 0, len(children), 0) + body

soun = parent(b"soun", [leaf(b"ssct", b"ima4"), leaf(b"ssrt", struct.pack(">I", 0xAC440000)),
                        leaf(b"ssss", struct.pack(">H", 16)), leaf(b"sscc", struct.pack(">H", 2)),
                        leaf(b"cdec", codec), leaf(b"vers", struct.pack(">IHH", 0x00030014, 0, 0))])
root = struct.pack(">I4sIHHI", 20 + len(soun), b"sean", 1, 0, 1, 0) + soun
container = struct.pack(">I", 0) * 2 + struct.pack(">I", 0) + root

os.makedirs(out, exist_ok=True)
for name, data in (("container", b"\x00" + container), ("state", b"\x01" + state), ("cdec", b"\x02" + codec)):
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
