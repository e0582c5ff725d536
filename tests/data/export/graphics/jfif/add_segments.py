#!/usr/bin/env python3
"""Inserts an APP14 ("Adobe") segment and a comment after a JPEG file's first segments: add_segments.py IN OUT."""
import struct
import sys

data = open(sys.argv[1], 'rb').read()
assert data[:2] == b'\xff\xd8'
# After the APP segments the file starts with, before its first table.
pos = 2
while data[pos + 1] in range(0xE0, 0xF0):
    pos += 2 + struct.unpack('>H', data[pos + 2:pos + 4])[0]
app14 = b'Adobe' + bytes([0, 100, 0, 0, 0, 0, 1])
comment = b'inserted by the fixture script'
extra = (b'\xff\xee' + struct.pack('>H', 2 + len(app14)) + app14 +
         b'\xff\xfe' + struct.pack('>H', 2 + len(comment)) + comment)
open(sys.argv[2], 'wb').write(data[:pos] + extra + data[pos:])
