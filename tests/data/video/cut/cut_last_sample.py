#!/usr/bin/env python3
"""Writes a copy of a movie whose last video sample is cut to a fraction of its size: the
sample-size table's entry shrunk, the bytes after it left where they are (they lie past every
other sample). Usage: cut_last_sample.py IN OUT NUMERATOR/DENOMINATOR"""
import struct
import sys

CONTAINERS = {b'moov', b'trak', b'mdia', b'minf', b'stbl'}


def walk(d, start, end):
    p = start
    while p + 8 <= end:
        size, kind = struct.unpack('>I4s', d[p:p + 8])
        if size < 8 or p + size > end:
            raise SystemExit('bad atom at %d' % p)
        yield kind, p, size
        if kind in CONTAINERS:
            yield from walk(d, p + 8, p + size)
        p += size


d = bytearray(open(sys.argv[1], 'rb').read())
num, den = (int(x) for x in sys.argv[3].split('/'))
stsz = [p for kind, p, _ in walk(d, 0, len(d)) if kind == b'stsz']
if len(stsz) != 1:
    raise SystemExit('expected one sample-size table')
p = stsz[0]
fixed, count = struct.unpack('>II', d[p + 12:p + 20])
if fixed or count == 0:
    raise SystemExit('expected a table of sizes')
at = p + 20 + 4 * (count - 1)
size = struct.unpack('>I', d[at:at + 4])[0]
struct.pack_into('>I', d, at, max(1, size * num // den))
open(sys.argv[2], 'wb').write(d)
