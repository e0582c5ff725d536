#!/usr/bin/env python3
"""Seeds of avi_writer_fuzz (fuzz/corpus/avi_writer/): well-formed sources of each kind.

A 16 x 8 'raw ' 32-bit image description, a 'sowt' (16-bit mono, 22050 Hz) and a 'ulaw' sound
description, and the bytes of one 16 x 8 ARGB frame, in the layout the target's header gives.
Run from anywhere: fuzz/export/formats/avi/make_avi_writer_seeds.py
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, '..', '..', '..', 'corpus', 'avi_writer')


def image(codec, depth):
    name = b'\x00' * 32
    return (struct.pack('>I4s6xhhhI', 86, codec, 1, 0, 0, 0) + struct.pack('>IIhhIIIh', 0, 0, 16, 8, 72 << 16,
                                                                         72 << 16, 0, 1) + name +
            struct.pack('>hh', depth, -1))


def sound(fmt, size):
    return struct.pack('>I4s6xhhhIhhhhI', 36, fmt, 1, 0, 0, 0, 1, size, 0, 0, 22050 << 16)


def seed(flags, fps, img, snd, body):
    return bytes([flags, fps]) + struct.pack('>H', len(img)) + img + struct.pack('>H', len(snd)) + snd + body


frame = bytes((i * 7) & 0xFF for i in range(16 * 8 * 4))
os.makedirs(OUT, exist_ok=True)
seeds = {
    'raw32_sowt': seed(0x03 | (2 << 5), 10, image(b'raw ', 32), sound(b'sowt', 16), frame),
    'raw24_seeds': seed(0x01 | (1 << 2) | 0x10 | (3 << 5), 12, image(b'raw ', 32), b'', frame),
    'jpeg_ulaw': seed(0x03 | (2 << 2), 15, image(b'raw ', 32), sound(b'ulaw', 16), frame),
    'sound_only': seed(0x02 | (4 << 5), 0, b'', sound(b'sowt', 16), frame[:1001]),
}
for name, data in seeds.items():
    with open(os.path.join(OUT, name), 'wb') as f:
        f.write(data)
