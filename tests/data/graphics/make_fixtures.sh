#!/bin/sh
# Makes the PNG fixtures of the graphics tests and the raw ARGB pixels ffmpeg decodes from them.
set -e
cd "$(dirname "$0")"
ffmpeg -v error -y -f lavfi -i testsrc=size=24x16:rate=1 -frames:v 1 -pix_fmt rgb24 testsrc_rgb.png
ffmpeg -v error -y -i testsrc_rgb.png -f rawvideo -pix_fmt argb testsrc_rgb.argb
# RGBA with a horizontal alpha ramp, written with the Paeth and other row filters ffmpeg picks.
ffmpeg -v error -y -f lavfi -i "testsrc2=size=20x10:rate=1,format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='X*12'" \
    -frames:v 1 -pred mixed testsrc_rgba.png
ffmpeg -v error -y -i testsrc_rgba.png -f rawvideo -pix_fmt argb testsrc_rgba.argb
