#!/usr/bin/env python3
"""Writes GIF files whose images do not simply fill the logical screen:
  place_outside.gif  a 2x2 screen with a 2x2 image at (5, 5), wholly outside it (file colours, background 2)
  place_edge.gif     a 24x16 screen, a 10x8 image at (18, 12) across its corner (background 3)
  place_inside.gif   the same screen, a 10x8 image at (7, 4) with a transparent colour (index 0)
  place_anim.gif     three frames on the 24x16 screen, each with its graphic control extension and disposal
                     1: an image inside, one across the right edge, one wholly below the screen
  colours300.gif     300 colours on a 20x15 screen: two images without a graphic control extension between
                     them, the top 20x8 in 160 colours and the bottom 20x7 in 140 others, each in its own table
  delay0_two.gif     the same two images, each behind a graphic control extension with a delay of 0
  delay0_three.gif   three tiles of the 24x16 screen in colours of their own, with a transparent colour and
                     a delay of 0 (the third shown for a tenth of a second), then an image over them
  place_inside_bg.gif  a 10x8 image inside the 24x16 screen, no transparent colour (background 3)
  missing_pixels.gif a 16x8 image whose data ends after its first 4 rows
  delay0_mixed.gif   a timed animation on the 24x16 screen: two images of delay 0 drawn at once with the
                     third (a tenth of a second), then a fourth: two frames
  dispose2.gif       a kept 24x16 picture, an image inside it of disposal 2 (restore to the background) with a
                     transparent colour, then an image beside it: the second image's place is transparent again
  wide65535.gif, tall65535.gif  a 65535x1 and a 1x65535 screen, one image filling it in 16 colours
Run from this folder: python3 make_screens.py
"""
import struct

from make_lzw import lzw, sub_blocks


def table(colours):
    """The colour table bytes (padded to a power of two) and its size field."""
    bits = max(1, (len(colours) - 1).bit_length()) - 1
    out = b"".join(bytes(c) for c in colours)
    return out + b"\0" * (3 * (2 << bits) - len(out)), bits


def image(left, top, width, height, indices, local=None, control=None, delay=0):
    """An image: its graphic control extension (disposal, transparent index or None; the delay after it, in
    hundredths of a second), descriptor, colours."""
    out = b""
    if control is not None:
        disposal, clear = control
        flags = disposal << 2 | (1 if clear is not None else 0)
        out += bytes([0x21, 0xF9, 4, flags]) + struct.pack("<H", delay) + bytes([clear or 0, 0])
    flags, colours = 0, b""
    if local:
        colours, bits = table(local)
        flags = 0x80 | bits
    size = max(2, (max(indices) if indices else 1).bit_length())
    out += b"," + struct.pack("<HHHHB", left, top, width, height, flags) + colours + bytes([size])
    return out + sub_blocks(lzw(indices, size))


def gif(width, height, colours, background, images):
    head = b"GIF89a" + struct.pack("<HH", width, height)
    if colours:
        t, bits = table(colours)
        head += bytes([0x80 | bits, background, 0]) + t
    else:
        head += bytes([0, 0, 0])
    return head + b"".join(images) + b";"


