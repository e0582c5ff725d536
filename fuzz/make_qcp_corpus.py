#!/usr/bin/env python3
"""Writes the seeds of the QCP target (fuzz/corpus/qcp/): small QCP files of a few packets of
every rate, RIFF and RIFX, with and without 'vrat', chunks in another order, and a file whose
data chunk claims more than it holds. The packets are rate bytes with filler data: the target
reaches the decoder's concealment as well as its decoding."""
import os
import struct

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'corpus', 'qcp')
SIZES = {0: 1, 1: 4, 2: 8, 3: 17, 4: 35, 14: 1}


def packets(rates):
    out = b''
    for i, r in enumerate(rates):
        out += bytes([r]) + bytes((i * 7 + k) & 0xFF for k in range(SIZES[r] - 1))
    return out


def qcp(data, count, big=False, vrat=True, order=('fmt ', 'vrat', 'data'), extra=0):
    e = '>' if big else '<'
    fmt = bytes([1, 0]) + struct.pack(e + 'IHH', 0x5E7F6D41, 0xB115, 0x11D0)
    fmt += bytes([0xBA, 0x91, 0x00, 0x80, 0x5F, 0xB4, 0xB9, 0x7E]) + struct.pack(e + 'H', 2)
    fmt += b'Qcelp 13K'.ljust(80, b'\0')
    fmt += struct.pack(e + 'HHHHHI', 14000, 35, 160, 8000, 16, 5)
    fmt += bytes([34, 4, 16, 3, 7, 2, 3, 1, 0, 0, 0, 0, 0, 0, 0, 0]) + bytes(20)
    chunks = {
        'fmt ': b'fmt ' + struct.pack(e + 'I', len(fmt)) + fmt,
        'vrat': b'vrat' + struct.pack(e + 'III', 8, 1, count) if vrat else b'',
        'data': b'data' + struct.pack(e + 'I', len(data) + extra) + data,
        'labl': b'labl' + struct.pack(e + 'I', 5) + b'odd..',
    }
    body = b'QLCM' + b''.join(chunks[c] for c in order)
    return (b'RIFX' if big else b'RIFF') + struct.pack(e + 'I', len(body)) + body


def main():
    os.makedirs(OUT, exist_ok=True)
    mixed = [4, 3, 2, 1, 4, 4, 14, 3, 1, 1, 4, 2, 0, 4]
    full = [4] * 12
    seeds = {
        'variable.qcp': qcp(packets(mixed), len(mixed)),
        'fixed_rifx.qcp': qcp(packets(full), len(full), big=True, vrat=False),
        'data_first.qcp': qcp(packets(mixed), len(mixed), order=('data', 'labl', 'vrat', 'fmt ')),
        'data_too_long.qcp': qcp(packets(mixed), len(mixed), extra=1000),
        'half.qcp': qcp(packets([3] * 10), 10),
    }
    for name, data in seeds.items():
        with open(os.path.join(OUT, name), 'wb') as f:
            f.write(data)


if __name__ == '__main__':
    main()
