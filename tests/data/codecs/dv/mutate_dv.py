#!/usr/bin/env python3
"""Mutates 525/60 25 Mb/s DV frames (120000 bytes):

  STA-OUT      the first frame of IN with every video segment's macroblock 2 carrying the error
               status 1111 (byte 3's high nibble), so no block of that segment may use another
               block's spare bits;
  ESCAPE-OUT   the frame of FLAT (every block DC only, no block overflowing) with every
               macroblock's first luma area holding DC 40, 8x8, class 0, then the 16-bit escape
               1111111 00010111 1 (run 0, amplitude -23) and the end of block.

Usage: mutate_dv.py IN.dv STA-OUT FLAT.dv ESCAPE-OUT
"""
import sys

FRAME = 120000


def video_blocks(frame_len):
    for seq in range(frame_len // 12000):
        for j in range(135):
            yield seq * 12000 + 560 + 1280 * (j // 15) + 80 * (j % 15), j


def main():
    src, sta_out, flat, esc_out = sys.argv[1:5]
    data = open(src, "rb").read()[:FRAME]
    flat_data = open(flat, "rb").read()[:FRAME]
    if len(data) != FRAME or len(flat_data) != FRAME:
        sys.exit("mutate_dv.py: an input holds no whole 525/60 frame")

    sta = bytearray(data)
    for off, j in video_blocks(FRAME):
        if j % 5 == 2:
            sta[off + 3] = 0xF0 | (sta[off + 3] & 0x0F)
    open(sta_out, "wb").write(sta)

    esc = bytearray(flat_data)
    bits = format(40 & 0x1FF, "09b") + "0" + "00" + "0000"  # DC 40, 8x8, class 0; the 4 AC bits follow
    bits = bits[:12] + "1111111" + "00010111" + "1" + "0110"
    bits += "0" * (112 - len(bits))
    area = int(bits, 2).to_bytes(14, "big")
    for off, _ in video_blocks(FRAME):
        esc[off + 4:off + 18] = area
    open(esc_out, "wb").write(esc)


if __name__ == "__main__":
    main()
