#!/usr/bin/env python3
"""Writes a copy of a movie whose video sample N (from 1) has its bytes from a fraction of its size on
overwritten with a counting pattern; the sample tables are left as they are, so every other sample
reads as before. Usage: overwrite_sample.py IN OUT N NUMERATOR/DENOMINATOR"""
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
n = int(sys.argv[3])
num, den = (int(x) for x in sys.argv[4].split('/'))
atoms = {}
for kind, p, _ in walk(d, 0, len(d)):
    if kind in (b'stsz', b'stsc', b'stco'):
        if kind in atoms:
            raise SystemExit('expected one video track')
        atoms[kind] = p
fixed, count = struct.unpack('>II', d[atoms[b'stsz'] + 12:atoms[b'stsz'] + 20])
if fixed or not 1 <= n <= count:
    raise SystemExit('expected a table of sizes holding sample %d' % n)
sizes = struct.unpack('>%dI' % count, d[atoms[b'stsz'] + 20:atoms[b'stsz'] + 20 + 4 * count])
entries = struct.unpack('>I', d[atoms[b'stsc'] + 12:atoms[b'stsc'] + 16])[0]
runs = [struct.unpack('>III', d[atoms[b'stsc'] + 16 + 12 * i:atoms[b'stsc'] + 28 + 12 * i])
        for i in range(entries)]
chunks = struct.unpack('>I', d[atoms[b'stco'] + 12:atoms[b'stco'] + 16])[0]
offsets = struct.unpack('>%dI' % chunks, d[atoms[b'stco'] + 16:atoms[b'stco'] + 16 + 4 * chunks])
sample = 0
for chunk in range(1, chunks + 1):
    per = [r[1] for r in runs if r[0] <= chunk][-1]
    at = offsets[chunk - 1]
    for _ in range(per):
        sample += 1
        if sample == n:
            size = sizes[n - 1]
            for i in range(size * num // den, size):
                d[at + i] = (i * 151) & 0xFF
            open(sys.argv[2], 'wb').write(d)
            sys.exit(0)
        at += sizes[sample - 1]
raise SystemExit('sample %d not found in the chunks' % n)
