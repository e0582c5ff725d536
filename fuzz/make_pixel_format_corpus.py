#!/usr/bin/env python3
"""Writes the seeds of the pixel-format codecs' fuzz target (fuzz/corpus/pixel_format/): for each of the
eight codecs a small frame in its own layout, with and without the flags that pick masks, scaling,
dither, data loading, bands of a row, a row length and a source rectangle (see
fuzz/codecs/image/pixfmt/pixel_format_fuzz.cpp for the input's form).

    python3 fuzz/make_pixel_format_corpus.py
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, 'corpus', 'pixel_format')
BYTES = [4, 2, 4, 6, 8, 4, 4, 4]  # cmyk b16g b32a b48r b64a r408 v408 argb


def seed(codec, w, h, data_size, dest, flags, rowb, rect, dw, dh):
    frame = bytes((i * 37 + codec) & 0xFF for i in range(w * h * BYTES[codec]))
    head = struct.pack('>BHHiBBh4BHH', codec, w - 1, h - 1, data_size, dest, flags, rowb, *rect, dw - 1, dh - 1)
    return head + frame


def main():
    os.makedirs(OUT, exist_ok=True)
    n = 0
    for codec in range(8):
        for flags, dest in ((0, 0), (1 | 4, 0), (2 | 16, 0), (8, 1), (32 | 64, 0)):
            data = seed(codec, 6, 4, 0, dest, flags, 6 * BYTES[codec] + 4, (9, 10, 2, 3), 12 if flags & 2 else 6,
                        8 if flags & 2 else 4)
            with open(os.path.join(OUT, 'seed_%02d' % n), 'wb') as f:
                f.write(data)
            n += 1


if __name__ == '__main__':
    main()
