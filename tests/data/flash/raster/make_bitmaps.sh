#!/bin/sh
# The bitmap fills' pictures for the flash-raster tool's tests, made by Debian's ffmpeg:
#   bitmap_rgba.pam   40 x 30 RGB_ALPHA (opaque) of testsrc2
#   bitmap_rgb.pam    40 x 30 RGB of the same picture scaled from 64 x 48
#   bitmap_index.pam  24 x 16 GRAYSCALE: the indices an 8-bit bitmap fill reads through a palette
#   palette256.rgb    256 entries of 3 bytes: ffmpeg's palettegen of testsrc2 as raw rgb24
#   palette4.rgb      black, red, green, blue
set -e
cd "$(dirname "$0")"
ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=40x30 -frames:v 1 -pix_fmt rgba -f image2 -c:v pam bitmap_rgba.pam
ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=64x48 -frames:v 1 -vf scale=40:30 -pix_fmt rgb24 -f image2 -c:v pam bitmap_rgb.pam
ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=24x16 -frames:v 1 -pix_fmt gray -f image2 -c:v pam bitmap_index.pam
ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=64x48:duration=0.04 -vf palettegen -f rawvideo -pix_fmt rgb24 palette256.rgb
printf '\000\000\000\377\000\000\000\377\000\000\000\377' > palette4.rgb
