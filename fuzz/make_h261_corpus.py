#!/usr/bin/env python3
"""Seeds of the H.261 picture target (fuzz/corpus/h261_picture/) and of the generic codec target
codec_H261 (fuzz/corpus/codec_H261/): pictures of the ffmpeg-made fixtures in
tests/data/codecs/h26x/h261/, each alone or followed by the next picture's start code."""
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))
data = os.path.join(here, "..", "tests", "data", "codecs", "h26x", "h261")


def pictures(name):
    s = open(os.path.join(data, name + ".h261"), "rb").read()
    starts = [i for i in range(len(s) - 2) if s[i] == 0 and s[i + 1] == 1 and s[i + 2] & 0xF0 == 0]
    ends = starts[1:] + [len(s)]
    return s, starts, ends


def write(folder, name, body):
    os.makedirs(os.path.join(here, "corpus", folder), exist_ok=True)
    with open(os.path.join(here, "corpus", folder, name), "wb") as f:
        f.write(body)


q, qs, qe = pictures("testsrc2_qcif")
c, cs, ce = pictures("pan_cif")
# The picture target: byte 0 bit 0 CIF, bit 1 a 32-bit destination, bit 2 a redraw.
write("h261_picture", "qcif_intra", b"\x00" + q[qs[0]:qe[0]])
write("h261_picture", "qcif_inter_rgb", b"\x02" + q[qs[1]:qe[1] + 3])
write("h261_picture", "cif_inter", b"\x01" + c[cs[1]:ce[1]])
# The generic target: width, height, depth, no extensions, then the frame.
write("codec_H261", "qcif_intra", struct.pack(">HHHH", 176, 144, 24, 0) + q[qs[0]:qe[0]])
write("codec_H261", "cif_intra", struct.pack(">HHHH", 352, 288, 24, 0) + c[cs[0]:ce[0]])
write("codec_H261", "qcif_small", struct.pack(">HHHH", 100, 70, 24, 0) + q[qs[5]:qe[5]])
