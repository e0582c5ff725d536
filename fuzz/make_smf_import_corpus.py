#!/usr/bin/python3
# Seeds for smf_import_fuzz beyond the mido-made fixtures (copied from tests/data/music): the corners
# the converter reads byte by byte. Run from the repository's top: python3 fuzz/make_smf_import_corpus.py
import os
import struct

OUT = os.path.join(os.path.dirname(__file__), 'corpus', 'smf_import')


def chunk(kind, body):
    return kind + struct.pack('>I', len(body)) + body


def smf(division, *tracks):
    return chunk(b'MThd', struct.pack('>HHh', 1, len(tracks), division)) + b''.join(chunk(b'MTrk', t) for t in tracks)


END = b'\x00\xff\x2f\x00'
SEEDS = {
    'smpte.mid': smf(-6360, b'\x00\x90\x3c\x64\x83\x60\x80\x3c\x00' + END),
    'sysex.mid': smf(480, b'\x00\xf0\x08\x11\x00\x01\x00\x17\x38\x00\xf7'
                          b'\x00\xf0\x04\x11\x00\x02\xf7'
                          b'\x00\xf0\x0d\x11\x00\x10\x00' + b'\x01\x7f' * 4 + b'\xf7'
                          b'\x00\xf0\x0a\x41\x10\x42\x12\x40\x12\x15\x01\x00\xf7'
                          b'\x00\x91\x26\x64\x83\x60\x81\x26\x00' + END),
    'karaoke.mid': smf(480, b'\x00\xff\x03\x04Song' + END,
                       b'\x00\xff\x01\x03@Kx\x00\xff\x01\x06@TName\x83\x60\xff\x05\x04/abc\x83\x60\xff\x05\x02\\d' + END),
    'controllers.mid': smf(96, b'\x00\xb0\x65\x00\x00\xb0\x64\x00\x00\xb0\x06\x0c\x00\xb0\x26\x40'
                               b'\x00\xb0\x0a\x7f\x00\xe0\x7f\x7f\x00\xd0\x63\x00\xff\x51\x05\x0f\x42\x40\x7f\x7f'
                               b'\x00\x90\x3c\x64\x60\x3c\x00' + END),
}

os.makedirs(OUT, exist_ok=True)
for name, data in SEEDS.items():
    with open(os.path.join(OUT, name), 'wb') as f:
        f.write(data)
