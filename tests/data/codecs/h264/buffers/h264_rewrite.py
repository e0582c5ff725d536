#!/usr/bin/env python3
# Rewrites the headers of small CAVLC H.264 streams from the x264 tool (profiles baseline and
# main, no weighted prediction): Annex B NAL units, Exp-Golomb reading and writing, the
# sequence and picture parameter sets up to what the scripts change (the rest of a sequence
# parameter set is copied bit for bit), and whole slice headers; the slice data after a
# header is copied bit for bit. A library of the fixture scripts beside it.


def split_annexb(data):
    """The NAL units between start codes, still escaped."""
    units, i, n = [], 0, len(data)
    starts = []
    while i + 3 <= n:
        if data[i] == 0 and data[i + 1] == 0 and data[i + 2] == 1:
            starts.append(i + 3)
            i += 3
        else:
            i += 1
    for k, s in enumerate(starts):
        e = starts[k + 1] - 3 if k + 1 < len(starts) else n
        unit = data[s:e]
        while unit and unit[-1] == 0:
            unit = unit[:-1]
        units.append(bytes(unit))
    return units


def unescape(unit):
    out, zeros = bytearray(), 0
    for b in unit:
        if zeros >= 2 and b == 3:
            zeros = 0
            continue
        out.append(b)
        zeros = zeros + 1 if b == 0 else 0
    return bytes(out)


def escape(rbsp):
    out, zeros = bytearray(), 0
    for b in rbsp:
        if zeros >= 2 and b <= 3:
            out.append(3)
            zeros = 0
        out.append(b)
        zeros = zeros + 1 if b == 0 else 0
    return bytes(out)


def join_annexb(units):
    return b"".join(b"\x00\x00\x00\x01" + escape(u) for u in units)


class Reader:
    def __init__(self, data, pos=0):
        self.data, self.pos = data, pos

    def u(self, n):
        v = 0
        for _ in range(n):
            v = (v << 1) | ((self.data[self.pos >> 3] >> (7 - (self.pos & 7))) & 1)
            self.pos += 1
        return v

    def ue(self):
        zeros = 0
        while self.u(1) == 0:
            zeros += 1
        return (1 << zeros) - 1 + self.u(zeros)

    def se(self):
        k = self.ue()
        return (k + 1) // 2 if k & 1 else -(k // 2)

    def bits_left_before_stop(self):
        """The bits from here to the rbsp stop bit (excluded)."""
        last = len(self.data) * 8 - 1
        while ((self.data[last >> 3] >> (7 - (last & 7))) & 1) == 0:
            last -= 1
        return last - self.pos


class Writer:
    def __init__(self):
        self.bits = []

    def u(self, v, n):
        for i in range(n - 1, -1, -1):
            self.bits.append((v >> i) & 1)

    def ue(self, v):
        v += 1
        n = v.bit_length()
        self.u(0, n - 1)
        self.u(v, n)

    def se(self, v):
        self.ue(2 * v - 1 if v > 0 else -2 * v)

    def copy(self, reader, count):
        for _ in range(count):
            self.bits.append(reader.u(1))

    def rbsp(self):
        bits = self.bits + [1]
        while len(bits) % 8:
            bits.append(0)
        return bytes(int("".join(map(str, bits[i:i + 8])), 2) for i in range(0, len(bits), 8))


