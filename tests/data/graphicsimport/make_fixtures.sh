#!/bin/sh
# Writes the graphics importers' geometry references: ffmpeg's crop of still/bmp/bgr24.bmp (37 x 21) to the
# 20 x 14 rectangle at (4, 3), then its nearest-pixel scale, as raw ARGB:
#   crop.argb      the crop alone (a source rectangle, identity matrix)
#   crop_x2.argb   scaled to 40 x 28 (a matrix of scale 2)
# (ffmpeg's nearest-pixel reduction is not a pick of one source pixel, so a scale of 1/2 is checked against
# the 2 x 2 blocks of crop.argb instead.)
# Run from anywhere: sh tests/data/graphicsimport/make_fixtures.sh
set -e
cd "$(dirname "$0")"
src=../still/bmp/bgr24.bmp
ff() { ffmpeg -hide_banner -loglevel error -y -i "$src" -vf "$1" -f rawvideo -pix_fmt argb "$2"; }
ff "crop=20:14:4:3" crop.argb
ff "crop=20:14:4:3,scale=40:28:flags=neighbor" crop_x2.argb
ffmpeg -version | head -1 > ffmpeg.version
