#!/bin/sh
# The speed table: each whole command of the tool side by side with its peer's, as a user runs them.
# Every pair runs once to warm up, then ROUNDS times with the order rotated (ours first, then the
# peer's first, in turn); a row's figure is the median wall time of each side and the ratio ours/peer
# of the medians (lower is better), and each side's processor time (user + system of the process)
# beside it, to show how many processors it kept busy, and the machine's load average as the row ends
# (on a shared machine a row run under another load is another measurement). The GIF row's ratio is of
# processor time.
#
# Rows (pick them by KEY; all by default):
#   h264-y420      300 1080p H.264 frames with B pictures, decode --depth y420 --raw -: with --threads 1
#                  against ffmpeg -threads 1, and on every thread against ffmpeg on every thread
#                  (-f rawvideo -pix_fmt yuv420p)
#   h264-argb      the same to 32-bit ARGB (decode --framemd5) with --threads 1 against ffmpeg -threads 1
#                  -f framemd5, and on every thread against ffmpeg on every thread
#   2vuy-argb      60 uncompressed 1080p '2vuy' frames to 32-bit ARGB, decode --raw -, with --threads 1
#                  against ffmpeg -threads 1 -pix_fmt argb -f rawvideo, and on every thread against ffmpeg
#                  on every thread (the YUV transfer codec's conversion)
#   jpeg-raw       a 12 MP JPEG, decode --out -, against djpeg -outfile /dev/null
#   jpeg-png       the same JPEG, decode --png DIR, against ffmpeg writing one PNG
#   h264-png       the 300 frames, decode --png DIR, against ffmpeg writing PNG files
#   gif            a 1080p GIF, decode --out, against gif2rgb (processor time)
#   bmp-jpeg       a 12 MP BMP, encode --codec jpeg, against cjpeg at the quality whose file is
#                  nearest ours in size
# The sources are ffmpeg's testsrc2 pattern, made once in FOLDER (kept when given, reused when there).
#
# Usage: bench/tools/peer_speed_bench.sh [VISTREL [FOLDER [ROUNDS [KEY...]]]]
#   VISTREL defaults to build/release/tools/vistrel, FOLDER to a temporary folder, ROUNDS to 5.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
vistrel=${1:-$root/build/release/tools/vistrel}
folder=${2:-}
rounds=${3:-5}
[ $# -gt 3 ] && shift 3 || set --
if [ -z "$folder" ]; then
    folder=$(mktemp -d)
    trap 'rm -rf "$folder"' EXIT
fi
mkdir -p "$folder"
for tool in ffmpeg djpeg cjpeg gif2rgb python3; do
    command -v "$tool" > /dev/null || { echo "peer_speed_bench: $tool is needed" >&2; exit 1; }
done

fixture() {  # fixture FILE COMMAND...: the fixture once
    out=$1
    shift
    [ -s "$folder/$out" ] || "$@" > /dev/null 2>&1 || { echo "peer_speed_bench: cannot make $out" >&2; exit 1; }
}
ff="ffmpeg -y -v error -f lavfi -i"
fixture src.ppm $ff "testsrc2=size=4000x3000:rate=1" -frames:v 1 -pix_fmt rgb24 "$folder/src.ppm"
fixture src.bmp $ff "testsrc2=size=4000x3000:rate=1" -frames:v 1 -pix_fmt bgr24 "$folder/src.bmp"
fixture big.jpg cjpeg -quality 90 -outfile "$folder/big.jpg" "$folder/src.ppm"
fixture h264.mov $ff "testsrc2=size=1920x1080:rate=30" -frames:v 300 -c:v libx264 -preset medium \
    -bf 3 -pix_fmt yuv420p -an "$folder/h264.mov"
fixture uyvy.mov $ff "testsrc2=size=1920x1080:rate=30" -frames:v 60 -c:v rawvideo -pix_fmt uyvy422 \
    -tag:v 2vuy "$folder/uyvy.mov"
fixture src.gif $ff "testsrc2=size=1920x1080:rate=1:duration=1" -frames:v 1 \
    -vf "split[a][b];[a]palettegen[p];[b][p]paletteuse" "$folder/src.gif"

exec python3 - "$vistrel" "$folder" "$rounds" "$@" << 'EOF'
import os, shutil, statistics, subprocess, sys, time

vistrel, folder, rounds, chosen = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4:]
f = lambda name: os.path.join(folder, name)
null = "/dev/null"

def run(argv, before=None):
    """Wall and processor seconds of one run; fails loudly on a failed run."""
    if before:
        before()
    start = time.monotonic()
    p = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    err = p.stderr.read().decode(errors="replace")
    _, status, usage = os.wait4(p.pid, 0)
    wall = time.monotonic() - start
    p.stderr.close()
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"peer_speed_bench: {' '.join(argv)} failed: {err.strip()}")
    return wall, usage.ru_utime + usage.ru_stime

def fresh(name):
    """A folder emptied before each run (PNG files)."""
    def make():
        shutil.rmtree(f(name), ignore_errors=True)
        os.makedirs(f(name))
    return make

