#!/bin/sh
# Writes the Photoshop decompressor's fixtures and references:
#   MODE_rle.psd, MODE_raw.psd  ImageMagick's writer (-compress RLE / None) of testsrc2 cut to 37x21:
#                 rgb, rgba (alpha growing left to right), gray, cmyk and bitmap (1 bit), 8 bits a sample
#   rgb16_*.psd, rgba16_*.psd, gray16_*.psd  the same at 16 bits a sample
#   layers_rle.psd  two layers (rgb, rgba) above the merged image (the rgb picture)
#   blocks_rgba.dat, blocks_gray.dat  make_blocks.py: image data in per-channel blocks (a compression word
#                 and the channel's rows each), as a layer's channels are stored, from rgba_raw.psd and
#                 gray_raw.psd
#   MODE.ref    ffmpeg's decode of MODE_raw.psd: argb for rgb and rgba, gray, monow (1 for black) for
#               bitmap, rgb48be, rgba64be and gray16be for the 16-bit files; ImageMagick's cmyk bytes for
#               cmyk
# Run from anywhere: sh tests/data/still/photoshop/make_fixtures.sh
set -e
cd "$(dirname "$0")"
rgb="testsrc2=size=40x24:rate=1,format=rgb24,crop=37:21:0:0"
rgba="testsrc2=size=40x24:rate=1,format=rgba,crop=37:21:0:0,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='X*7'"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
ffmpeg -hide_banner -loglevel error -y -f lavfi -i "$rgb" -frames:v 1 "$tmp/rgb.png"
ffmpeg -hide_banner -loglevel error -y -f lavfi -i "$rgba" -frames:v 1 "$tmp/rgba.png"
for c in RLE:rle None:raw; do
    m=${c%%:*}
    n=${c##*:}
    convert "$tmp/rgb.png" -compress $m "rgb_$n.psd"
    convert "$tmp/rgba.png" -compress $m "rgba_$n.psd"
    convert "$tmp/rgb.png" -colorspace gray -compress $m "gray_$n.psd"
    convert "$tmp/rgb.png" -colorspace CMYK -compress $m "cmyk_$n.psd"
    convert "$tmp/rgb.png" -monochrome -depth 1 -compress $m "bitmap_$n.psd"
done
for c in RLE:rle None:raw; do
    m=${c%%:*}
    n=${c##*:}
    convert "$tmp/rgb.png" -depth 16 -compress $m "rgb16_$n.psd"
    convert "$tmp/rgba.png" -depth 16 -compress $m "rgba16_$n.psd"
    convert "$tmp/rgb.png" -colorspace gray -depth 16 -compress $m "gray16_$n.psd"
done
convert "$tmp/rgb.png" "$tmp/rgba.png" -compress RLE layers_rle.psd
# References: ffmpeg's decode of each raw document (ffmpeg refuses ImageMagick's run-length rows, and
# ImageMagick's own reading changes the colours of pixels that are not opaque); the run-length document of
# the same picture must decode to the same pixels. CMYK: ImageMagick's decode (ffmpeg gives RGB).
ref() { # name pix_fmt
    ffmpeg -hide_banner -loglevel error -y -i "$1_raw.psd" -f rawvideo -pix_fmt "$2" "$1.ref"
}
ref rgb argb
ref rgba argb
ref gray gray
ref bitmap monow
ref rgb16 rgb48be
ref rgba16 rgba64be
ref gray16 gray16be
convert "cmyk_raw.psd[0]" -depth 8 "cmyk:cmyk.ref"
python3 make_blocks.py
convert -version | head -1 > imagemagick.version
ffmpeg -version | head -1 > ffmpeg.version
