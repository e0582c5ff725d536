#!/usr/bin/env python3
"""Mutates the first frame of a 525/60 25 Mb/s DV stream (120000-byte frames) two ways:

  STA-OUT      every video segment's macroblock 2 carries the error status 1111 (byte 3's high
               nibble), so no block of that segment may use another block's spare bits;
  ESCAPE-OUT   every macroblock's first luma area holds DC 40, 8x8, class 0, then the 16-bit
               escape 1111111 00010111 1 (run 0, amplitude -23) and the end of block.

Usage: mutate_dv.py IN.dv STA-OUT ESCAPE-OUT
"""
import sys

FRAME = 120000


def video_blocks(frame_len):
    for seq in range(frame_len // 12000):
        for j in range(135):
            yield seq * 12000 + 560 + 1280 * (j // 15) + 80 * (j % 15), j


def main():
    src, sta_out, esc_out = sys.argv[1:4]
    data = open(src, "rb").read()[:FRAME]
    if len(data) != FRAME:
        sys.exit("mutate_dv.py: the input holds no whole 525/60 frame")

    sta = bytearray(data)
    for off, j in video_blocks(FRAME):
        if j % 5 == 2:
            sta[off + 3] = 0xF0 | (sta[off + 3] & 0x0F)
    open(sta_out, "wb").write(sta)

    esc = bytearray(data)
    bits = format(40 & 0x1FF, "09b") + "0" + "00" + "0000"  # DC 40, 8x8, class 0; the 4 AC bits follow
    bits = bits[:12] + "1111111" + "00010111" + "1" + "0110"
    bits += "0" * (112 - len(bits))
    area = int(bits, 2).to_bytes(14, "big")
    for off, _ in video_blocks(FRAME):
        esc[off + 4:off + 18] = area
    open(esc_out, "wb").write(esc)


if __name__ == "__main__":
    main()
