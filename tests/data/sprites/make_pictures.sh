#!/bin/sh
# Makes the source pictures of the sprite builder tests: an ffmpeg test image quantised to 256
# colours by netpbm (pnmquant) and made into a picture file by ppmtopict (a 512-byte header, then
# a version 2 picture of one 8-bit image). The quantised image is kept beside it as the truth the
# picture is drawn against.
#   sprite.ppm   48 x 32, the quantised image
#   sprite.pict  the same as a picture file
# Run from anywhere: sh tests/data/sprites/make_pictures.sh (needs ffmpeg and netpbm).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
ffmpeg -v error -nostdin -f lavfi -i testsrc2=size=48x32 -frames:v 1 -c:v ppm -f image2 "$tmp/src.ppm"
pnmquant 256 "$tmp/src.ppm" > "$here/sprite.ppm" 2>/dev/null
ppmtopict "$here/sprite.ppm" > "$here/sprite.pict" 2>/dev/null
