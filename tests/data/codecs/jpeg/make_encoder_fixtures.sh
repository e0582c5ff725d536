#!/bin/sh
# Makes the JPEG compressor's source pictures beside this script: ffmpeg's testsrc2 at an odd size
# (testsrc2 keeps to even sizes: the frame is cropped to it), as packed 32-bit ARGB rows and as
# a PNG file for the tool. The tests compress them and read the results back with libjpeg-turbo,
# ffprobe and ffmpeg.
set -eu
cd "$(dirname "$0")"
ffmpeg -v error -nostdin -f lavfi -i "testsrc2=size=162x122:rate=1" -frames:v 1 \
    -vf "format=rgb24,crop=161:121:0:0" -pix_fmt argb -f rawvideo -y testsrc2_161x121.argb
ffmpeg -v error -nostdin -f rawvideo -pix_fmt argb -video_size 161x121 -i testsrc2_161x121.argb \
    -pix_fmt rgb24 -y testsrc2_161x121.png
