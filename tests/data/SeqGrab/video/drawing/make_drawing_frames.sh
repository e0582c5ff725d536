#!/bin/sh
# The frames of the drawing-over-video tests: one 64 x 48 testsrc2 frame as raw ARGB (the camera's
# frame), and the same frame with an opaque red box painted over it by ffmpeg's drawbox (what the
# preview must show where the client painted graphics: x 8, y 6, 20 x 12).
set -e
cd "$(dirname "$0")"
ffmpeg -v error -y -f lavfi -i testsrc2=size=64x48:rate=30 -frames:v 1 -pix_fmt argb -f rawvideo frame.argb
ffmpeg -v error -y -f rawvideo -pix_fmt argb -s 64x48 -i frame.argb \
    -vf "drawbox=x=8:y=6:w=20:h=12:color=red@1:t=fill" -pix_fmt argb -f rawvideo boxed.argb
