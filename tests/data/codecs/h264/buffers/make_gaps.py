#!/usr/bin/env python3
# frame_num gaps where the stream allows them: an I/P CAVLC encode by the x264 tool (three
# references) with two runs of reference pictures left out (two pictures after the fourth,
# one after the ninth) and gaps_in_frame_num_value_allowed_flag set in its sequence
# parameter set. Units are copied unchanged otherwise.
#
#   make_gaps.py OUT.264
import os
import sys

import h264_rewrite as h


def main():
    tmp = "/tmp/make_gaps_%d.264" % os.getpid()
    h.x264(tmp, "96x64", 14, ["--profile", "main", "--no-cabac", "--bframes", "0", "--ref", "3", "--keyint", "14",
                              "--no-scenecut", "--weightp", "0"])
    s = h.Stream(tmp)
    slices = dict(s.slices())
    s.sps.gaps = 1
    dropped = {4, 5, 9}
    units, picture = [], -1
    for i, u in enumerate(s.units):
        if u[0] & 31 == 7:
            units.append(s.sps.write())
            continue
        if i in slices and slices[i].first_mb == 0:
            picture += 1
        if i in slices and picture in dropped:
            continue
        units.append(u)
    open(sys.argv[1], "wb").write(h.join_annexb(units))
    os.remove(tmp)


if __name__ == "__main__":
    main()
