#!/usr/bin/env python3
"""Writes seed inputs of the planar YUV transfer codecs' fuzz targets (fuzz/codecs/codec_fuzz.h) into
fuzz/corpus/codec_y420/ and fuzz/corpus/codec_syv9/: frames whose plane headers fit, odd sizes, and
headers whose planes run past the frame, with row bytes too small, or offsets near 2^32."""
import struct

from movie_atoms import corpus_dir


def seed(target, name, width, height, frame):
    with open(f"{corpus_dir(target)}/{name}", "wb") as f:
        f.write(struct.pack(">HHHH", width, height, 24, 0) + frame)


def y420(width, height, header=None):
    cw, ch = (width + 1) // 2, (height + 1) // 2
    luma, cb = 24, 24 + width * height
    cr = cb + cw * ch
    words = header or (luma, width, cb, cw, cr, cw)
    planes = bytes((x * 7 + 16) & 0xFF for x in range(width * height)) + bytes([90, 160]) * (cw * ch)
    return struct.pack(">6I", *words) + planes


def syv9(width, height, header=None):
    cw, ch = (width + 3) // 4, (height + 3) // 4
    luma, cb = 20, 20 + 2 * width * height
    cr = cb + 2 * cw * ch
    words = header or (luma, 2 * width, cb, 2 * cw, cr)
    planes = b"".join(struct.pack(">H", 16 + x % 220) for x in range(width * height))
    planes += b"".join(struct.pack(">H", 60 + x % 150) for x in range(2 * cw * ch))
    return struct.pack(">5I", *words) + planes


seed("codec_y420", "y420_16x8", 16, 8, y420(16, 8))
seed("codec_y420", "y420_33x9_odd", 33, 9, y420(33, 9))
seed("codec_y420", "y420_luma_past_end", 16, 8, y420(16, 8, (4000, 16, 152, 8, 184, 8)))
seed("codec_y420", "y420_narrow_rows", 16, 8, y420(16, 8, (24, 4, 152, 2, 184, 2)))
seed("codec_y420", "y420_huge_offset", 16, 8, y420(16, 8, (0xFFFFFFF0, 16, 152, 8, 184, 8)))
seed("codec_y420", "y420_short", 16, 8, y420(16, 8)[:60])
seed("codec_syv9", "syv9_16x8", 16, 8, syv9(16, 8))
seed("codec_syv9", "syv9_9x7_odd", 9, 7, syv9(9, 7))
seed("codec_syv9", "syv9_cr_past_end", 16, 8, syv9(16, 8, (20, 32, 276, 8, 9000)))
seed("codec_syv9", "syv9_8bit_rows", 16, 8, syv9(16, 8, (20, 16, 276, 4, 292)))
seed("codec_syv9", "syv9_huge_row_bytes", 16, 8, syv9(16, 8, (20, 0xFFFFFFF0, 276, 8, 292)))
seed("codec_syv9", "syv9_short", 16, 8, syv9(16, 8)[:30])
