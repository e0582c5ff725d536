#!/usr/bin/env python3
# A stream that starts at a non-IDR I picture: an open-GOP encode by the x264 tool with
# B pictures, cut before the access unit of its second I picture (the parameter sets kept
# in front). The B pictures that follow that I picture in decoding order but precede it in
# output order refer to pictures that are gone.
#
#   make_open_start.py OUT.264
import os
import sys

import h264_rewrite as h


def main():
    tmp = "/tmp/make_open_start_%d.264" % os.getpid()
    h.x264(tmp, "96x64", 20, ["--profile", "main", "--no-cabac", "--bframes", "2", "--b-pyramid", "none",
                              "--open-gop", "--keyint", "8", "--min-keyint", "8", "--no-scenecut", "--weightp", "0"])
    s = h.Stream(tmp)
    slices = dict(s.slices())
    intra = [i for i, sl in slices.items() if sl.kind == 2 and sl.first_mb == 0]
    cut = intra[1]
    # The access unit starts at the units (SEI, delimiter) right before the slice.
    while cut > 0 and (s.units[cut - 1][0] & 31) in (6, 9):
        cut -= 1
    sets = [u for u in s.units[:cut] if u[0] & 31 in (7, 8)]
    open(sys.argv[1], "wb").write(h.join_annexb(sets + s.units[cut:]))
    os.remove(tmp)


if __name__ == "__main__":
    main()
