#!/bin/sh
# Writes NAME.rgb for the picture fixtures of make_fixtures.sh that SCCompressPicture's tests draw:
# ImageMagick's own decoding of NAME.pict, 8-bit R, G, B bytes a pixel, rows top to bottom.
# Run from anywhere: sh tests/data/compression/image/make_picture_pixels.sh
set -e
cd "$(dirname "$0")"
for n in rgb32 pal8; do
    convert "$n.pict" -alpha off -depth 8 "rgb:$n.rgb"
done
