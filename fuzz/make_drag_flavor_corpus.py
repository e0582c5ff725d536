#!/usr/bin/env python3
"""Seeds of drag_flavor_fuzz (fuzz/corpus/drag_flavor/): a first byte choosing the flavour (0 'kfs ',
1 'pkfs', 2 'moov'; +0x80 two items), then its data: file flavours of a movie file and of another
type (their file records zeroed, as no folder IDs exist before the process runs), one byte short
of the 80 they need, promises of a movie file and of a type no importer takes, one short of 14, and
the movie atom of the edit tests' movie. Run from anywhere: ./make_drag_flavor_corpus.py"""
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, 'corpus', 'drag_flavor')
os.makedirs(out, exist_ok=True)


def file_flavor(file_type, name=b'raw60.mov'):
    spec = struct.pack('>hI', -100, 2) + bytes([len(name)]) + name.ljust(63, b'\0')
    return file_type + b'ZVRP' + b'\0\0' + spec


def promise(file_type, flavor=b'vyim'):
    return file_type + b'ZVRP' + b'\0\0' + flavor


with open(os.path.join(here, '..', 'tests', 'data', 'controller', 'editing', 'raw60.mov'), 'rb') as f:
    movie = f.read()
at, moov = 0, b''
while at + 8 <= len(movie):
    size, kind = struct.unpack('>I4s', movie[at:at + 8])
    if kind == b'moov':
        moov = movie[at:at + size]
    at += size if size >= 8 else len(movie)

seeds = {
    'kfs_movie': b'\x00' + file_flavor(b'MooV'),
    'kfs_wave': b'\x00' + file_flavor(b'WAVE'),
    'kfs_short': b'\x00' + file_flavor(b'MooV')[:79],
    'kfs_two': b'\x80' + file_flavor(b'MooV'),
    'pkfs_movie': b'\x01' + promise(b'MooV'),
    'pkfs_unknown': b'\x01' + promise(b'zzzz', b'zzzz'),
    'pkfs_short': b'\x01' + promise(b'MooV')[:13],
    'moov_raw60': b'\x02' + moov,
    'moov_two': b'\x82' + moov,
    'moov_truncated': b'\x02' + moov[:len(moov) // 2],
}
for name, data in seeds.items():
    with open(os.path.join(out, name), 'wb') as f:
        f.write(data)
