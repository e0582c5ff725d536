#!/bin/sh
# Frames for the projective transform tests: one 61x37 testsrc2 frame (cropped from 62x38 after conversion: testsrc2 makes even sizes) as 32-bit ARGB, and ffmpeg's
# transpose, flips and half turn of it. Run from this folder.
set -e
SRC="testsrc2=size=62x38:rate=1,format=argb,crop=61:37:0:0"
ff() { ffmpeg -v error -y -f lavfi -i "$SRC" -frames:v 1 "$@"; }
ff -pix_fmt argb -f rawvideo src_61x37.argb
ff -vf transpose=clock -pix_fmt argb -f rawvideo clock_37x61.argb
ff -vf transpose=cclock -pix_fmt argb -f rawvideo cclock_37x61.argb
ff -vf transpose=cclock_flip -pix_fmt argb -f rawvideo cclock_flip_37x61.argb
ff -vf hflip -pix_fmt argb -f rawvideo hflip_61x37.argb
ff -vf vflip -pix_fmt argb -f rawvideo vflip_61x37.argb
ff -vf hflip,vflip -pix_fmt argb -f rawvideo halfturn_61x37.argb

# The same frame in the engine's other source layouts, each beside ffmpeg's ARGB of it: 24-bit RGB,
# big-endian 5-5-5, 8-bit grey (ffmpeg's grey is 0 black: the tests invert it) and 8-bit indexed (the
# 256 palette entries follow the pixels, four bytes each, B, G, R, A).
fr() { ffmpeg -v error -y -f rawvideo -pix_fmt argb -s 61x37 -i src_61x37.argb -frames:v 1 "$@"; }
fr -pix_fmt rgb24 -f rawvideo src_61x37.rgb24
fr -pix_fmt rgb555be -f rawvideo src_61x37.rgb555be
fr -pix_fmt gray -f rawvideo src_61x37.gray
fr -pix_fmt pal8 -f rawvideo src_61x37.pal8
for f in rgb24 rgb555be gray; do
  ffmpeg -v error -y -f rawvideo -pix_fmt $f -s 61x37 -i src_61x37.$f -pix_fmt argb -f rawvideo src_61x37.$f.argb
done
ffmpeg -v error -y -f rawvideo -pix_fmt pal8 -s 61x37 -i src_61x37.pal8 -pix_fmt argb -f rawvideo src_61x37.pal8.argb
# Quarter turn and mirror in the 24-bit and 5-5-5 layouts themselves (ffmpeg's filters work on them as
# they stand: converting after the filter would dither the 5-5-5 frame differently).
ffmpeg -v error -y -f rawvideo -pix_fmt rgb24 -s 61x37 -i src_61x37.rgb24 -vf transpose=clock -pix_fmt rgb24 \
  -f rawvideo clock_37x61.rgb24
ffmpeg -v error -y -f rawvideo -pix_fmt rgb555be -s 61x37 -i src_61x37.rgb555be -vf hflip -pix_fmt rgb555be \
  -f rawvideo hflip_61x37.rgb555be
# A 10 degree bilinear rotation about the centre, the output the input's size, black outside.
fr -vf "rotate=10*PI/180:bilinear=1:fillcolor=black" -pix_fmt argb -f rawvideo rotate10_61x37.argb
# Twice the size, bilinear (pixel centres mapped onto pixel centres).
fr -vf scale=122:74:flags=bilinear -pix_fmt argb -f rawvideo scale2_122x74.argb
ffmpeg -version | head -1 > ffmpeg.version
