#!/usr/bin/env python3
"""The H.264 encoder against x264 (ffmpeg's libx264, Debian's) on the same pictures: rate accuracy,
multipass against single pass, BD-rate and speed, as one table.

Clips (made once in the scratch directory, 125 pictures at 25 a second, 720p and 1080p):
  ts   ffmpeg's testsrc2
  nat  a natural-looking clip: a smooth plasma picture of twice the size, zoomed and panned,
       with light temporal noise
Each is a '2vuy' movie for ours (read in place) and a 4:2:0 y4m for x264; the luma of both is the
same samples, and every quality figure is the mean over the pictures of each picture's PSNR-Y of
ffmpeg's decoding against the y4m.

Parts (--parts, comma separated; all by default):
  rate     each rate mode (single pass -30 2, version 2 -30 32, version 1 -30 1, presets -101 s
           and -101 b, and two passes of `vistrel encode --codec avc1 --bitrate`) at 0.3, 1 and
           4 Mbit/s on both 720p clips: the rate over the target, and the pictures whose buffer
           slack went negative
  multi    `vistrel encode --codec avc1 --bitrate R` in one pass and in --passes 2 at 0.5, 1, 2
           and 4 Mbit/s: the BD-rate of two passes against one
  bd       the default settings (CAVLC, one reference) and CABAC + High 8x8 + two references,
           single-pass controller, at four rates, against x264 veryfast and medium (ABR at the
           same rates): BD-rate of PSNR-Y (negative: ours needs fewer bits)
  speed    frames a second, ours against x264, one run each: the fast settings (-67 -34 1, CABAC,
           High 8x8) against veryfast, CABAC + High 8x8 + two references against medium, on one
           thread and on all; both sizes
  threads  the fast settings at 1080p on 1, 2, 4, 8 and 15 threads (one slice a thread): the
           speed-up over one thread

Our frames a second are the whole `vistrel h264enc` run (reading the '2vuy' movie included), x264's
the whole ffmpeg run (reading the y4m included). A figure measured on a loaded machine is noisy: the
load average is printed beside each speed part.
"""
import argparse
import concurrent.futures
import math
import os
import re
import subprocess
import sys
import time

FRAMES = 125
FPS = 25
SIZES = {"720": (1280, 720), "1080": (1920, 1080)}
FAST = "-67 -34 1 -37 1 -153 100 -152 1"
QUALITY = "-37 1 -153 100 -152 1 -32 2"
FF = ["ffmpeg", "-hide_banner", "-nostdin", "-v", "error", "-y"]


def run(cmd, **kw):
    r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, **kw)
    if r.returncode != 0:
        raise RuntimeError(" ".join(cmd) + "\n" + r.stdout[-2000:])
    return r.stdout


def make_clips(scratch, size_key):
    w, h = SIZES[size_key]
    out = {}
    for clip in ("ts", "nat"):
        y4m = os.path.join(scratch, f"{clip}{size_key}.y4m")
        mov = os.path.join(scratch, f"{clip}{size_key}.mov")
        if not os.path.exists(y4m):
            if clip == "ts":
                run(FF + ["-f", "lavfi", "-i", f"testsrc2=size={w}x{h}:rate={FPS}", "-frames:v", str(FRAMES),
                          "-pix_fmt", "yuv420p", y4m])
            else:
                png = os.path.join(scratch, f"plasma{size_key}.png")
                lum = ("128+50*sin(X/(97*S)+2*sin(Y/(151*S)))*cos(Y/(71*S))+35*sin((X+Y)/(43*S))"
                       "+20*sin(hypot(X-900*S,Y-600*S)/(29*S))+6*sin(X/(3.1*S))*sin(Y/(4.3*S))").replace(
                           "S", str(w / 1280))
                run(FF + ["-f", "lavfi", "-i", f"nullsrc=s={2 * w}x{2 * h}:d=1,format=yuv444p,geq=lum='{lum}'"
                          ":cb='128+40*sin(X/181)*cos(Y/113)':cr='128+40*cos((X-Y)/139)'", "-frames:v", "1", png])
                zoom = (f"zoompan=z='1+0.004*on':x='iw/2-iw/zoom/2+(on-62)*{w / 640:.3f}'"
                        f":y='ih/2-ih/zoom/2+(on-62)*{h / 720:.3f}':d={FRAMES}:s={w}x{h}:fps={FPS}")
                run(FF + ["-loop", "1", "-i", png, "-vf", f"{zoom},noise=alls=3:allf=t,format=yuv420p",
                          "-frames:v", str(FRAMES), y4m])
                os.remove(png)
        if not os.path.exists(mov):
            run(FF + ["-i", y4m, "-c:v", "rawvideo", "-pix_fmt", "uyvy422", "-tag:v", "2vuy", mov])
        out[clip] = (y4m, mov)
    return out


