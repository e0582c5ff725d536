#!/bin/sh
# Frames of the visual-context tests, made by ffmpeg (Debian's), rows packed:
#   testsrc2_720x480_argb.raw.gz   one testsrc2 frame of 720 x 480 in 32-bit ARGB (gzip)
#   testsrc2_720x480_uyvy.raw.gz   ffmpeg's argb -> uyvy422 of it ('2vuy'), BT.601 video range, each
#                                  pair's chroma the average of its two pixels (area), accurate rounding
#   testsrc2_33x17_argb.raw        one testsrc2 frame of an odd size, 33 x 17, in 32-bit ARGB
# Run from anywhere: ./make_context_fixtures.sh
set -eu
cd "$(dirname "$0")"
ff() { ffmpeg -v error -nostdin -y "$@"; }
ff -f lavfi -i "testsrc2=size=720x480:rate=1" -frames:v 1 -pix_fmt argb -f rawvideo testsrc2_720x480_argb.raw
ff -f rawvideo -pix_fmt argb -s 720x480 -i testsrc2_720x480_argb.raw \
    -vf "scale=out_color_matrix=bt601:out_range=tv:flags=area+accurate_rnd" \
    -pix_fmt uyvy422 -f rawvideo testsrc2_720x480_uyvy.raw
gzip -9 -n -f testsrc2_720x480_argb.raw testsrc2_720x480_uyvy.raw
# testsrc2 makes even 4:2:0 sizes only: a 34 x 18 frame cropped once it is ARGB.
ff -f lavfi -i "testsrc2=size=34x18:rate=1" -frames:v 1 -vf "format=argb,crop=33:17:0:0" -f rawvideo \
    testsrc2_33x17_argb.raw
