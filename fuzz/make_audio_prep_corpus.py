#!/usr/bin/env python3
"""Seeds fuzz/corpus/audio_prep/ with queues the audio preparation target reads: for each
source format and mode, a data element that starts a stretch, an edit end, an element
without data and one with skips, over sound bytes of tests/data/sound/ (PCM, mu-law, IMA
4:1, AAC) or the head of a DV frame."""
import os
import struct

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
SOUND = os.path.join(ROOT, 'tests', 'data', 'sound')


def element(flags, packets, frames, lead, trail, payload):
    return struct.pack('>BHHBBH', flags, packets, frames, lead, trail, len(payload)) + payload


def sound_bytes(name, count):
    d = open(os.path.join(SOUND, name), 'rb').read()
    at = d.find(b'mdat') + 4
    return d[at:at + count]


SOURCES = [
    # (format pick, bytes, packets, frames)
    (0, sound_bytes('pcm_s16be.mov', 1024), 256, 256),
    (1, sound_bytes('ulaw.mov', 400), 400, 400),
    (2, sound_bytes('ima4.mov', 4 * 68), 4, 256),
    (3, sound_bytes('aac_stereo.mp4', 600), 3, 3 * 1024),
    (4, bytes([0x1F, 0x07, 0x00, 0x3F]) + bytes(1200), 1, 1920),
]

out = os.path.join(ROOT, 'fuzz', 'corpus', 'audio_prep')
os.makedirs(out, exist_ok=True)
for pick, payload, packets, frames in SOURCES:
    for mode in (0, 1, 3):
        queue = bytes([pick, mode])
        queue += element(0x04, packets, frames - 16, 8, 8, payload)
        queue += element(0x10, 0, 0, 0, 0, b'')
        queue += element(0x06, 0, 100, 0, 0, b'')
        queue += element(0x04, packets, frames // 2, frames // 4 % 256, 3, payload)
        open(os.path.join(out, 'format%d_mode%d' % (pick, mode)), 'wb').write(queue)
