#!/usr/bin/env bash
# Makes the pixel-format codec fixtures (64 x 48, two frames of testsrc2 with alpha) and ffmpeg's and
# ImageMagick's conversions of the same frames, which the tests compare with ours.
#   movies (ffmpeg):     b48r.mov (rgb48be), b16g.mov (gray16be), v408.mov
#   raw frames:          frames.rgba64be, frames.ya16be, frames.argb, frames.r408, frame.cmyk
#   ffmpeg's truth:      b48r.argb, b16g.gray, frames.argb (of frames.rgba64be), b32a.argb, v408.yuva444p, v408.argb, argb.uyvy422
#   ImageMagick's truth: frame.cmyk.rgb (its own CMYK to sRGB)
# frames.r408 is built from ffmpeg's yuva444p planes of v408.mov: alpha, Y - 16, Cb, Cr.
set -euo pipefail
cd "$(dirname "$0")"
W=64
H=48
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
# The alpha channel is a ramp across and down, so that it means something in every format.
ff -f lavfi -i "testsrc2=size=${W}x${H}:rate=2" -frames:v 2 \
   -vf "format=rgba64be,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='min(65535,X*1000+Y*60)'" \
   -pix_fmt rgba64be -f rawvideo frames.rgba64be
raw() { ff -f rawvideo -pix_fmt rgba64be -s ${W}x${H} -r 2 -i frames.rgba64be "$@"; }
raw -c:v rawvideo -pix_fmt rgb48be b48r.mov
raw -c:v rawvideo -pix_fmt gray16be b16g.mov
raw -c:v v408 v408.mov
raw -pix_fmt ya16be -f rawvideo frames.ya16be
raw -pix_fmt argb -f rawvideo frames.argb
ff -i b48r.mov -pix_fmt argb -f rawvideo b48r.argb
ff -i b16g.mov -pix_fmt gray -f rawvideo b16g.gray
ff -f rawvideo -pix_fmt ya16be -s ${W}x${H} -i frames.ya16be -pix_fmt argb -f rawvideo b32a.argb
ff -i v408.mov -pix_fmt yuva444p -f rawvideo v408.yuva444p
ff -i v408.mov -pix_fmt argb -f rawvideo v408.argb
ff -f rawvideo -pix_fmt argb -s ${W}x${H} -i frames.argb -pix_fmt uyvy422 -f rawvideo argb.uyvy422
python3 - "$W" "$H" <<'PY'
import sys
w, h = int(sys.argv[1]), int(sys.argv[2])
planes = open('v408.yuva444p', 'rb').read()
n = w * h
out = bytearray()
for f in range(len(planes) // (4 * n)):
    y, u, v, a = (planes[(4 * f + k) * n:(4 * f + k + 1) * n] for k in range(4))
    for i in range(n):
        out += bytes((a[i], max(y[i] - 16, 0), u[i], v[i]))
open('frames.r408', 'wb').write(out)
PY
# CMYK: ImageMagick's separation of the first frame, and its own way back to sRGB.
head -c $((W * H * 4)) frames.argb > first.argb
ff -f rawvideo -pix_fmt argb -s ${W}x${H} -i first.argb -pix_fmt rgb24 first.ppm
convert first.ppm -colorspace CMYK -depth 8 cmyk:frame.cmyk
convert -size ${W}x${H} -depth 8 cmyk:frame.cmyk -colorspace sRGB -depth 8 rgb:frame.cmyk.rgb
rm -f first.argb first.ppm
