#!/usr/bin/env python3
"""Seeds fuzz/corpus/sound_description/ with the first sound description of every
movie in tests/data/sound/ (the stored bytes of its 'stsd' entry)."""
import glob
import os
import struct

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
CONTAINERS = {b'moov', b'trak', b'mdia', b'minf', b'stbl'}


def entries(d, pos, end):
    while pos + 8 <= end:
        size, kind = struct.unpack('>I4s', d[pos:pos + 8])
        if size < 8:
            return
        if kind in CONTAINERS:
            yield from entries(d, pos + 8, pos + size)
        elif kind == b'stsd':
            yield d[pos + 16:pos + 16 + struct.unpack('>I', d[pos + 16:pos + 20])[0]]
        pos += size


out = os.path.join(ROOT, 'fuzz', 'corpus', 'sound_description')
os.makedirs(out, exist_ok=True)
for f in sorted(glob.glob(os.path.join(ROOT, 'tests', 'data', 'sound', '*.m[op][v4]'))):
    d = open(f, 'rb').read()
    for e in entries(d, 0, len(d)):
        open(os.path.join(out, os.path.basename(f).replace('.', '_')), 'wb').write(e)
        break