def psnr_y(coded, y4m):
    """The mean of the pictures' PSNR-Y of ffmpeg's decoding of `coded` against `y4m`."""
    stats = coded + ".psnr"
    run(FF + ["-i", coded, "-i", y4m, "-lavfi",
              f"[0:v]format=yuv420p[a];[1:v]format=yuv420p[b];[a][b]psnr=shortest=1:stats_file={stats}", "-f", "null", "-"])
    with open(stats) as f:
        text = f.read()
    os.remove(stats)
    values = [float(m.group(1)) if m.group(1) != "inf" else 100.0
              for m in re.finditer(r"psnr_y:(\S+)", text)]
    if len(values) != FRAMES:
        raise RuntimeError(f"{coded}: {len(values)} pictures decoded, not {FRAMES}")
    return sum(values) / len(values)


def stream_bits(path):
    if path.endswith(".mov"):
        out = run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "packet=size",
                   "-of", "csv=p=0", path])
        return 8 * sum(int(x) for x in out.split())
    return 8 * os.path.getsize(path)


def rate_of(path):
    return stream_bits(path) / (FRAMES / FPS)


class Bench:
    def __init__(self, args):
        self.vistrel = args.vistrel
        self.scratch = args.scratch
        self.jobs = args.jobs
        self.counter = 0

    def out(self, ext):
        self.counter += 1
        return os.path.join(self.scratch, f"out{os.getpid()}_{self.counter}.{ext}")

    def ours(self, mov, options, stats=True):
        """Our encoding through h264enc: (path, seconds, stats text); timed runs go without --stats
        (which measures each picture's PSNR)."""
        path = self.out("264")
        start = time.monotonic()
        text = run([self.vistrel, "h264enc", mov, path] + (["--stats"] if stats else []) + ["--options", options])
        return path, time.monotonic() - start, text

    def session(self, mov, bits, passes):
        path = self.out("mov")
        cmd = [self.vistrel, "encode", mov, path, "--codec", "avc1", "--bitrate", str(bits)]
        if passes > 1:
            cmd += ["--passes", str(passes)]
        start = time.monotonic()
        run(cmd)
        return path, time.monotonic() - start

    def x264(self, y4m, preset, bits, threads):
        path = self.out("264")
        start = time.monotonic()
        run(FF + ["-threads", "1", "-i", y4m, "-c:v", "libx264", "-preset", preset, "-b:v", str(bits),
                  "-threads", str(threads), "-f", "h264", path])
        return path, time.monotonic() - start

    def parallel(self, work):
        with concurrent.futures.ThreadPoolExecutor(self.jobs) as pool:
            return list(pool.map(lambda f: f(), work))


def bd_rate(reference, test):
    """Bjontegaard rate difference (a fraction) of `test` against `reference`, lists of (rate, dB)."""
    def fit(points):
        xs = [q for _, q in points]
        ys = [math.log10(r) for r, _ in points]
        n = 4
        a = [[sum(x ** (i + j) for x in xs) for j in range(n)] + [sum(y * x ** i for x, y in zip(xs, ys))]
             for i in range(n)]
        for c in range(n):
            p = max(range(c, n), key=lambda r: abs(a[r][c]))
            a[c], a[p] = a[p], a[c]
            for r in range(n):
                if r != c:
                    f = a[r][c] / a[c][c]
                    a[r] = [v - f * u for v, u in zip(a[r], a[c])]
        return [a[i][n] / a[i][i] for i in range(n)]

    def integral(c, lo, hi):
        prim = lambda x: sum(c[i] * x ** (i + 1) / (i + 1) for i in range(4))
        return prim(hi) - prim(lo)

    lo = max(min(q for _, q in reference), min(q for _, q in test))
    hi = min(max(q for _, q in reference), max(q for _, q in test))
    if hi <= lo:
        return float("nan")
    return 10 ** ((integral(fit(test), lo, hi) - integral(fit(reference), lo, hi)) / (hi - lo)) - 1