four = [(200, 30, 30), (30, 200, 30), (30, 30, 200), (230, 230, 40)]
checks = lambda w, h, n: [(x // 2 + y) % n for y in range(h) for x in range(w)]
with open("place_outside.gif", "wb") as f:
    f.write(gif(2, 2, four, 2, [image(5, 5, 2, 2, [0, 1, 3, 1])]))
with open("place_edge.gif", "wb") as f:
    f.write(gif(24, 16, four, 3, [image(18, 12, 10, 8, checks(10, 8, 3))]))
with open("place_inside.gif", "wb") as f:
    f.write(gif(24, 16, four, 3, [image(7, 4, 10, 8, checks(10, 8, 4), control=(0, 0))]))
with open("place_anim.gif", "wb") as f:
    f.write(gif(24, 16, four, 1, [image(3, 2, 8, 6, checks(8, 6, 4), control=(1, None)),
                                  image(20, 6, 9, 5, checks(9, 5, 3), control=(1, None)),
                                  image(4, 30, 4, 4, checks(4, 4, 4), control=(1, None))]))
top = [(i, 255 - i, (i * 7) & 255) for i in range(160)]
bottom = [((i * 5) & 255, i + 100, 255 - i) for i in range(140)]
with open("colours300.gif", "wb") as f:
    f.write(gif(20, 15, None, 0, [image(0, 0, 20, 8, [i % 160 for i in range(160)], local=top),
                                  image(0, 8, 20, 7, [i % 140 for i in range(140)], local=bottom)]))
# Tiles of one picture, each behind a graphic control extension with a delay of 0: one frame.
with open("delay0_two.gif", "wb") as f:
    f.write(gif(20, 15, None, 0, [image(0, 0, 20, 8, [i % 160 for i in range(160)], local=top, control=(1, None)),
                                  image(0, 8, 20, 7, [i % 140 for i in range(140)], local=bottom,
                                        control=(1, None))]))
# Three tiles in colours of their own with a transparent colour (index 0) and a delay of 0 (the third
# shown for a tenth of a second), then an image over them: two frames.
warm = [(250, 120 + 10 * i, 20 * i) for i in range(4)]
cool = [(20 * i, 120 + 10 * i, 250) for i in range(4)]
with open("delay0_three.gif", "wb") as f:
    f.write(gif(24, 16, four, 1, [image(0, 0, 12, 8, checks(12, 8, 4), local=warm, control=(1, 0)),
                                  image(12, 0, 12, 8, checks(12, 8, 4), local=cool, control=(1, 0)),
                                  image(0, 8, 24, 8, checks(24, 8, 4), local=warm[::-1], control=(1, 0),
                                        delay=10),
                                  image(4, 4, 16, 8, checks(16, 8, 3), control=(1, None), delay=10)]))
# An image inside the screen with no transparent colour, the screen's background colour 3.
with open("place_inside_bg.gif", "wb") as f:
    f.write(gif(24, 16, four, 3, [image(7, 4, 10, 8, checks(10, 8, 4))]))
# An image whose data ends after half its pixels (its end code early).
with open("missing_pixels.gif", "wb") as f:
    f.write(gif(16, 8, four, 2, [image(0, 0, 16, 8, checks(16, 4, 4))]))
# A timed animation: images of delay 0 are drawn at once with the image after them.
with open("delay0_mixed.gif", "wb") as f:
    f.write(gif(24, 16, four, 1, [image(0, 0, 24, 16, checks(24, 16, 4), control=(1, None)),
                                  image(4, 4, 8, 6, checks(8, 6, 3), control=(1, None)),
                                  image(14, 6, 6, 6, checks(6, 6, 2), control=(1, None), delay=10),
                                  image(2, 2, 6, 6, checks(6, 6, 2), control=(1, None), delay=10)]))
# Restore to the background: the image's place goes back to the transparent screen before the next image.
with open("dispose2.gif", "wb") as f:
    f.write(gif(24, 16, four, 3, [image(0, 0, 24, 16, checks(24, 16, 4), control=(1, 0), delay=10),
                                  image(4, 4, 8, 6, checks(8, 6, 3), control=(2, 0), delay=10),
                                  image(14, 6, 6, 6, checks(6, 6, 2), control=(1, None), delay=10)]))
sixteen = [(i * 16, 255 - i * 16, (i * 40) & 255) for i in range(16)]
line = [(x // 97) % 16 for x in range(65535)]
with open("wide65535.gif", "wb") as f:
    f.write(gif(65535, 1, sixteen, 0, [image(0, 0, 65535, 1, line)]))
with open("tall65535.gif", "wb") as f:
    f.write(gif(1, 65535, sixteen, 0, [image(0, 0, 1, 65535, line)]))
