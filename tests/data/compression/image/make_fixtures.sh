#!/bin/sh
# Writes the picture-scan fixtures: picture files (a 512-byte header, then the picture) made by
# ImageMagick from ffmpeg's testsrc2 at 64x48, with what ImageMagick reads back from each:
#   pal8.pict    256 colours: an 8-bit packed pixel image with its own colour table
#   mono.pict    black and white: ImageMagick writes it as a two-colour 8-bit pixel image
#   rgb32.pict   a 32-bit image (direct pixels, pack type 4)
#   grey32.pict  the grey form: ImageMagick writes grey pictures with 32-bit direct pixels
#   NAME.identify  identify's width, height, type and colour count of NAME.pict
#   NAME.colors    the colours ImageMagick decodes from NAME.pict, one "R G B" line each (0-255)
# Run from anywhere: sh tests/data/compression/image/make_fixtures.sh
set -e
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=64x48:rate=1 -frames:v 1 "$tmp/src.png"
convert "$tmp/src.png" -alpha off -colors 256 -type Palette pal8.pict
convert "$tmp/src.png" -alpha off -monochrome mono.pict
convert "$tmp/src.png" -alpha off rgb32.pict
convert "$tmp/src.png" -alpha off -colorspace Gray -type Grayscale grey32.pict
for n in pal8 mono rgb32 grey32; do
    identify -format "%w %h %[type] %k\n" "$n.pict" > "$n.identify"
    convert "$n.pict" -alpha off -depth 8 -unique-colors txt:- |
        sed -n 's/^[0-9]*,[0-9]*: (\([0-9]*\),\([0-9]*\),\([0-9]*\)).*/\1 \2 \3/p' > "$n.colors"
done
convert -version | head -1 > imagemagick.version
