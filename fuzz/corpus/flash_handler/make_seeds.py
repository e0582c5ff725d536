#!/usr/bin/env python3
# Seeds of flash_handler_fuzz: the yaswfp-checked frames.swf as a plain sample and as a 'zlib' one
# (four bytes of prefix, then its zlib stream), and display.swf at rate 0 with must-draw.
import os
import zlib

here = os.path.dirname(os.path.abspath(__file__))
data = os.path.join(here, "..", "..", "..", "tests", "data", "flash")
frames = open(os.path.join(data, "swf", "frames.swf"), "rb").read()
display = open(os.path.join(data, "display", "display.swf"), "rb").read()
seeds = {
    "plain": bytes([0, 24]) + frames,
    "zlib": bytes([1, 24]) + b"\0\0\0\0" + zlib.compress(frames),
    "still-drawn": bytes([6, 28]) + display,
}
for name, body in seeds.items():
    with open(os.path.join(here, name), "wb") as f:
        f.write(body)
