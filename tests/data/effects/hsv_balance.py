#!/usr/bin/env python3
# The hue, saturation and value balance in double precision, the reference of the 'hslb' tests:
# reads argb frames on stdin and writes them treated to stdout. Arguments: the hue rotation in steps
# of 3 degrees, the saturation and value scales in percent. Alpha passes; grey pixels keep no hue.
import colorsys
import sys

hue, sat, val = (float(a) for a in sys.argv[1:4])
data = sys.stdin.buffer.read()
out = bytearray(data)
for i in range(0, len(data) - 3, 4):
    r, g, b = data[i + 1] / 255.0, data[i + 2] / 255.0, data[i + 3] / 255.0
    h, s, v = colorsys.rgb_to_hsv(r, g, b)
    v = min(max(v * val / 100.0, 0.0), 1.0)
    if s == 0.0:
        rgb = (v, v, v)
    else:
        h = (h + hue / 120.0) % 1.0
        s = min(max(s * sat / 100.0, 0.0), 1.0)
        rgb = colorsys.hsv_to_rgb(h, s, v)
    for k in range(3):
        out[i + 1 + k] = int(round(rgb[k] * 255.0))
sys.stdout.buffer.write(bytes(out))
