#!/usr/bin/env python3
# Makes the fixtures of deblocking at display: streams coded without the loop filter (every slice
# disable_deblocking_filter_idc 1), which the tests tag for deblocking at display, and ffmpeg's truth of
# what the display shows: each picture deblocked by the standard filter (idc 0, offsets 0) while the
# pictures it predicts from stay as decoded.
#   display_deblock_prog   progressive, CAVLC, two B pictures between references, 96x64, 8 pictures;
#   display_deblock_mbaff  the same as interlaced MBAFF frames (libx264 interlaced=1);
#   display_deblock_crop   progressive, 90x50 (cropped on the right and at the bottom);
#   display_deblock_paff   truth only, for the field pairs of ../pipeline/paff.264 (see paff() below).
# For a non-reference picture the truth is ffmpeg's decode of the stream with that picture's slices
# rewritten to idc 0; for a reference picture, of the stream cut after it, its slices rewritten (it is
# then the last picture shown). Beside each NAME.264:
#   NAME.display.md5  the deblocked pictures, "INDEX MD5" in display order (yuv420p frames);
#   NAME.plain.md5    ffmpeg's decode of the stream as it is;
#   NAME.order.txt    each picture's place in display order, one line a picture in decode order.
# Run from anywhere: ./make_display_deblock.py (needs Debian's ffmpeg).
import hashlib
import os
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "buffers"))
import h264_rewrite as hr  # noqa: E402

CASES = [
    ("display_deblock_prog", "96x64", ""),
    ("display_deblock_mbaff", "96x64", ":interlaced=1"),
    ("display_deblock_crop", "90x50", ""),
]


def encode(path, size, extra):
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-nostdin", "-f", "lavfi", "-i", "testsrc2=size=%s:rate=25" % size,
                    "-frames:v", "8", "-vf", "noise=alls=20:allf=t+u", "-pix_fmt", "yuv420p", "-c:v", "libx264",
                    "-threads", "1", "-crf", "34", "-x264-params",
                    "cabac=0:bframes=2:b-pyramid=0:ref=2:weightp=0:no-deblock=1:keyint=8:scenecut=0" + extra,
                    "-profile:v", "main", "-fflags", "+bitexact", "-f", "h264", path], check=True)


def frames(data, tmp):
    """ffmpeg's yuv420p frames of an Annex B stream, in display order."""
    path = os.path.join(tmp, "cut.264")
    with open(path, "wb") as f:
        f.write(data)
    raw = subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-f", "h264", "-i", path, "-pix_fmt", "yuv420p",
                          "-f", "rawvideo", "-"], check=True, capture_output=True).stdout
    return raw


