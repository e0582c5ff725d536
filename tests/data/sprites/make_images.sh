#!/bin/sh
# The sprite images of the sprite world tests, cut from ffmpeg's testsrc2 pattern:
#   a.rgb, b.rgb  48x32 and 32x24 crops as packed 24-bit RGB (the 'raw ' sprites)
#   c.png         40x40 crop as an RGB PNG
#   d.png         32x32 crop as an RGBA PNG, its alpha a gradient (0 on the left column to 248 on the right)
#                 with a transparent square hole (alpha 0) in the middle
# The tests compose them with ffmpeg's color and overlay filters as the reference.
set -e
cd "$(dirname "$0")"
src="testsrc2=size=320x240:rate=1"
ffmpeg -v error -y -f lavfi -i "$src" -frames:v 1 -vf "crop=48:32:0:40" -pix_fmt rgb24 -f rawvideo a.rgb
ffmpeg -v error -y -f lavfi -i "$src" -frames:v 1 -vf "crop=32:24:288:0" -pix_fmt rgb24 -f rawvideo b.rgb
ffmpeg -v error -y -f lavfi -i "$src" -frames:v 1 -vf "crop=40:40:0:0" -pix_fmt rgb24 c.png
ffmpeg -v error -y -f lavfi -i "$src" -frames:v 1 \
  -vf "crop=32:32:40:0,format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='if(between(X,12,19)*between(Y,12,19),0,X*8)'" \
  -pix_fmt rgba d.png
