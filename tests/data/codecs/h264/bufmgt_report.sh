#!/bin/sh
# bufmgt_report.sh NAME...: what ffmpeg's H.264 decoder reports of each stream's picture
# buffers, for the picture buffer tests. Beside NAME.264:
#   NAME.refs.txt   one line per slice in decoding order, from `ffmpeg -threads 1 -debug
#                   mmco+pict`: "slice TYPE TOP BOTTOM L0 L1 | short FN:POC ... | long
#                   IDX:FN:POC ..." with the order counts less ffmpeg's 65536 offset of
#                   pic_order_cnt_type 0 ("-"
#                   for a parity the picture has not got), the slice's reference counts,
#                   and the short- and long-term references held before the slice.
#   NAME.order.txt  "order" and the decoding-order index of the access unit (a frame or
#                   a field pair) of every picture ffprobe returns from NAME.264, in output
#                   order.
# Only the lines of the decoder that outputs the pictures are kept (probing decodes too).
set -eu
cd "$(dirname "$0")"
for name in "$@"; do
    ffmpeg -hide_banner -nostdin -threads 1 -debug mmco+pict -i "$name.264" -f null - 2>&1 | python3 -c '
import re, sys
lines = sys.stdin.read().splitlines()
ctx = re.compile(r"^(?:.*?)\[h264 @ (0x[0-9a-f]+)\] (.*)$")
out = None
for l in lines:
    m = ctx.match(l)
    if m and m.group(2).startswith("slice:"):
        out = m.group(1)
offset = [65536]  # ffmpeg offsets the counts of pic_order_cnt_type 0 only
def poc(v):
    v = int(v)
    return "-" if v > (1 << 30) or v < -(1 << 30) else str(v - offset[0])
rows = []
pictures = []  # (structure, frame_num, access unit) in decoding order
short, long_, mode = [], [], None
for l in lines:
    m = ctx.match(l)
    if not m or m.group(1) != out:
        continue
    t = m.group(2).strip()
    p = re.match(r"^sps:\d+ profile:\S+ poc:(\d+)", t)
    if p:
        offset[0] = 65536 if p.group(1) == "0" else 0
        continue
    if t == "short term list:":
        short, mode = [], "s"
        continue
    if t == "long term list:":
        long_, mode = [], "l"
        continue
    e = re.match(r"^(\d+) fn:(-?\d+) poc:(-?\d+) ", t + " ")
    if e and mode:
        idx, fn, p = e.groups()
        (short if mode == "s" else long_).append((idx, fn, poc(p)))
        continue
    mode = None
    s = re.match(r"^slice:(\d+) (\S+) mb:\d+ (\S+) .*frame:(\d+) poc:(-?\d+)/(-?\d+) ref:(\d+)/(\d+)", t)
    if s:
        num, structure, typ, frame, top, bot, l0, l1 = s.groups()
        if num == "1":
            # A field after the unpaired opposite field of the same frame_num joins its
            # access unit.
            last = pictures[-1] if pictures else None
            paired = (last is not None and last[0] != "F" and structure != "F" and last[0] != structure and
                      last[1] == frame and (len(pictures) < 2 or pictures[-2][2] != last[2]))
            au = last[2] if paired else (last[2] + 1 if last else 0)
            pictures.append((structure, frame, au))
        rows.append("slice %s %s %s %s %s | short %s | long %s" % (typ, poc(top), poc(bot), l0, l1,
            " ".join("%s:%s" % (fn, p) for _, fn, p in short),
            " ".join("%s:%s:%s" % (i, fn, p) for i, fn, p in long_)))
open(sys.argv[1] + ".refs.txt", "w").write("\n".join(rows) + "\n")
open(sys.argv[2], "w").write("".join("%d\n" % au for _, _, au in pictures))
' "$name" "/tmp/$$.units"
    src="$name.264"
    ffprobe -v error -show_entries packet=pos -of csv=p=0 "$src" > "/tmp/$$.packets"
    ffprobe -v error -threads 1 -show_entries frame=pkt_pos -of csv=p=0 "$src" > "/tmp/$$.frames"
    # The parser's packets are pictures (fields apart); a field pair is one access unit.
    python3 -c '
import sys
packets = [l.strip().strip(",") for l in open(sys.argv[1]) if l.strip()]
frames = [l.strip().strip(",") for l in open(sys.argv[2]) if l.strip()]
units = [int(l) for l in open(sys.argv[3]) if l.strip()]
index = {p: units[i] for i, p in enumerate(packets)}
print("order " + " ".join(str(index[f]) for f in frames))
' "/tmp/$$.packets" "/tmp/$$.frames" "/tmp/$$.units" > "$name.order.txt"
    rm -f "/tmp/$$.packets" "/tmp/$$.frames" "/tmp/$$.units"
done
