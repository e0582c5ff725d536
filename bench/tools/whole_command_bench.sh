#!/bin/sh
# Whole commands against the tools of the reference libraries, as a user runs them: processor time
# (user + system, from the child's resource usage) of each process, ours and the peer's alternating
# pair by pair in one run, the peer pinned to one core. Prints each side's min and median and the
# ratios ours/peer of the mins and of the medians.
#
# Rows: JPEG decode (baseline, progressive) against djpeg -nosmooth; JPEG encode of a BMP and of a
# PNG against cjpeg from a PPM at the quality whose file is nearest ours in size (the sizes and each
# side's PSNR against the source are printed); TIFF decode (uncompressed, PackBits, LZW) against
# tiff2rgba; PNG decode against libpng's pngtopam; GIF decode against giflib's gif2rgb; start-up on
# a 16 x 16 PNG against djpeg on a 16 x 16 JPEG. The images are ffmpeg's testsrc2 pattern, 12 MP
# (4000 x 3000) but the GIF's 1080p, made once in FOLDER and reused when present.
#
# Usage: bench/tools/whole_command_bench.sh [VISTREL [FOLDER [PAIRS [ROW...]]]]
#   VISTREL defaults to build/release/tools/vistrel, FOLDER to a temporary folder, PAIRS to 7;
#   ROWs (jpeg, progressive, encode-bmp, encode-png, tiff-raw, tiff-packbits, tiff-lzw, png, gif,
#   start-up) pick rows, all by default.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
vistrel=${1:-$root/build/release/tools/vistrel}
folder=${2:-}
pairs=${3:-7}
[ $# -gt 3 ] && shift 3 || set --
if [ -z "$folder" ]; then
    folder=$(mktemp -d)
    trap 'rm -rf "$folder"' EXIT
fi
for tool in ffmpeg djpeg cjpeg tiff2rgba pngtopam gif2rgb taskset python3; do
    command -v "$tool" > /dev/null || { echo "whole_command_bench: $tool is needed" >&2; exit 1; }
done

fixture() {  # fixture FILE COMMAND...: the fixture once
    out=$1
    shift
    [ -s "$folder/$out" ] || "$@" > /dev/null 2>&1 || { echo "whole_command_bench: cannot make $out" >&2; exit 1; }
}
big="testsrc2=size=4000x3000:rate=1"
ff="ffmpeg -y -v error -f lavfi -i"
fixture src.ppm $ff "$big" -frames:v 1 -pix_fmt rgb24 "$folder/src.ppm"
fixture src.bmp $ff "$big" -frames:v 1 -pix_fmt bgr24 "$folder/src.bmp"
fixture src.png $ff "$big" -frames:v 1 -pix_fmt rgb24 "$folder/src.png"
fixture base.jpg cjpeg -quality 90 -outfile "$folder/base.jpg" "$folder/src.ppm"
fixture prog.jpg cjpeg -quality 90 -progressive -outfile "$folder/prog.jpg" "$folder/src.ppm"
for c in raw packbits lzw; do
    fixture "tiff-$c.tiff" $ff "$big" -frames:v 1 -pix_fmt rgb24 -compression_algo "$c" "$folder/tiff-$c.tiff"
done
fixture src.gif $ff "testsrc2=size=1920x1080:rate=1:duration=1" -frames:v 1 \
    -vf "split[a][b];[a]palettegen[p];[b][p]paletteuse" "$folder/src.gif"
fixture tiny.png $ff "testsrc2=size=16x16:rate=1" -frames:v 1 -pix_fmt rgb24 "$folder/tiny.png"
fixture tiny.jpg $ff "testsrc2=size=16x16:rate=1" -frames:v 1 -pix_fmt yuvj420p "$folder/tiny.jpg"

exec python3 - "$vistrel" "$folder" "$pairs" "$@" << 'EOF'
import os, statistics, subprocess, sys

vistrel, folder, pairs, chosen = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4:]
f = lambda name: os.path.join(folder, name)
cpu = os.sched_getaffinity(0)
core = str(max(cpu))
out_ours, out_peer = f("ours.out"), f("peer.out")

def cpu_time(argv, pin=False, stdout=subprocess.DEVNULL):
    """Processor time (user + system) of one run, in milliseconds; fails loudly on a failed run."""
    if pin:
        argv = ["taskset", "-c", core] + argv
    p = subprocess.Popen(argv, stdout=stdout, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(p.pid, 0)
    err = p.stderr.read().decode(errors="replace")
    p.stderr.close()
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"whole_command_bench: {' '.join(argv)} failed: {err.strip()}")
    return 1000 * (usage.ru_utime + usage.ru_stime)

