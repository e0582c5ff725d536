#!/usr/bin/env python3
"""Writes the seeds of raster_paint_fuzz (fuzz/corpus/raster_paint/scene-N): small buffers of each
direct format, factors 1, 2 and 4, two layers of edges given directly and through the edge adder."""
import os
import random
import struct

random.seed(274)
d = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'corpus', 'raster_paint')
os.makedirs(d, exist_ok=True)
for i in range(8):
    b = bytearray()
    b += bytes([i % 5, 40, 30, [1, 2, 4, 0x81, 3, 4, 2, 1][i], 0, 0])
    b += struct.pack('>hhhh', 0, 40, 0, 30) + bytes([i & 1, i & 1])
    b += bytes([3])
    for c in range(3):
        b += struct.pack('>HH', 0xC0FF if c else 0xFF00, random.randrange(65536)) + bytes([0]) + struct.pack('>H', c) + bytes([c + 2])
    for layer in range(2):
        b += bytes([12])
        for e in range(12):
            if e % 2:
                b += bytes([1]) + struct.pack('>hhhhhh', random.randrange(-20, 200), random.randrange(-20, 60),
                                              random.randrange(-20, 200), random.randrange(-20, 60),
                                              random.randrange(-20, 200), random.randrange(60, 200))
                b += bytes([e % 3 == 0, random.randrange(3), 1, random.randrange(3), 0])
            else:
                b += bytes([0, 0, random.randrange(3), random.randrange(3), random.randrange(3)])
                for k in range(6):
                    b += struct.pack('>i', random.randrange(-50, 250))
                b += bytes([0])
        b += bytes([random.randrange(3)])
    with open(os.path.join(d, 'scene-%d' % i), 'wb') as f:
        f.write(bytes(b))
