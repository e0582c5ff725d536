#!/usr/bin/env python3
"""Seeds of the caption fuzz targets from the committed caption movies: fuzz/corpus/cea608/ holds each
movie's 'cdat' samples in the cea608 target's input form (time scale, samples, times to advance to),
fuzz/corpus/tx3g/ the 3GPP description and each sample of styled.mp4 in the tx3g target's form.
Run from anywhere; it rewrites the seeds."""
import os
import struct
import subprocess

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.normpath(os.path.join(here, '..', '..', '..'))


def cdat_samples(data):
    out, at = [], 0
    while True:
        at = data.find(b'cdat', at)
        if at < 4:
            return out
        size = struct.unpack('>I', data[at - 4:at])[0]
        out.append(data[at - 4:at - 4 + size])
        at += 4


for name in ('pop', 'rollup', 'painton', 'channels', 'parity'):
    data = open(os.path.join(here, name + '.mov'), 'rb').read()
    samples = cdat_samples(data)[:15]
    seed = struct.pack('>HB', 1000, len(samples))
    for s in samples:
        seed += struct.pack('>HH', 1000, len(s)) + s
    # Forwards every pair, a seek back, a jump far ahead.
    times = list(range(0, 1750 * len(samples), 8)) + [10, -5, 4000, 4010]
    seed += b''.join(struct.pack('>h', max(-32768, min(32767, t // 4))) for t in times)
    open(os.path.join(root, 'fuzz', 'corpus', 'cea608', name), 'wb').write(seed)

mp4 = os.path.join(here, 'styled.mp4')
data = open(mp4, 'rb').read()
at = data.find(b'tx3g')
description = data[at - 4:at - 4 + struct.unpack('>I', data[at - 4:at])[0]]
probe = subprocess.run(['ffprobe', '-v', 'error', '-show_packets', '-show_data', mp4], capture_output=True,
                       text=True, check=True).stdout
packets, current = [], None
for line in probe.splitlines():
    if line == 'data=':
        current = b''
    elif current is not None and line.startswith('0000'):
        hexpart = line.split(':', 1)[1].strip()[:40]
        current += bytes.fromhex(''.join(hexpart.split()))
    elif line == '[/PACKET]' and current is not None:
        packets.append(current)
        current = None
for i, sample in enumerate(packets):
    seed = struct.pack('>H', len(description)) + description + sample
    open(os.path.join(root, 'fuzz', 'corpus', 'tx3g', 'styled-%d' % (i + 1)), 'wb').write(seed)
