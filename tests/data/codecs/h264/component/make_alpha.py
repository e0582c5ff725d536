#!/usr/bin/env python3
# Makes the alpha-plane fixture of the H.264 decompressor component tests: one Annex B stream whose
# pictures carry an auxiliary (alpha) coded picture each, built from two streams of ffmpeg's libx264:
#   - the primary pictures: noisy testsrc2, 4:2:0, CAVLC, I then P pictures, 64x48;
#   - the alpha plane: another noisy picture, 4:0:0 (High profile), CAVLC, every picture intra.
# The alpha stream's slices become auxiliary slices (NAL unit type 19) of the primary stream: each header
# is written again for the primary's parameter sets (its frame_num, IDR status and order count, its picture
# parameter set, the QP delta moved to the primary's initial QP); the slice data is copied bit for bit.
# A sequence parameter set extension (NAL unit type 13: alpha, 8 bits, opaque 255, transparent 0) follows
# the primary's sequence parameter set.
#
# Writes:
#   alpha_movie.264    the muxed stream: SPS, SPS extension, PPS, then per picture its primary slices and
#                      its auxiliary slices;
#   alpha_primary.yuv  ffmpeg's decode of the muxed stream (which passes auxiliary slices over): yuv420p
#                      frames, checked here to be its decode of the primary stream alone;
#   alpha_plane.gray   ffmpeg's decode of the alpha stream: each frame's luma plane, 8 bits a sample.
# Run from anywhere: ./make_alpha.py (needs Debian's ffmpeg).
import os
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "buffers"))
import h264_rewrite as hr  # noqa: E402

WIDTH, HEIGHT, FRAMES = 64, 48, 4


def encode(path, source, pix_fmt, params, extra=()):
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-nostdin", "-f", "lavfi", "-i",
                    "testsrc2=size=%dx%d:rate=25" % (WIDTH, HEIGHT), "-frames:v", str(FRAMES), "-vf", source,
                    "-pix_fmt", pix_fmt, "-c:v", "libx264", "-threads", "1", "-crf", "22", "-x264-params",
                    params] + list(extra) + ["-fflags", "+bitexact", "-f", "h264", path], check=True)


def decode(path):
    """ffmpeg's frames of path as it outputs them, and the pixel format."""
    fmt = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                          "stream=pix_fmt", "-of", "default=nw=1:nk=1", path],
                         check=True, capture_output=True, text=True).stdout.strip()
    raw = subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-i", path, "-f", "rawvideo", "-"],
                         check=True, capture_output=True).stdout
    return raw, fmt


class HighSps:
    """The fields of a High-profile sequence parameter set that slice headers need."""

    def parse(self, rbsp):
        r = hr.Reader(rbsp, 8)
        self.profile_idc = r.u(8)
        r.u(16)
        self.id = r.ue()
        if self.profile_idc in (100, 110, 122, 244, 44, 83, 86, 118, 128):
            self.chroma_format_idc = r.ue()
            if self.chroma_format_idc == 3:
                r.u(1)
            r.ue()
            r.ue()
            r.u(1)
            if r.u(1):
                raise ValueError("scaling matrices")
        self.log2_max_frame_num = r.ue() + 4
        self.poc_type = r.ue()
        if self.poc_type == 0:
            self.log2_max_poc_lsb = r.ue() + 4
        elif self.poc_type == 1:
            raise ValueError("order count type 1")
        r.ue()
        r.u(1)
        r.ue()
        r.ue()
        self.frame_mbs_only = r.u(1)
        if not self.frame_mbs_only:
            raise ValueError("fields")
        return self


def init_qp(pps_rbsp):
    r = hr.Reader(pps_rbsp, 8)
    r.ue()
    r.ue()
    r.u(2)
    r.ue()
    r.ue()
    r.ue()
    r.u(3)
    return 26 + r.se()


def sps_extension(sps_id):
    w = hr.Writer()
    w.u(0x6D, 8)  # nal_ref_idc 3, type 13
    w.ue(sps_id)
    w.ue(1)  # aux_format_idc: alpha
    w.ue(0)  # bit_depth_aux_minus8
    w.u(0, 1)  # alpha_incr_flag
    w.u(255, 9)  # alpha_opaque_value
    w.u(0, 9)  # alpha_transparent_value
    w.u(0, 1)  # additional_extension_flag
    return w.rbsp()


