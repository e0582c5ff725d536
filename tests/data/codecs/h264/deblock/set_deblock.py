#!/usr/bin/env python3
# Writes every slice header of a CAVLC stream (profiles baseline and main, no weighted
# prediction) again with the given deblocking fields; the parameter sets and the slice data
# are copied bit for bit.
#
#   set_deblock.py IN.264 OUT.264 IDC [ALPHA_DIV2 BETA_DIV2]
# IDC: disable_deblocking_filter_idc (0 filter, 1 off, 2 filter but not across slice
# edges); the offsets are slice_alpha_c0_offset_div2 and slice_beta_offset_div2 (0 by
# default).
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "buffers"))
import h264_rewrite as h  # noqa: E402


def main():
    src, out, idc = sys.argv[1], sys.argv[2], int(sys.argv[3])
    alpha = int(sys.argv[4]) if len(sys.argv) > 4 else 0
    beta = int(sys.argv[5]) if len(sys.argv) > 5 else 0
    s = h.Stream(src)
    assert s.pps.deblocking_control, "the picture parameter set carries no deblocking fields"
    units = []
    for u in s.units:
        if u[0] & 31 in (1, 5):
            sl = h.Slice().parse(u, s.sps, s.pps)
            sl.deblock = (idc,) if idc == 1 else (idc, alpha, beta)
            units.append(sl.write(s.sps, s.pps))
        else:
            units.append(u)
    open(out, "wb").write(h.join_annexb(units))


main()
