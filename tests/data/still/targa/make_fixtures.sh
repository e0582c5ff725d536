#!/bin/sh
# Writes the Targa decompressor's fixtures, each with ffmpeg's own decode of it as reference:
#   FMT_rle0.tga, FMT_rle1.tga  ffmpeg's encoder (testsrc2 cut to 37x21), verbatim and run-length, in
#                               bgr24, bgra, rgb555le, gray and pal8 (rows top to bottom)
#   bottomup.tga, bottomup_rle.tga  ImageMagick: rows bottom to top (-orient BottomLeft), verbatim and RLE
#   rtl.tga, cmap24.tga, span.tga   make_tga.py: rows right to left, a colour map and an image ID before
#                               24-bit pixels, run-length packets across row ends
#   ga_*.tga    make_grey_alpha.py: grey levels with alpha (16 bits a pixel) in the four origins, verbatim and
#               run-length, all of the picture ga.rgba (ImageMagick's grey of testsrc2 with alpha rising in steps to the
#               right, RGBA); ffmpeg's and ImageMagick's readers take these pixels for 5-5-5 colour
#   NAME.ref    ffmpeg's decode of NAME.tga as raw frames: argb for 24 and 32 bits, rgb555be for 16, gray
#               for grey levels, pal8 (indices, then the palette) for colour-mapped images
# Run from anywhere: sh tests/data/still/targa/make_fixtures.sh
set -e
cd "$(dirname "$0")"
src="testsrc2=size=40x24:rate=1,format=rgb24,crop=37:21:0:0"
for f in bgr24 bgra rgb555le gray pal8; do
    for r in 0 1; do
        ffmpeg -hide_banner -loglevel error -y -f lavfi -i "$src" -frames:v 1 -pix_fmt $f -rle $r "${f}_rle$r.tga"
    done
done
convert bgr24_rle0.tga -orient BottomLeft -compress None bottomup.tga
convert bgr24_rle0.tga -orient BottomLeft -compress RLE bottomup_rle.tga
python3 make_tga.py
ffmpeg -hide_banner -loglevel error -y -f lavfi \
    -i "testsrc2=size=40x24:rate=1,format=rgba,crop=37:21:0:0,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='trunc(X/4)*28'" \
    -frames:v 1 ga_src.png
convert ga_src.png -colorspace gray -depth 8 rgba:ga.rgba
rm -f ga_src.png
python3 make_grey_alpha.py
ref() { # name pix_fmt
    ffmpeg -hide_banner -loglevel error -y -i "$1.tga" -f rawvideo -pix_fmt "$2" "$1.ref"
}
for n in bgr24_rle0 bgr24_rle1 bgra_rle0 bgra_rle1 bottomup bottomup_rle rtl cmap24 span; do ref $n argb; done
for r in 0 1; do
    ref rgb555le_rle$r rgb555be
    ref gray_rle$r gray
    ref pal8_rle$r pal8
done
ffmpeg -version | head -1 > ffmpeg.version
convert -version | head -1 > imagemagick.version
