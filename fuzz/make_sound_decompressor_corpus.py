#!/usr/bin/env python3
"""Seeds fuzz/corpus/sound_decompressor/ from the ADPCM fixtures in tests/data/sound/adpcm/:
each file's 'fmt ' chunk as its 'wave' atoms and its first packets as data, in the layout
fuzz/audio/soundcomponents/sound_decompressor_fuzz.cpp reads."""
import glob
import os
import struct

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))


def chunks(d):
    pos = 12
    while pos + 8 <= len(d):
        kind, size = struct.unpack('<4sI', d[pos:pos + 8])
        yield kind, d[pos + 8:pos + 8 + size]
        pos += 8 + size + (size & 1)


out = os.path.join(ROOT, 'fuzz', 'corpus', 'sound_decompressor')
os.makedirs(out, exist_ok=True)
for f in sorted(glob.glob(os.path.join(ROOT, 'tests', 'data', 'sound', 'adpcm', '*.wav'))):
    d = open(f, 'rb').read()
    c = dict(chunks(d))
    fmt, data = c[b'fmt '], c[b'data']
    tag, channels, _, _, align = struct.unpack('<HHIIH', fmt[:14])
    form = struct.pack('>I', 0x6D730000 | tag)
    wave = struct.pack('>I4s', 12, b'frma') + form + struct.pack('>I', 8 + len(fmt)) + form + fmt + struct.pack('>II', 8, 0)
    blocks = min(len(data) // align, 6)
    if tag == 2:
        frames = blocks * struct.unpack('<H', fmt[18:20])[0]
    else:
        frames = blocks * ((align - 4) * 2 + 1 if channels == 1 else align - 8 + 1)
    which = 0 if tag == 2 else 1
    for flags in (0, 1):
        seed = bytes([which, flags, channels]) + struct.pack('>H', len(wave)) + wave + struct.pack('>I', frames) + data[:blocks * align]
        name = os.path.basename(f).replace('.wav', '') + ('_reverse' if flags else '')
        open(os.path.join(out, name), 'wb').write(seed)
