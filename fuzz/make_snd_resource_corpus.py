#!/usr/bin/env python3
"""Writes the seeds of the 'snd ' resource fuzz target (fuzz/corpus/snd_resource/)."""
import os
import struct

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'corpus', 'snd_resource')


def resource(fmt, commands, modifiers=1):
    head = struct.pack('>HH', 1, modifiers) + b''.join(struct.pack('>HI', 5, 0x80) for _ in range(modifiers)) \
        if fmt == 1 else struct.pack('>HH', 2, 0)
    return head + struct.pack('>h', len(commands)) + b''.join(struct.pack('>HHI', c, 0, p) for c, p in commands)


def standard(length):
    return struct.pack('>IIIIIBB', 0, length, 22050 << 16, 0, 0, 0, 60) + bytes(length)


def extended(encoding, channels, frames, bits, comp_id=0, fmt=b'\0\0\0\0', data=b''):
    h = bytearray(64)
    struct.pack_into('>IIIB', h, 4, channels, 22050 << 16, 0, 0)
    h[20] = encoding
    struct.pack_into('>I', h, 22, frames)
    if encoding == 0xFF:
        struct.pack_into('>H', h, 48, bits)
    else:
        h[40:44] = fmt
        struct.pack_into('>hH', h, 56, comp_id, 0)
        struct.pack_into('>H', h, 62, bits)
    return bytes(h) + data


SEEDS = {
    'standard.bin': resource(1, [(0x8050, 20)]) + standard(64),
    'extended.bin': resource(2, [(0x002A, 0), (0x8051, 22)]) + extended(0xFF, 2, 8, 16, data=bytes(32)),
    'orv3.bin': resource(1, [(0x8050, 20)]) + extended(0xFE, 2, 4, 8, 3, data=bytes(16)),
    'ima4.bin': resource(1, [(0x8050, 20)]) + extended(0xFE, 1, 2, 16, -1, b'ima4', bytes(68)),
    'twos.bin': resource(1, [(0x8050, 20)]) + extended(0xFE, 1, 4, 16, 0, b'sowt', bytes(8)),
    'short.bin': resource(1, [(0x8050, 20)]) + standard(64)[:40],
}

os.makedirs(OUT, exist_ok=True)
for name, data in SEEDS.items():
    with open(os.path.join(OUT, name), 'wb') as f:
        f.write(data)