def load():
    return os.getloadavg()[0]


def part_rate(b, clips):
    print("## Rate accuracy (720p, 125 pictures): rate over target, negative buffer slack pictures")
    modes = [("single pass -30 2", "-30 2"), ("version 2 -30 32", "-30 32"), ("version 1 -30 1", "-30 1"),
             ("-101 s", "-101 s"), ("-101 b", "-101 b"), ("-101 s -72 (buffer 0.5 s)", "-101 s -72 0.5 {r} 0 0 0")]
    rates = [300000, 1000000, 4000000]
    work, keys = [], []
    for clip, (y4m, mov) in clips.items():
        for name, opts in modes:
            for r in rates:
                options = f"-20 {r} " + opts.format(r=r)
                work.append(lambda mov=mov, options=options: b.ours(mov, options))
                keys.append((clip, name, r))
        for r in rates:
            work.append(lambda mov=mov, r=r: b.session(mov, r, 2))
            keys.append((clip, "encode --passes 2", r))
    results = b.parallel(work)
    table = {}
    for key, res in zip(keys, results):
        path = res[0]
        under = res[2].count("cpb_slack=-") if len(res) > 2 else 0
        table[key] = (rate_of(path) / key[2], under)
        os.remove(path)
    names = [n for n, _ in modes] + ["encode --passes 2"]
    print("| mode | " + " | ".join(f"{c} {r / 1e6:g}M" for c in clips for r in rates) + " |")
    print("|---" * (1 + len(clips) * len(rates)) + "|")
    worst = 0
    for n in names:
        cells = []
        for c in clips:
            for r in rates:
                ratio, under = table[(c, n, r)]
                worst = max(worst, abs(ratio - 1))
                cells.append(f"{ratio:.3f}" + (f" ({under} under)" if under else ""))
        print(f"| {n} | " + " | ".join(cells) + " |")
    print(f"worst: {100 * worst:.1f} % off\n")


def part_multi(b, clips):
    print("## Multipass (vistrel encode --codec avc1 --bitrate, 720p): two passes against one")
    rates = [500000, 1000000, 2000000, 4000000]
    work, keys = [], []
    for clip, (y4m, mov) in clips.items():
        for passes in (1, 2):
            for r in rates:
                work.append(lambda mov=mov, r=r, passes=passes: b.session(mov, r, passes))
                keys.append((clip, passes, r, y4m))
    results = b.parallel(work)
    points = {}
    for (clip, passes, r, y4m), (path, _) in zip(keys, results):
        points.setdefault((clip, passes), []).append((rate_of(path), psnr_y(path, y4m)))
        os.remove(path)
    for clip in clips:
        one, two = points[(clip, 1)], points[(clip, 2)]
        print(f"{clip}: one pass " + ", ".join(f"{r / 1e3:.0f}k {q:.2f}" for r, q in one))
        print(f"{clip}: two passes " + ", ".join(f"{r / 1e3:.0f}k {q:.2f}" for r, q in two))
        print(f"{clip}: BD-rate of two passes against one {100 * bd_rate(one, two):+.1f} %")
    print()


