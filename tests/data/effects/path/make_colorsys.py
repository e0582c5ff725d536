#!/usr/bin/env python3
"""The HSV and HLS truth: Python's colorsys in double precision on random 16-bit RGB colours (a fixed
seed), written as colorsys.txt, one colour a line: r g b, then h s v, then h l s, each component as a
16-bit value (hue as a fraction of the circle times 65536, the others times 65535), rounded."""
import colorsys
import os
import random

random.seed(2370)
lines = []
for _ in range(300):
    r, g, b = (random.randrange(0x10000) for _ in range(3))
    h, s, v = colorsys.rgb_to_hsv(r / 65535, g / 65535, b / 65535)
    hh, ll, ss = colorsys.rgb_to_hls(r / 65535, g / 65535, b / 65535)
    row = [r, g, b, round(h * 65536) % 65536, round(s * 65535), round(v * 65535),
           round(hh * 65536) % 65536, round(ll * 65535), round(ss * 65535)]
    lines.append(" ".join(str(x) for x in row))
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "colorsys.txt"), "w") as f:
    f.write("\n".join(lines) + "\n")
