#!/bin/sh
# Frames of the visual compositor's tests, made by ffmpeg (Debian's), raw 32-bit ARGB, rows packed:
#   comp_fg_64x48_argb.raw      one testsrc2 frame of 64 x 48 with straight alpha rising from 0 at the left
#                               column to 255 at the right (geq a = 255 * X / 63)
#   comp_bg_96x64_argb.raw      one opaque smptebars frame of 96 x 64
#   comp_matte_64x48_argb.raw   a matte: grey rising from 0 at the top row to 255 at the bottom, the same
#                               value in alpha and the three colours (geq = 255 * Y / 47)
#   comp_overlay_96x64_argb.raw ffmpeg's overlay of the first on the second at x 16, y 8, blended in RGB
#                               (overlay=format=rgb): the reference of two ports, straight alpha over a copy
# Run from anywhere: ./make_compositor_fixtures.sh
set -eu
cd "$(dirname "$0")"
ff() { ffmpeg -v error -nostdin -y "$@"; }
ff -f lavfi -i "testsrc2=size=64x48:rate=1" -frames:v 1 \
    -vf "format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='255*X/63'" \
    -pix_fmt argb -f rawvideo comp_fg_64x48_argb.raw
ff -f lavfi -i "smptebars=size=96x64:rate=1" -frames:v 1 -pix_fmt argb -f rawvideo comp_bg_96x64_argb.raw
ff -f lavfi -i "color=black:size=64x48:rate=1" -frames:v 1 \
    -vf "format=rgba,geq=r='255*Y/47':g='255*Y/47':b='255*Y/47':a='255*Y/47'" \
    -pix_fmt argb -f rawvideo comp_matte_64x48_argb.raw
ff -f rawvideo -pix_fmt argb -s 96x64 -i comp_bg_96x64_argb.raw \
    -f rawvideo -pix_fmt argb -s 64x48 -i comp_fg_64x48_argb.raw \
    -filter_complex "[0:v][1:v]overlay=x=16:y=8:format=rgb,format=argb" \
    -frames:v 1 -pix_fmt argb -f rawvideo comp_overlay_96x64_argb.raw
