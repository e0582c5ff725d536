#!/usr/bin/env python3
# Long-term references in frame pictures: an I/P CAVLC encode by the x264 tool (one
# reference) whose IDR pictures are rewritten as long-term references
# (long_term_reference_flag 1) with one more reference frame in the sequence parameter set,
# so that each P picture's list holds the short-term references first, then the IDR picture.
# The slice data is copied bit for bit.
#
#   make_longterm.py OUT.264
import os
import sys

import h264_rewrite as h


def main():
    tmp = "/tmp/make_longterm_%d.264" % os.getpid()
    h.x264(tmp, "96x64", 16, ["--profile", "main", "--no-cabac", "--bframes", "0", "--ref", "1", "--keyint", "8",
                              "--no-scenecut", "--weightp", "0"])
    s = h.Stream(tmp)
    slices = dict(s.slices())
    s.sps.num_ref_frames += 1
    units = []
    for i, u in enumerate(s.units):
        if u[0] & 31 == 7:
            units.append(s.sps.write())
        elif i in slices:
            sl = slices[i]
            if sl.nal_type == 5:
                sl.long_term = 1
            units.append(sl.write(s.sps, s.pps))
        else:
            units.append(u)
    open(sys.argv[1], "wb").write(h.join_annexb(units))
    os.remove(tmp)


if __name__ == "__main__":
    main()
