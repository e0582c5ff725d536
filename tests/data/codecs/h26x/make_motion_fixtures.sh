#!/bin/sh
# The luma frames of the H.263 motion search tests and benchmark, made with ffmpeg (Debian):
#   pan_176x144.y       3 QCIF frames of a crop of one still mandelbrot picture, the crop moving
#                       11 samples right and 7 up per frame: frame n + 1 at (x, y) is frame n at
#                       (x + 11, y - 7), so blocks at the edges look past the picture
# Luma only (176 x 144 bytes a frame), frame after frame.
set -e
cd "$(dirname "$0")"
ffmpeg -v error -y -f lavfi -i "mandelbrot=s=320x240" -frames:v 3 \
  -vf "trim=end_frame=1,loop=loop=2:size=1,crop=176:144:40+11*n:60-7*n,format=gray" -f rawvideo pan_176x144.y