def nearest_cjpeg():
    subprocess.run([vistrel, "encode", f("src.bmp"), f("ours.jpg"), "--codec", "jpeg"], check=True,
                   stdout=subprocess.DEVNULL)
    size = os.path.getsize(f("ours.jpg"))
    best = None
    for q in range(30, 100, 2):
        subprocess.run(["cjpeg", "-quality", str(q), "-outfile", f("peer.jpg"), f("src.ppm")], check=True)
        d = abs(os.path.getsize(f("peer.jpg")) - size)
        if best is None or d < best[0]:
            best = (d, q)
    subprocess.run(["cjpeg", "-quality", str(best[1]), "-outfile", f("peer.jpg"), f("src.ppm")], check=True)
    return best[1], f"ours {size} B, cjpeg {os.path.getsize(f('peer.jpg'))} B"

movie = f("h264.mov")
ff = ["ffmpeg", "-v", "error", "-y"]
raw420 = ["-f", "rawvideo", "-pix_fmt", "yuv420p", null]
# key, title, ours, peers [(name, argv[, our extra arguments])], before-ours, before-peer, by processor time
rows = [
    ("h264-y420", "H.264 1080p x300 --depth y420 --raw",
     [vistrel, "decode", movie, "--depth", "y420", "--raw", "-"],
     [("ffmpeg -threads 1", ff + ["-threads", "1", "-i", movie, "-threads", "1"] + raw420, ["--threads", "1"]),
      ("ffmpeg", ff + ["-i", movie] + raw420)], None, None, False),
    ("h264-argb", "H.264 1080p x300 --framemd5 (ARGB)",
     [vistrel, "decode", movie, "--framemd5"],
     [("ffmpeg -threads 1", ff + ["-threads", "1", "-i", movie, "-threads", "1", "-pix_fmt", "argb",
                                 "-f", "framemd5", null], ["--threads", "1"]),
      ("ffmpeg", ff + ["-i", movie, "-pix_fmt", "argb", "-f", "framemd5", null])], None, None, False),
    ("2vuy-argb", "2vuy 1080p x60 to ARGB --raw",
     [vistrel, "decode", f("uyvy.mov"), "--raw", "-"],
     [("ffmpeg -threads 1", ff + ["-threads", "1", "-i", f("uyvy.mov"), "-threads", "1", "-pix_fmt", "argb",
                                 "-f", "rawvideo", null], ["--threads", "1"]),
      ("ffmpeg", ff + ["-i", f("uyvy.mov"), "-pix_fmt", "argb", "-f", "rawvideo", null])], None, None, False),
    ("jpeg-raw", "JPEG 12 MP decode --out -",
     [vistrel, "decode", f("big.jpg"), "--out", "-"],
     [("djpeg", ["djpeg", "-outfile", null, f("big.jpg")])], None, None, False),
    ("jpeg-png", "JPEG 12 MP --png",
     [vistrel, "decode", f("big.jpg"), "--png", f("ours-png")],
     [("ffmpeg", ff + ["-i", f("big.jpg"), f("peer-png/1.png")])], fresh("ours-png"), fresh("peer-png"), False),
    ("h264-png", "H.264 1080p x300 --png",
     [vistrel, "decode", movie, "--png", f("ours-png")],
     [("ffmpeg", ff + ["-i", movie, f("peer-png/%04d.png")])], fresh("ours-png"), fresh("peer-png"), False),
    ("gif", "GIF 1080p decode --out (processor time)",
     [vistrel, "decode", f("src.gif"), "--out", f("ours.out")],
     [("gif2rgb", ["gif2rgb", "-1", "-o", f("peer.out"), f("src.gif")])], None, None, True),
    ("bmp-jpeg", "BMP 12 MP encode --codec jpeg",
     [vistrel, "encode", f("src.bmp"), f("ours.jpg"), "--codec", "jpeg"], None, None, None, False),
]

print(f"load average {os.getloadavg()[0]:.1f} on {os.cpu_count()} processors; 1 warm-up and {rounds} rounds "
      f"a pair, order rotated; median wall seconds (processor seconds)")
print(f"{'case':<50} {'ours':>16} {'peer':>16} {'ratio':>6}  peer")
for key, title, ours, peers, before_ours, before_peer, by_cpu in rows:
    if chosen and key not in chosen:
        continue
    note = ""
    if peers is None:
        q, note = nearest_cjpeg()
        peers = [(f"cjpeg -quality {q}", ["cjpeg", "-quality", str(q), "-outfile", f("peer.jpg"), f("src.ppm")])]
    for name, peer, *extra in peers:
        sides = [(ours + (extra[0] if extra else []), before_ours), (peer, before_peer)]
        for argv, before in sides:  # the warm-up
            run(argv, before)
        times = [[], []]
        for r in range(rounds):
            order = [0, 1] if r % 2 == 0 else [1, 0]
            for side in order:
                times[side].append(run(*sides[side]))
        wall = [statistics.median(t[0] for t in times[s]) for s in (0, 1)]
        cpu = [statistics.median(t[1] for t in times[s]) for s in (0, 1)]
        ratio = cpu[0] / cpu[1] if by_cpu else wall[0] / wall[1]
        label = title + (" " + " ".join(extra[0]) if extra else "")
        print(f"{label:<50} {wall[0]:6.3f} ({cpu[0]:6.3f}) {wall[1]:6.3f} ({cpu[1]:6.3f}) {ratio:5.2f}x  {name}"
              + (f"; {note}" if note else "") + f" (load {os.getloadavg()[0]:.1f})", flush=True)
EOF
