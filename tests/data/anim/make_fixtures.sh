#!/bin/sh
# Fixtures of the animation codec tests, and ffmpeg's decodes of them (the tests' reference frames).
#  rpza.mov      ffmpeg's rpza encoder, 36x22 (not whole blocks down), 6 frames of testsrc2 (rgb555le), with
#                four-colour blocks and skips
#  rpza.rgb555be ffmpeg's decode of it, frame after frame
#  msvc.mov      ffmpeg's msvideo1 encoder, 32x24, 6 frames of testsrc2
#  msvc.rgb555be ffmpeg's decode of it
#  flc.flc, fli.fli, msvc8.avi and their frames: written by make_flic.py and make_msvc8.py (ffmpeg has no
#  encoder for them), decoded here by ffmpeg as argb, rgb555be, bgr24 and pal8.
#  testsrc2_64x48.argb  the RPZA compressor tests' source frames
set -e
cd "$(dirname "$0")"
FF="ffmpeg -hide_banner -loglevel error -y"
$FF -f lavfi -i testsrc2=size=36x22:rate=10 -frames:v 6 -pix_fmt rgb555le -c:v rpza -sixteen_color_thresh 24 -skip_frame_thresh 3 rpza.mov
$FF -i rpza.mov -f rawvideo -pix_fmt rgb555be rpza.rgb555be
$FF -f lavfi -i testsrc2=size=32x24:rate=10 -frames:v 6 -pix_fmt rgb555le -c:v msvideo1 msvc.mov
$FF -i msvc.mov -f rawvideo -pix_fmt rgb555be msvc.rgb555be
python3 make_flic.py
python3 make_msvc8.py
for f in flc fli; do
    for fmt in argb bgr24; do
        $FF -i $f.$f -f rawvideo -pix_fmt $fmt $f.$fmt
    done
    # ffmpeg takes palette frames to 555 through a path of its own that does not keep the colours: the
    # 555 reference is ffmpeg's argb frames with each component cut to its top five bits.
    python3 -c "
import sys
a = open('$f.argb', 'rb').read()
out = bytearray()
for i in range(0, len(a), 4):
    v = (a[i + 1] >> 3) << 10 | (a[i + 2] >> 3) << 5 | a[i + 3] >> 3
    out += bytes([v >> 8, v & 0xFF])
open('$f.rgb555be', 'wb').write(out)"
done
$FF -i msvc8.avi -f rawvideo -pix_fmt pal8 msvc8.pal8
# The RPZA compressor's source: 3 frames of testsrc2, 64x48, as ffmpeg's argb.
$FF -f lavfi -i testsrc2=size=64x48:rate=10 -frames:v 3 -f rawvideo -pix_fmt argb testsrc2_64x48.argb
