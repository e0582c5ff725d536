#!/usr/bin/env python3
"""Writes fuzz/corpus/grip_describe/: a small still of each format the graphics importers read, copied from
the committed fixtures, and a Vistrel image file (an 'idsc' atom of a 'raw ' description, then 'idat')."""
import os
import shutil
import struct

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
OUT = os.path.join(ROOT, 'fuzz', 'corpus', 'grip_describe')
SEEDS = ['still/bmp/pal8.bmp', 'still/bmp/rle4.bmp', 'still/png/ff_pal8.png', 'still/gif/anim.gif',
         'still/gif/local.gif', 'still/tiff/ff_lzw_45x45.tif', 'still/targa/cmap24.tga',
         'still/sgi/ff_rgb24_rle1.sgi', 'still/picture/mono.pict', 'still/photoshop/bitmap_rle.psd',
         'codecs/jpeg/dc_grey.jpg', 'codecs/jpeg/odd_1x1_422.jpg', 'jpeg2000/palette.jp2',
         'jpeg2000/grey_lossy.j2k', 'still/paint/short.mac']

os.makedirs(OUT, exist_ok=True)
for seed in SEEDS:
    shutil.copy(os.path.join(ROOT, 'tests', 'data', seed), os.path.join(OUT, os.path.basename(seed)))
width, height = 4, 3
desc = struct.pack('>I4sIHHHH4sIIHHIIIH32shh', 86, b'raw ', 0, 0, 0, 0, 0, b'brnk', 0, 0, width, height,
                   72 << 16, 72 << 16, width * height * 4, 1, b'\x00' * 32, 32, -1)
pixels = bytes((i * 37) & 0xFF for i in range(width * height * 4))
with open(os.path.join(OUT, 'raw.vyif'), 'wb') as f:
    f.write(struct.pack('>I4s', len(desc) + 8, b'idsc') + desc)
    f.write(struct.pack('>I4s', len(pixels) + 8, b'idat') + pixels)