def psnr(reference, jpeg):
    """PSNR in dB of a JPEG file against the source PPM, as ffmpeg's psnr filter gives it."""
    r = subprocess.run(["ffmpeg", "-i", jpeg, "-i", reference, "-lavfi",
                        "[0:v]format=rgb24[a];[1:v]format=rgb24[b];[a][b]psnr", "-f", "null", "-"],
                       capture_output=True, text=True)
    for line in r.stderr.splitlines():
        if "PSNR" in line and "average:" in line:
            return line.split("average:")[1].split()[0]
    return "?"

def encode_row(src):
    ours = [vistrel, "encode", f(src), f("ours.jpg"), "--codec", "jpeg"]
    cpu_time(ours)
    size = os.path.getsize(f("ours.jpg"))
    best = None
    for q in range(30, 100, 2):  # cjpeg's quality whose file is nearest ours in size
        subprocess.run(["cjpeg", "-quality", str(q), "-outfile", f("peer.jpg"), f("src.ppm")], check=True)
        d = abs(os.path.getsize(f("peer.jpg")) - size)
        if best is None or d < best[0]:
            best = (d, q)
    peer = ["cjpeg", "-quality", str(best[1]), "-outfile", f("peer.jpg"), f("src.ppm")]
    cpu_time(peer)
    note = (f"ours {size} B {psnr(f('src.ppm'), f('ours.jpg'))} dB, cjpeg -quality {best[1]} "
            f"{os.path.getsize(f('peer.jpg'))} B {psnr(f('src.ppm'), f('peer.jpg'))} dB")
    return ours, peer, note

rows = [
    ("jpeg", "decode 12 MP baseline JPEG --out", lambda: (
        [vistrel, "decode", f("base.jpg"), "--out", out_ours],
        ["djpeg", "-nosmooth", "-outfile", out_peer, f("base.jpg")], "djpeg -nosmooth")),
    ("progressive", "decode 12 MP progressive JPEG --out", lambda: (
        [vistrel, "decode", f("prog.jpg"), "--out", out_ours],
        ["djpeg", "-nosmooth", "-outfile", out_peer, f("prog.jpg")], "djpeg -nosmooth")),
    ("encode-bmp", "encode 12 MP BMP --codec jpeg", lambda: encode_row("src.bmp")),
    ("encode-png", "encode 12 MP PNG --codec jpeg", lambda: encode_row("src.png")),
] + [
    (f"tiff-{c}", f"decode 12 MP {c} TIFF --out", (lambda c=c: (
        [vistrel, "decode", f(f"tiff-{c}.tiff"), "--out", out_ours],
        ["tiff2rgba", f(f"tiff-{c}.tiff"), out_peer], "tiff2rgba")))
    for c in ("raw", "packbits", "lzw")
] + [
    ("png", "decode 12 MP PNG --out", lambda: (
        [vistrel, "decode", f("src.png"), "--out", out_ours],
        ["pngtopam", f("src.png")], "pngtopam (libpng)")),
    ("gif", "decode 1080p GIF --out", lambda: (
        [vistrel, "decode", f("src.gif"), "--out", out_ours],
        ["gif2rgb", "-1", "-o", out_peer, f("src.gif")], "gif2rgb (giflib)")),
    ("start-up", "decode 16 x 16 PNG --out (start-up)", lambda: (
        [vistrel, "decode", f("tiny.png"), "--out", out_ours],
        ["djpeg", "-outfile", out_peer, f("tiny.jpg")], "djpeg on 16 x 16")),
]

print(f"load average {os.getloadavg()[0]:.1f} on {os.cpu_count()} processors; {pairs} pairs a row, "
      f"processor time in ms, the peer pinned to core {core}")
print(f"{'row':<38} {'ours min/med':>16} {'peer min/med':>16} {'ratio min/med':>14}  peer")
for key, title, make in rows:
    if chosen and key not in chosen:
        continue
    ours, peer, note = make()
    sink = open(out_peer, "wb") if peer[0] == "pngtopam" else subprocess.DEVNULL
    a, b = [], []
    for _ in range(pairs):
        a.append(cpu_time(ours))
        b.append(cpu_time(peer, pin=True, stdout=sink))
    if sink is not subprocess.DEVNULL:
        sink.close()
    ma, mb = min(a), min(b)
    da, db = statistics.median(a), statistics.median(b)
    print(f"{title:<38} {ma:7.1f}/{da:7.1f}  {mb:7.1f}/{db:7.1f}  {ma / mb:6.2f}/{da / db:5.2f}  {note}")
EOF