def pictures(units, kinds=(1, 5)):
    """The slice units grouped by picture (a new picture at first_mb_in_slice 0)."""
    out = []
    for u in units:
        if u[0] & 31 not in kinds:
            continue
        if hr.Reader(u, 8).ue() == 0:
            out.append([])
        out[-1].append(u)
    return out


def main():
    with tempfile.TemporaryDirectory() as tmp:
        primary_path = os.path.join(tmp, "primary.264")
        alpha_path = os.path.join(tmp, "alpha.264")
        encode(primary_path, "noise=alls=16:allf=t+u", "yuv420p",
               "cabac=0:bframes=0:ref=1:weightp=0:8x8dct=0:keyint=%d:scenecut=0" % FRAMES)
        encode(alpha_path, "hflip,noise=alls=24:allf=t+u,format=gray", "gray",
               "cabac=0:bframes=0:8x8dct=0:keyint=1:scenecut=0", ["-profile:v", "high"])

        primary = hr.Stream(primary_path)
        alpha_units = [hr.unescape(u) for u in hr.split_annexb(open(alpha_path, "rb").read())]
        a_sps = HighSps().parse(next(u for u in alpha_units if u[0] & 31 == 7))
        a_pps_rbsp = next(u for u in alpha_units if u[0] & 31 == 8)
        a_pps = hr.Pps().parse(a_pps_rbsp)
        p_sps_rbsp = next(u for u in primary.units if u[0] & 31 == 7)
        p_pps_rbsp = next(u for u in primary.units if u[0] & 31 == 8)
        qp_shift = init_qp(a_pps_rbsp) - init_qp(p_pps_rbsp)

        primary_pics = pictures(primary.units)
        alpha_pics = pictures(alpha_units)
        assert len(primary_pics) == len(alpha_pics) == FRAMES, (len(primary_pics), len(alpha_pics))
        out = [p_sps_rbsp, sps_extension(primary.sps.id), p_pps_rbsp]
        for p_units, a_units in zip(primary_pics, alpha_pics):
            first = hr.Slice().parse(p_units[0], primary.sps, primary.pps)
            out.extend(p_units)
            for u in a_units:
                s = hr.Slice().parse(u, a_sps, a_pps)
                assert s.kind == 2, "the alpha pictures are intra"
                s.ref_idc = first.ref_idc
                # Written in the IDR form when the primary picture is an IDR picture, then typed 19.
                s.nal_type = 5 if first.nal_type == 5 else 1
                s.pps_id = primary.pps.id
                s.frame_num = first.frame_num
                s.idr_pic_id = first.idr_pic_id
                s.poc_lsb, s.delta_bottom, s.delta_poc = first.poc_lsb, first.delta_bottom, first.delta_poc
                s.no_output = s.long_term = 0
                s.mmco = None
                s.qp_delta += qp_shift
                if s.deblock is None:
                    s.deblock = (0, 0, 0)
                rbsp = bytearray(s.write(primary.sps, primary.pps))
                rbsp[0] = (rbsp[0] & 0xE0) | 19
                out.append(bytes(rbsp))
        muxed = os.path.join(here, "alpha_movie.264")
        with open(muxed, "wb") as f:
            f.write(hr.join_annexb(out))

        frames, fmt = decode(muxed)
        alone, _ = decode(primary_path)
        assert fmt == "yuv420p" and frames == alone, "ffmpeg decodes the muxed primary as the primary alone"
        assert len(frames) == FRAMES * WIDTH * HEIGHT * 3 // 2
        with open(os.path.join(here, "alpha_primary.yuv"), "wb") as f:
            f.write(frames)

        planes, fmt = decode(alpha_path)
        per = len(planes) // FRAMES
        assert per in (WIDTH * HEIGHT, WIDTH * HEIGHT * 3 // 2), (fmt, per)
        with open(os.path.join(here, "alpha_plane.gray"), "wb") as f:
            for k in range(FRAMES):
                f.write(planes[k * per:k * per + WIDTH * HEIGHT])


if __name__ == "__main__":
    main()