def part_bd(b, clips_by_size):
    print("## BD-rate of PSNR-Y against x264 (ABR at the same rates, one thread each)")
    configs = [("default (CAVLC, 1 ref)", ""), ("CABAC + High 8x8 + 2 refs", QUALITY), ("fast settings", FAST)]
    for size, clips in clips_by_size.items():
        scale = 1 if size == "720" else 2
        rates = [scale * r for r in (500000, 1000000, 2000000, 4000000)]
        work, keys = [], []
        for clip, (y4m, mov) in clips.items():
            for name, opts in configs:
                for r in rates:
                    work.append(lambda mov=mov, o=f"-20 {r} -30 2 -35 1 {opts}": b.ours(mov, o))
                    keys.append((clip, name, y4m))
            for preset in ("veryfast", "medium"):
                for r in rates:
                    work.append(lambda y4m=y4m, preset=preset, r=r: b.x264(y4m, preset, r, 1))
                    keys.append((clip, "x264 " + preset, y4m))
        results = b.parallel(work)
        points = {}
        for (clip, name, y4m), res in zip(keys, results):
            points.setdefault((clip, name), []).append((rate_of(res[0]), psnr_y(res[0], y4m)))
            os.remove(res[0])
        for clip in clips:
            for name in [n for n, _ in configs] + ["x264 veryfast", "x264 medium"]:
                print(f"{size}p {clip} {name}: " +
                      ", ".join(f"{r / 1e3:.0f}k {q:.2f}" for r, q in points[(clip, name)]))
            for name, _ in configs:
                vf = bd_rate(points[(clip, "x264 veryfast")], points[(clip, name)])
                md = bd_rate(points[(clip, "x264 medium")], points[(clip, name)])
                print(f"{size}p {clip} {name}: BD-rate {100 * vf:+.1f} % against veryfast, {100 * md:+.1f} % "
                      "against medium")
    print()


def part_speed(b, clips_by_size):
    threads = os.cpu_count() or 1
    print(f"## Speed (frames a second, one run each, serial; load {load():.1f} at the start)")
    print("| size clip | settings | threads | ours fps | x264 fps | ratio |")
    print("|---|---|---|---|---|---|")
    for size, clips in clips_by_size.items():
        rate = 1000000 if size == "720" else 2000000
        for clip, (y4m, mov) in clips.items():
            for name, opts, preset in (("fast", FAST, "veryfast"), ("CABAC+High+2 refs", QUALITY, "medium")):
                for t in (1, threads):
                    o = f"-20 {rate} -30 2 {opts} -35 {t}" + (f" -34 {t}" if t > 1 else "")
                    path, ours, _ = b.ours(mov, o, stats=False)
                    os.remove(path)
                    path, theirs = b.x264(y4m, preset, rate, t)
                    os.remove(path)
                    print(f"| {size}p {clip} | {name} | {t} | {FRAMES / ours:.1f} | {FRAMES / theirs:.1f} | "
                          f"{theirs / ours:.2f} |")
    print(f"(load {load():.1f} at the end)\n")


def part_threads(b, clips_by_size):
    clips = clips_by_size.get("1080")
    if not clips:
        return
    print(f"## Thread scaling, fast settings at 1080p (one slice a thread; load {load():.1f} at the start)")
    y4m, mov = clips["ts"]
    base = None
    for t in (1, 2, 4, 8, os.cpu_count() or 1):
        o = f"-20 2000000 -30 2 -67 -37 1 -153 100 -152 1 -35 {t} -34 {t}"
        path, seconds, _ = b.ours(mov, o, stats=False)
        os.remove(path)
        base = base or seconds
        print(f"{t} threads: {FRAMES / seconds:.1f} fps, {base / seconds:.2f}x one thread")
    print(f"(load {load():.1f} at the end)\n")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    root = os.path.normpath(os.path.join(here, "..", "..", ".."))
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--vistrel", default=os.path.join(root, "build", "release", "tools", "vistrel"))
    ap.add_argument("--scratch", default="/tmp/vistrel_x264_table", help="clips and outputs (about 3 GB)")
    ap.add_argument("--parts", default="rate,multi,bd,speed,threads")
    ap.add_argument("--sizes", default="720,1080")
    ap.add_argument("--jobs", type=int, default=4, help="encodes at once in the rate, multi and bd parts")
    args = ap.parse_args()
    os.makedirs(args.scratch, exist_ok=True)
    b = Bench(args)
    clips_by_size = {s: make_clips(args.scratch, s) for s in args.sizes.split(",")}
    parts = args.parts.split(",")
    if "rate" in parts:
        part_rate(b, clips_by_size.get("720") or make_clips(args.scratch, "720"))
    if "multi" in parts:
        part_multi(b, clips_by_size.get("720") or make_clips(args.scratch, "720"))
    if "bd" in parts:
        part_bd(b, clips_by_size)
    if "speed" in parts:
        part_speed(b, clips_by_size)
    if "threads" in parts:
        part_threads(b, clips_by_size)


if __name__ == "__main__":
    sys.exit(main())