class Sps:
    """The fields up to frame_mbs_only_flag; the rest is kept as bits."""

    def parse(self, rbsp):
        r = Reader(rbsp, 8)
        self.header = rbsp[0]
        self.profile_idc = r.u(8)
        self.constraints = r.u(8)
        self.level_idc = r.u(8)
        self.id = r.ue()
        if self.profile_idc in (100, 110, 122, 144):
            raise ValueError("high profiles are not rewritten")
        self.log2_max_frame_num = r.ue() + 4
        self.poc_type = r.ue()
        if self.poc_type == 0:
            self.log2_max_poc_lsb = r.ue() + 4
        elif self.poc_type == 1:
            self.delta_always_zero = r.u(1)
            self.offset_for_non_ref_pic = r.se()
            self.offset_for_top_to_bottom_field = r.se()
            self.offset_for_ref_frame = [r.se() for _ in range(r.ue())]
        self.num_ref_frames = r.ue()
        self.gaps = r.u(1)
        self.width_mbs = r.ue() + 1
        self.height_map_units = r.ue() + 1
        self.frame_mbs_only = r.u(1)
        self.mbaff = r.u(1) if not self.frame_mbs_only else 0
        self.tail = Reader(rbsp, r.pos)
        self.tail_bits = self.tail.bits_left_before_stop()
        return self

    def write(self):
        w = Writer()
        w.u(self.header, 8)
        w.u(self.profile_idc, 8)
        w.u(self.constraints, 8)
        w.u(self.level_idc, 8)
        w.ue(self.id)
        w.ue(self.log2_max_frame_num - 4)
        w.ue(self.poc_type)
        if self.poc_type == 0:
            w.ue(self.log2_max_poc_lsb - 4)
        elif self.poc_type == 1:
            w.u(self.delta_always_zero, 1)
            w.se(self.offset_for_non_ref_pic)
            w.se(self.offset_for_top_to_bottom_field)
            w.ue(len(self.offset_for_ref_frame))
            for o in self.offset_for_ref_frame:
                w.se(o)
        w.ue(self.num_ref_frames)
        w.u(self.gaps, 1)
        w.ue(self.width_mbs - 1)
        w.ue(self.height_map_units - 1)
        w.u(self.frame_mbs_only, 1)
        if not self.frame_mbs_only:
            w.u(self.mbaff, 1)
        t = Reader(self.tail.data, self.tail.pos)
        w.copy(t, self.tail_bits)
        return w.rbsp()


class Pps:
    def parse(self, rbsp):
        r = Reader(rbsp, 8)
        self.id = r.ue()
        self.sps_id = r.ue()
        self.cabac = r.u(1)
        self.pic_order_present = r.u(1)
        if r.ue() != 0:
            raise ValueError("slice groups")
        self.num_ref_idx_l0 = r.ue() + 1
        self.num_ref_idx_l1 = r.ue() + 1
        self.weighted_pred = r.u(1)
        self.weighted_bipred = r.u(2)
        r.se()
        r.se()
        r.se()
        self.deblocking_control = r.u(1)
        self.constrained_intra = r.u(1)
        self.redundant_pic_cnt_present = r.u(1)
        if self.cabac or self.weighted_pred or self.weighted_bipred == 1:
            raise ValueError("only CAVLC streams without explicit weights are rewritten")
        return self