def paff():
    """The picture pipeline's field pairs (../pipeline/paff.264: CAVLC I and P fields, each field predicting
    from the previous field of its parity): a frame's truth is the stream cut after its second field with
    both of its fields rewritten."""
    path = os.path.join(here, "..", "pipeline", "paff.264")
    stream = hr.Stream(path)
    w, h = 16 * stream.sps.width_mbs, 32 * stream.sps.height_map_units
    frame_bytes = w * h * 3 // 2
    fields = [i for i, s in stream.slices() if s.first_mb == 0]
    assert all(s.deblock == (1,) and s.field for _, s in stream.slices())
    picture_of = {}
    for i, _ in stream.slices():
        picture_of[i] = max(k for k, f in enumerate(fields) if f <= i)

    def build(deblocked, upto):
        out = []
        for i, u in enumerate(stream.units):
            p = picture_of.get(i)
            if p is not None and p > upto:
                continue
            if p in deblocked:
                s = hr.Slice().parse(u, stream.sps, stream.pps)
                s.deblock = (0, 0, 0)
                u = s.write(stream.sps, stream.pps)
            out.append(u)
        return hr.join_annexb(out)

    display = []
    with tempfile.TemporaryDirectory() as tmp:
        plain = frames(open(path, "rb").read(), tmp)
        for n in range(len(fields) // 2):
            both = frames(build({2 * n, 2 * n + 1}, 2 * n + 1), tmp)[-frame_bytes:]
            second = frames(build({2 * n + 1}, 2 * n + 1), tmp)[-frame_bytes:]
            # The second field does not predict from the first: its rows are the same either way.
            parity = 1 if hr.Slice().parse(stream.units[fields[2 * n + 1]], stream.sps, stream.pps).bottom else 0
            rows = lambda f: [f[r * w:(r + 1) * w] for r in range(parity, h, 2)]
            assert rows(both) == rows(second)
            display.append(both)
    count = len(fields) // 2
    assert len(plain) == count * frame_bytes
    name = "display_deblock_paff"
    with open(os.path.join(here, name + ".order.txt"), "w") as f:
        f.write("".join("%d\n" % n for n in range(count)))
    for suffix, pictures in (("display", display),
                             ("plain", [plain[j * frame_bytes:(j + 1) * frame_bytes] for j in range(count)])):
        with open(os.path.join(here, "%s.%s.md5" % (name, suffix)), "w") as f:
            for j, p in enumerate(pictures):
                f.write("%d %s\n" % (j, hashlib.md5(p).hexdigest()))


def main():
    paff()
    for name, size, extra in CASES:
        w, h = map(int, size.split("x"))
        frame_bytes = w * h * 3 // 2
        path = os.path.join(here, name + ".264")
        encode(path, size, extra)
        stream = hr.Stream(path)
        # The picture of every slice unit (a new one at first_mb_in_slice 0), and which are references.
        picture_of, refs, pocs, count = {}, [], [], -1
        for i, s in stream.slices():
            if s.first_mb == 0:
                count += 1
                refs.append(s.ref_idc != 0)
                pocs.append(s.poc_lsb)
            assert s.deblock == (1,), "coded without the loop filter"
            picture_of[i] = count

        def build(deblocked, upto=None):
            out = []
            for i, u in enumerate(stream.units):
                p = picture_of.get(i)
                if p is not None and upto is not None and p > upto:
                    continue
                if p is not None and p in deblocked:
                    s = hr.Slice().parse(u, stream.sps, stream.pps)
                    s.deblock = (0, 0, 0)
                    u = s.write(stream.sps, stream.pps)
                out.append(u)
            return hr.join_annexb(out)

        types = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "frame=pict_type", "-of", "csv=p=0",
                                path], check=True, capture_output=True, text=True).stdout
        types = [t for t in types.replace(",", " ").split() if t in ("I", "P", "B")]
        with tempfile.TemporaryDirectory() as tmp:
            plain = frames(open(path, "rb").read(), tmp)
            non_ref = frames(build({p for p in range(count + 1) if not refs[p]}), tmp)
            ref_truth = []
            for p in range(count + 1):
                if refs[p]:
                    cut = frames(build({p}, upto=p), tmp)
                    ref_truth.append(cut[-frame_bytes:])
        assert len(types) == count + 1 and len(plain) == (count + 1) * frame_bytes
        display, r = [], 0
        for j, t in enumerate(types):
            if t in ("I", "P"):
                display.append(ref_truth[r])
                r += 1
            else:
                display.append(non_ref[j * frame_bytes:(j + 1) * frame_bytes])
        ranks = sorted(range(count + 1), key=lambda p: pocs[p])
        assert [types[ranks.index(p)] in ("I", "P") for p in range(count + 1)] == refs
        with open(os.path.join(here, name + ".order.txt"), "w") as f:
            f.write("".join("%d\n" % ranks.index(p) for p in range(count + 1)))
        for suffix, pictures in (("display", display),
                                 ("plain", [plain[j * frame_bytes:(j + 1) * frame_bytes] for j in range(len(types))])):
            with open(os.path.join(here, "%s.%s.md5" % (name, suffix)), "w") as f:
                for j, p in enumerate(pictures):
                    f.write("%d %s\n" % (j, hashlib.md5(p).hexdigest()))
        assert display != [plain[j * frame_bytes:(j + 1) * frame_bytes] for j in range(len(types))]


if __name__ == "__main__":
    main()
