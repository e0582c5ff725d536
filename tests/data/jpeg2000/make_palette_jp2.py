#!/usr/bin/env python3
"""Builds a JP2 file with a palette: a 64 x 48 code-stream of 16 palette indices, coded by
opj_compress, in a header with 'ihdr', 'colr' (sRGB), 'pclr' (16 entries of 3 colours) and
'cmap' (the colours taken through the palette from component 0).
Usage: make_palette_jp2.py WORKDIR OUT.jp2"""
import os
import struct
import subprocess
import sys

W, H, N = 64, 48, 16


def box(kind, body):
    return struct.pack('>I', 8 + len(body)) + kind + body


def main():
    work, out = sys.argv[1], sys.argv[2]
    indices = bytes(((x // 8) + (y // 8) * 3) % N for y in range(H) for x in range(W))
    pgm = os.path.join(work, 'indices.pgm')
    with open(pgm, 'wb') as f:
        f.write(b'P5\n%d %d\n255\n' % (W, H) + indices)
    j2k = os.path.join(work, 'indices.j2k')
    subprocess.run(['opj_compress', '-i', pgm, '-o', j2k], check=True, stdout=subprocess.DEVNULL)
    with open(j2k, 'rb') as f:
        stream = f.read()
    palette = b''.join(bytes(((i * 53) % 256, (i * 97 + 40) % 256, (255 - i * 16) % 256)) for i in range(N))
    ihdr = box(b'ihdr', struct.pack('>IIHBBBB', H, W, 1, 7, 7, 0, 0))
    colr = box(b'colr', struct.pack('>BBBI', 1, 0, 0, 16))
    pclr = box(b'pclr', struct.pack('>HB', N, 3) + bytes([7, 7, 7]) + palette)
    cmap = box(b'cmap', b''.join(struct.pack('>HBB', 0, 1, c) for c in range(3)))
    data = (box(b'jP  ', struct.pack('>I', 0x0D0A870A)) + box(b'ftyp', b'jp2 ' + struct.pack('>I', 0) + b'jp2 ') +
            box(b'jp2h', ihdr + colr + pclr + cmap) + box(b'jp2c', stream))
    with open(out, 'wb') as f:
        f.write(data)


if __name__ == '__main__':
    main()
