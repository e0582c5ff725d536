#!/bin/sh
# Writes the picture decompressor's fixtures, each with ImageMagick's decode of it as reference:
#   rgb32.pict   ImageMagick: testsrc2 (64x48, ffmpeg's PNG) as a 32-bit picture (direct pixels, pack type 4)
#   pal8.pict    ImageMagick: the same in 256 colours (an 8-bit packed pixel image with its colour table)
#   mono.pict    ImageMagick: the same in black and white (-monochrome: a two-colour 8-bit pixel image)
#   wide32.pict  ImageMagick: testsrc2 at 300x20, 32 bits (rows over 250 bytes: 2-byte counts)
#   ppm8.pict    netpbm's ppmtopict: testsrc2 at 300x20 in at most 200 colours (an 8-bit picture of its own
#                packing)
#   NAME.rgba    ImageMagick's decode of NAME.pict (convert NAME.pict rgba:NAME.rgba): R, G, B, A bytes
# Run from anywhere: sh tests/data/still/picture/make_fixtures.sh
set -e
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=64x48:rate=1 -frames:v 1 "$tmp/src.png"
ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=300x20:rate=1 -frames:v 1 "$tmp/wide.png"
convert "$tmp/src.png" -alpha off rgb32.pict
convert "$tmp/src.png" -alpha off -colors 256 -type Palette pal8.pict
convert "$tmp/src.png" -alpha off -monochrome mono.pict
convert "$tmp/wide.png" -alpha off wide32.pict
convert "$tmp/wide.png" -alpha off -colors 200 "$tmp/wide.ppm"
ppmtopict "$tmp/wide.ppm" > ppm8.pict 2>/dev/null
for n in rgb32 pal8 mono wide32 ppm8; do
    convert "$n.pict" rgba:"$n.rgba"
done
convert -version | head -1 > imagemagick.version
