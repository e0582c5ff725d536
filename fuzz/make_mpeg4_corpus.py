#!/usr/bin/env python3
"""Writes the seeds of the MPEG-4 structure fuzz targets (fuzz/corpus/es_descriptor/,
mp4_audio_entry/, mp4v_headers/) from the committed test files of tests/data/mpeg4: the ES
descriptors of their 'esds' atoms, their audio sample entries, and their MPEG-4 visual headers."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, '..', 'tests', 'data', 'mpeg4')


def boxes(b, o, e):
    while o + 8 <= e:
        n, t = struct.unpack('>I4s', b[o:o + 8])
        if n < 8 or n > e - o:
            return
        yield t, o, n
        o += n


def first_entry(b):
    o, e = 0, len(b)
    for name in (b'moov', b'trak', b'mdia', b'minf', b'stbl', b'stsd'):
        for t, bo, n in boxes(b, o, e):
            if t == name:
                o, e = bo + 8, bo + n
                break
        else:
            return None
    o += 8
    n = struct.unpack('>I', b[o:o + 4])[0]
    return b[o:o + n]


def child(entry, start, name):
    for t, o, n in boxes(entry, start, len(entry)):
        if t == name:
            return entry[o:o + n]
    return None


def write(folder, name, data):
    os.makedirs(os.path.join(HERE, 'corpus', folder), exist_ok=True)
    with open(os.path.join(HERE, 'corpus', folder, name), 'wb') as f:
        f.write(data)


for name in sorted(os.listdir(DATA)):
    if name.endswith('.json') or name.endswith('.sh') or name.endswith('.version'):
        continue
    entry = first_entry(open(os.path.join(DATA, name), 'rb').read())
    if not entry:
        continue
    stem = name.replace('.', '_')
    video = entry[4:8] in (b'mp4v', b'avc1')
    start = 86 if video else (52 if struct.unpack('>H', entry[16:18])[0] == 1 else 36)
    esds = child(entry, start, b'esds')
    if not esds and not video:
        wave = child(entry, start, b'wave')
        esds = child(wave, 8, b'esds') if wave else None
    if esds:
        write('es_descriptor', stem, esds[12:])
    if entry[4:8] == b'mp4v':
        write('es_descriptor', stem + '_description', entry)
        descriptor = esds[12:]
        # The visual headers: the decoder specific info (tag 5) inside the descriptor.
        at = descriptor.find(b'\x00\x00\x01\xb0')
        if at >= 0:
            write('mp4v_headers', stem, descriptor[at:])
    elif not video:
        write('mp4_audio_entry', stem, entry)
