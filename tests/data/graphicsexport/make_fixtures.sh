#!/bin/sh
# JPEG inputs of the graphics exporter base's streamed-draw tests: one larger than several 32 KiB windows
# and one shorter than a window (ffmpeg from Debian).
set -e
cd "$(dirname "$0")"
ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=1280x960 -frames:v 1 -q:v 1 -pix_fmt yuvj420p large.jpg
ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=240x180 -frames:v 1 -q:v 2 -pix_fmt yuvj420p small.jpg
# Pixels of the Slatework image and bitmap-context inputs: testsrc2 as A, R, G, B bytes and as 8-bit grey.
ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=80x60 -frames:v 1 -pix_fmt argb -f rawvideo testsrc2_80x60.argb
ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=80x60 -frames:v 1 -pix_fmt gray -f rawvideo testsrc2_80x60.gray
# A picture of the PNG fixture, as ImageMagick writes it (its 512-byte header first).
convert ../still/png/ff_rgb24.png pct:picture.pct
convert -version | head -1 > imagemagick.version
ffmpeg -version | head -1 > ffmpeg.version
