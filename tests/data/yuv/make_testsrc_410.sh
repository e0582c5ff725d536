#!/bin/sh
# A 64 x 48 frame of ffmpeg's testsrc2 and a 256 x 64 one of its smptebars (bars wide enough to stay flat at
# a quarter of the chroma resolution) as raw yuv410p (the luma plane, then the Cb and Cr planes), which the tests make into 'syv9' frames (16-bit samples behind a plane header),
# and what ffmpeg makes of them as 32-bit ARGB with video-range BT.601 input and exact rounding.
set -e
cd "$(dirname "$0")"
for frame in testsrc2:64x48 smptebars:256x64; do
    src=${frame%%:*}
    size=${frame#*:}
    ffmpeg -nostdin -v error -y -f lavfi -i "$src=size=$size:rate=1" -frames:v 1 -pix_fmt yuv410p \
        -f rawvideo "${src}_$size.yuv410"
    ffmpeg -nostdin -v error -y -f rawvideo -pix_fmt yuv410p -s "$size" -i "${src}_$size.yuv410" \
        -vf scale=in_range=tv:in_color_matrix=bt601:flags=accurate_rnd+full_chroma_int -pix_fmt argb \
        -f rawvideo "${src}_${size}_410.argb"
done
