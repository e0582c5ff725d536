#!/bin/sh
# Writes the BMP decompressor's fixtures, each with ffmpeg's own decode of it as reference:
#   NAME.bmp     BMP files: ffmpeg's encoder (testsrc2 cut to 37x21, so that rows need padding) in bgr24,
#                bgra, rgb555le, rgb565le (bit fields), pal8 and monob; rle8.bmp and rle4.bmp run-length
#                coded and topdown.bmp (rows stored top-down) by make_rle.py from ffmpeg's pal8 pixels
#   NAME.ref     ffmpeg's decode of NAME.bmp as raw frames: argb for the direct depths, rgb555be for
#                5-5-5, rgb565le for 5-6-5 (as decoded), pal8 (indices, then the palette) for 8, 4 and 1 bits
#   NAME.argb    ffmpeg's decode of NAME.bmp as ARGB, what `vistrel decode` writes at its default depth
# Run from anywhere: sh tests/data/still/bmp/make_fixtures.sh
set -e
cd "$(dirname "$0")"
src="testsrc2=size=40x24:rate=1,format=rgb24,crop=37:21:0:0"
make() { # name pix_fmt
    ffmpeg -hide_banner -loglevel error -y -f lavfi -i "$src" -frames:v 1 -pix_fmt "$2" "$1.bmp"
}
make bgr24 bgr24
make bgra bgra
make rgb555 rgb555le
make rgb565 rgb565le
make pal8 pal8
make monob monob
python3 make_rle.py pal8.bmp
ref() { # name pix_fmt
    ffmpeg -hide_banner -loglevel error -y -i "$1.bmp" -f rawvideo -pix_fmt "$2" "$1.ref"
}
ref bgr24 argb
ref bgra argb
ref rgb555 rgb555be
ref rgb565 rgb565le
ref pal8 pal8
ref monob pal8
ref rle8 pal8
ref rle4 pal8
ref topdown pal8
for n in bgr24 bgra rgb555 pal8 monob rle8 rle4 topdown; do
    ffmpeg -hide_banner -loglevel error -y -i "$n.bmp" -f rawvideo -pix_fmt argb "$n.argb"
done
ffmpeg -version | head -1 > ffmpeg.version