class Slice:
    """A whole slice header of a CAVLC slice; data keeps the slice data's reader."""

    def parse(self, rbsp, sps, pps):
        r = Reader(rbsp, 8)
        self.ref_idc = (rbsp[0] >> 5) & 3
        self.nal_type = rbsp[0] & 31
        self.first_mb = r.ue()
        self.slice_type = r.ue()
        self.pps_id = r.ue()
        self.frame_num = r.u(sps.log2_max_frame_num)
        self.field = self.bottom = 0
        if not sps.frame_mbs_only:
            self.field = r.u(1)
            if self.field:
                self.bottom = r.u(1)
        self.idr_pic_id = r.ue() if self.nal_type == 5 else 0
        self.poc_lsb = self.delta_bottom = 0
        self.delta_poc = [0, 0]
        if sps.poc_type == 0:
            self.poc_lsb = r.u(sps.log2_max_poc_lsb)
            if pps.pic_order_present and not self.field:
                self.delta_bottom = r.se()
        if sps.poc_type == 1 and not sps.delta_always_zero:
            self.delta_poc[0] = r.se()
            if pps.pic_order_present and not self.field:
                self.delta_poc[1] = r.se()
        self.redundant = r.ue() if pps.redundant_pic_cnt_present else 0
        kind = self.slice_type % 5
        self.kind = kind
        self.direct_spatial = r.u(1) if kind == 1 else 0
        self.override = 0
        self.l0, self.l1 = pps.num_ref_idx_l0, pps.num_ref_idx_l1
        if kind in (0, 1, 3):
            self.override = r.u(1)
            if self.override:
                self.l0 = r.ue() + 1
                if kind == 1:
                    self.l1 = r.ue() + 1
        self.reorder = [None, None]
        for lx in ((0, 1) if kind == 1 else (0,) if kind in (0, 3) else ()):
            if r.u(1):
                cmds = []
                while True:
                    idc = r.ue()
                    if idc == 3:
                        break
                    cmds.append((idc, r.ue()))
                self.reorder[lx] = cmds
        self.no_output = self.long_term = 0
        self.mmco = None
        if self.ref_idc:
            if self.nal_type == 5:
                self.no_output = r.u(1)
                self.long_term = r.u(1)
            elif r.u(1):
                ops = []
                while True:
                    op = r.ue()
                    if op == 0:
                        break
                    args = []
                    if op in (1, 3):
                        args.append(r.ue())
                    if op == 2:
                        args.append(r.ue())
                    if op in (3, 6):
                        args.append(r.ue())
                    if op == 4:
                        args.append(r.ue())
                    ops.append((op, args))
                self.mmco = ops
        self.qp_delta = r.se()
        self.deblock = None
        if pps.deblocking_control:
            idc = r.ue()
            self.deblock = (idc, r.se(), r.se()) if idc != 1 else (idc,)
        self.data = r
        self.data_bits = r.bits_left_before_stop()
        return self

    def write(self, sps, pps):
        w = Writer()
        w.u(0, 1)
        w.u(self.ref_idc, 2)
        w.u(self.nal_type, 5)
        w.ue(self.first_mb)
        w.ue(self.slice_type)
        w.ue(self.pps_id)
        w.u(self.frame_num, sps.log2_max_frame_num)
        if not sps.frame_mbs_only:
            w.u(self.field, 1)
            if self.field:
                w.u(self.bottom, 1)
        if self.nal_type == 5:
            w.ue(self.idr_pic_id)
        if sps.poc_type == 0:
            w.u(self.poc_lsb, sps.log2_max_poc_lsb)
            if pps.pic_order_present and not self.field:
                w.se(self.delta_bottom)
        if sps.poc_type == 1 and not sps.delta_always_zero:
            w.se(self.delta_poc[0])
            if pps.pic_order_present and not self.field:
                w.se(self.delta_poc[1])
        if pps.redundant_pic_cnt_present:
            w.ue(self.redundant)
        kind = self.slice_type % 5
        if kind == 1:
            w.u(self.direct_spatial, 1)
        if kind in (0, 1, 3):
            w.u(self.override, 1)
            if self.override:
                w.ue(self.l0 - 1)
                if kind == 1:
                    w.ue(self.l1 - 1)
        for lx in ((0, 1) if kind == 1 else (0,) if kind in (0, 3) else ()):
            cmds = self.reorder[lx]
            w.u(1 if cmds is not None else 0, 1)
            if cmds is not None:
                for idc, v in cmds:
                    w.ue(idc)
                    w.ue(v)
                w.ue(3)
        if self.ref_idc:
            if self.nal_type == 5:
                w.u(self.no_output, 1)
                w.u(self.long_term, 1)
            else:
                w.u(1 if self.mmco is not None else 0, 1)
                if self.mmco is not None:
                    for op, args in self.mmco:
                        w.ue(op)
                        for a in args:
                            w.ue(a)
                    w.ue(0)
        w.se(self.qp_delta)
        if pps.deblocking_control:
            w.ue(self.deblock[0])
            if self.deblock[0] != 1:
                w.se(self.deblock[1])
                w.se(self.deblock[2])
        d = Reader(self.data.data, self.data.pos)
        w.copy(d, self.data_bits)
        return w.rbsp()


class Stream:
    """A stream's units with its parameter sets; slices parsed against them."""

    def __init__(self, path):
        self.units = [unescape(u) for u in split_annexb(open(path, "rb").read())]
        self.sps = self.pps = None
        for u in self.units:
            if u[0] & 31 == 7 and self.sps is None:
                self.sps = Sps().parse(u)
            elif u[0] & 31 == 8 and self.pps is None:
                self.pps = Pps().parse(u)

    def slices(self):
        """(index, Slice) for every slice unit."""
        return [(i, Slice().parse(u, self.sps, self.pps)) for i, u in enumerate(self.units) if u[0] & 31 in (1, 5)]


def x264(name, size, frames, options, source_filter=""):
    """Encodes noisy testsrc2 with the x264 tool into NAME."""
    import subprocess
    vf = "noise=alls=24:allf=t+u" + ("," + source_filter if source_filter else "")
    src = subprocess.Popen(["ffmpeg", "-v", "error", "-nostdin", "-f", "lavfi", "-i",
                            "testsrc2=size=%s:rate=25" % size, "-frames:v", str(frames), "-vf", vf,
                            "-pix_fmt", "yuv420p", "-f", "yuv4mpegpipe", "-"], stdout=subprocess.PIPE)
    # X264_EXTRA: options added to every encode (the pipeline fixtures turn the loop filter off).
    import os
    options = options + os.environ.get("X264_EXTRA", "").split()
    subprocess.run(["x264", "--quiet", "--demuxer", "y4m", "--threads", "1", "--crf", "30"] + options +
                   ["-o", name, "-"], stdin=src.stdout, check=True, stderr=subprocess.DEVNULL)
    src.wait()
