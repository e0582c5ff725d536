#!/bin/sh
# One 64 x 48 frame of ffmpeg's testsrc2 as raw yuv420p (the planes in turn, as 'j420' frames are), and
# what ffmpeg makes of it as 32-bit ARGB with video-range BT.601 input and exact rounding.
set -e
cd "$(dirname "$0")"
ffmpeg -v error -y -f lavfi -i testsrc2=size=64x48:rate=1 -frames:v 1 -pix_fmt yuv420p -f rawvideo \
    testsrc2_64x48.yuv
ffmpeg -v error -y -f rawvideo -pix_fmt yuv420p -s 64x48 -i testsrc2_64x48.yuv \
    -vf scale=in_range=tv:in_color_matrix=bt601:flags=accurate_rnd+full_chroma_int -pix_fmt argb \
    -f rawvideo testsrc2_64x48.argb
