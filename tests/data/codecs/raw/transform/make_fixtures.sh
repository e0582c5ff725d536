#!/bin/sh
# Frames for the projective transform tests: one 61x37 testsrc2 frame (cropped from 62x38 after conversion: testsrc2 makes even sizes) as 32-bit ARGB, and ffmpeg's
# transpose, flips and half turn of it. Run from this folder.
set -e
SRC="testsrc2=size=62x38:rate=1,format=argb,crop=61:37:0:0"
ff() { ffmpeg -v error -y -f lavfi -i "$SRC" -frames:v 1 "$@"; }
ff -pix_fmt argb -f rawvideo src_61x37.argb
ff -vf transpose=clock -pix_fmt argb -f rawvideo clock_37x61.argb
ff -vf transpose=cclock -pix_fmt argb -f rawvideo cclock_37x61.argb
ff -vf transpose=cclock_flip -pix_fmt argb -f rawvideo cclock_flip_37x61.argb
ff -vf hflip -pix_fmt argb -f rawvideo hflip_61x37.argb
ff -vf vflip -pix_fmt argb -f rawvideo vflip_61x37.argb
ff -vf hflip,vflip -pix_fmt argb -f rawvideo halfturn_61x37.argb
ffmpeg -version | head -1 > ffmpeg.version
