#!/bin/sh
# Where ffmpeg's vectorscope (mode color3, on the frame turned into yuv444p) puts each pure colour of
# the video pane's target hexagon, at full and at three-quarter components: one line per colour,
# "RRGGBB X Y" of the one lit pixel of its 256 x 256 scope.
set -e
out=vectorscope_targets.txt
: > "$out"
for c in FF0000 FF00FF 0000FF 00FFFF 00FF00 FFFF00 BF0000 BF00BF 0000BF 00BFBF 00BF00 BFBF00; do
    ffmpeg -loglevel error -y -f lavfi -i "color=c=0x$c:s=16x16" -frames:v 1 \
        -vf format=yuv444p,vectorscope=mode=color3 -pix_fmt rgb24 -f rawvideo - |
        python3 -c "
import sys
d = sys.stdin.buffer.read()
lit = [i for i in range(len(d) // 3) if any(d[3 * i:3 * i + 3])]
assert len(lit) == 1, lit
print('$c', lit[0] % 256, lit[0] // 256)
" >> "$out"
done
