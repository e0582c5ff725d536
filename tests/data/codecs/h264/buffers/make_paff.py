#!/usr/bin/env python3
# Field pictures: no Debian encoder writes them, so two half-height CAVLC I/P encodes by the
# x264 tool (the top and the bottom fields of woven testsrc2, one reference each, IDR
# pictures at the same places) are woven into one stream of field pairs. The sequence
# parameter set says fields may be coded (frame_mbs_only_flag 0), keeps two reference
# frames and counts pictures by pic_order_cnt_lsb; every slice header is written again with
# field_pic_flag, its parity, the top field's frame_num and order counts 4n and 4n + 2; the
# second field of an IDR frame becomes a non-IDR I field. The slice data is copied bit for
# bit (its residual scan is the frame scan the encodes used, so the pictures differ from the
# source, but the stream is valid).
#
#   make_paff.py OUT.264 [--long-term | --own-first-field]
# With --long-term the IDR fields are long-term references: the IDR picture's
# long_term_reference_flag and, on its second field, operation 6 with index 0; one more
# reference frame is kept for the pair. A P field of that stream predicts from the first
# entry of its initial list (clause 8.2.4.2.5: short-term fields before long-term ones, each
# set alternating parity from the field's own, a frame without a field of the parity wanted
# passed over): the IDR's top field for the first P top field, and for the bottom field
# after it the first field of its own frame, the only short-term field there is; every other
# field, the field of its parity before it. With --own-first-field the IDR fields stay
# short-term and the bottom field of each frame_num 1 has its list reordered to start with
# the first field of its own frame (abs_diff_pic_num_minus1 0): the same references without
# long-term marking, so that a decoder's frames of that stream stand for the long-term
# stream's.
import sys

import h264_rewrite as h


def main():
    out = sys.argv[1]
    long_term = "--long-term" in sys.argv[2:]
    own_first_field = "--own-first-field" in sys.argv[2:]
    tmp = "/tmp/make_paff_%d_%%s.264" % __import__("os").getpid()
    options = ["--profile", "main", "--no-cabac", "--bframes", "0", "--ref", "1", "--keyint", "6",
               "--no-scenecut", "--weightp", "0", "--no-8x8dct"]
    # Woven source: two 96x32 testsrc2 frames half a second apart make one 96x64 frame.
    for parity in ("top", "bottom"):
        h.x264(tmp % parity, "96x64", 14, options, "field=type=%s" % parity)
    top, bottom = h.Stream(tmp % "top"), h.Stream(tmp % "bottom")
    top_slices, bottom_slices = top.slices(), bottom.slices()
    sps = top.sps
    sps.frame_mbs_only = 0
    sps.mbaff = 0
    sps.poc_type = 0
    sps.log2_max_poc_lsb = 8
    sps.num_ref_frames = 3 if long_term else 2
    pps = top.pps
    units = []
    for u in top.units:
        if u[0] & 31 == 7:
            units.append(sps.write())
            break
    for u in top.units:
        if u[0] & 31 == 8:
            units.append(u)
            break
    assert len(top_slices) == len(bottom_slices)
    since_idr = 0
    for (_, t), (_, b) in zip(top_slices, bottom_slices):
        assert t.nal_type == b.nal_type and t.frame_num == b.frame_num
        if t.nal_type == 5:
            since_idr = 0
        for s, parity in ((t, 0), (b, 1)):
            s.field, s.bottom = 1, parity
            s.poc_lsb = (4 * since_idr + 2 * parity) % 256
            if parity == 1 and s.nal_type == 5:
                s.nal_type = 1
                s.mmco = [(6, [0])] if long_term else None
            elif s.nal_type == 5:
                s.long_term = 1 if long_term else 0
            if parity == 1 and own_first_field and s.kind == 0 and s.frame_num == 1:
                s.reorder[0] = [(0, 0)]
        units.append(t.write(sps, pps))
        units.append(b.write(sps, pps))
        since_idr += 1
    open(out, "wb").write(h.join_annexb(units))
    for parity in ("top", "bottom"):
        __import__("os").remove(tmp % parity)


if __name__ == "__main__":
    main()
