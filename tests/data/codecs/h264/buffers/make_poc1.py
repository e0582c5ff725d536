#!/usr/bin/env python3
# pic_order_cnt_type 1: an I/P CAVLC encode by the x264 tool (pic_order_cnt_type 2) whose
# sequence parameter set is rewritten to type 1 with a cycle of two reference frames
# (offsets 2 and 6), bottom fields 1 after their top fields, and whose slice headers carry
# delta_pic_order_cnt[0]: 0, except 1 on every third picture (the order stays that of
# decoding, as the stream's VUI promises). The slice data is copied bit for bit.
#
#   make_poc1.py OUT.264
import os
import sys

import h264_rewrite as h


def main():
    tmp = "/tmp/make_poc1_%d.264" % os.getpid()
    h.x264(tmp, "96x64", 12, ["--profile", "main", "--no-cabac", "--bframes", "0", "--ref", "2", "--keyint", "12",
                              "--no-scenecut", "--weightp", "0"])
    s = h.Stream(tmp)
    slices = dict(s.slices())
    sps = s.sps
    sps.poc_type = 1
    sps.delta_always_zero = 0
    sps.offset_for_non_ref_pic = -1
    sps.offset_for_top_to_bottom_field = 1
    sps.offset_for_ref_frame = [2, 6]
    units = []
    picture = 0
    for i, u in enumerate(s.units):
        if u[0] & 31 == 7:
            units.append(sps.write())
        elif i in slices:
            sl = slices[i]
            if sl.first_mb == 0:
                picture += 1
            sl.delta_poc[0] = 1 if sl.nal_type != 5 and picture % 3 == 0 else 0
            units.append(sl.write(sps, s.pps))
        else:
            units.append(u)
    open(sys.argv[1], "wb").write(h.join_annexb(units))
    os.remove(tmp)


if __name__ == "__main__":
    main()
