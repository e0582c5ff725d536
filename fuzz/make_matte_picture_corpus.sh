#!/bin/sh
# Seeds of fuzz/effects/blitters/matte_picture_fuzz.cpp (fuzz/corpus/matte_picture/): small ImageMagick
# pictures without their file's 512-byte header, each after the target's flag byte (0: a 32-bit
# destination, 1: 16 bits), one of them cut short.
set -e
cd "$(dirname "$0")"
out=corpus/matte_picture
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$out"
convert -size 24x24 radial-gradient:white-black -depth 8 -type TrueColor "PICT:$tmp/r.pict"
convert -size 24x24 gradient:black-white -type Grayscale -depth 8 "PICT:$tmp/g.pict"
convert -size 30x10 xc:gray40 -fill white -draw "rectangle 5,2 20,8" -colors 4 "PICT:$tmp/p.pict"
for f in r g p; do (printf '\000'; tail -c +513 "$tmp/$f.pict") > "$out/$f"; done
(printf '\001'; tail -c +513 "$tmp/r.pict" | head -c 300) > "$out/r_cut16"
