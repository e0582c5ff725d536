#!/bin/sh
# Writes the Photoshop decompressor's fixtures, each with ImageMagick's own decode of its merged image as
# reference (ffmpeg refuses several of ImageMagick's run-length rows):
#   MODE_rle.psd, MODE_raw.psd  ImageMagick's writer (-compress RLE / None) of testsrc2 cut to 37x21:
#                 rgb, rgba (alpha growing left to right), gray, cmyk and bitmap (1 bit), 8 bits a sample
#   rgb16_rle.psd, rgba16_rle.psd, gray16_rle.psd  the same at 16 bits a sample
#   layers_rle.psd  two layers (rgb, rgba) above the merged image
#   blocks_rgba.dat, blocks_gray.dat  make_blocks.py: image data in per-channel blocks (a compression word
#                 and the channel's rows each), as a layer's channels are stored, from rgba_raw.psd and
#                 gray_raw.psd
#   NAME.ref    ImageMagick's raw decode of NAME.psd's first image: rgba bytes (8 bits) for rgb, rgba,
#               layers; gray bytes for gray and bitmap; cmyk bytes for cmyk; big-endian 16-bit rgb, rgba and
#               gray samples for the 16-bit files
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
convert "$tmp/rgb.png" -depth 16 -compress RLE rgb16_rle.psd
convert "$tmp/rgba.png" -depth 16 -compress RLE rgba16_rle.psd
convert "$tmp/rgb.png" -colorspace gray -depth 16 -compress RLE gray16_rle.psd
convert "$tmp/rgb.png" "$tmp/rgba.png" -compress RLE layers_rle.psd
for n in rle raw; do
    for f in rgb rgba; do convert "${f}_$n.psd[0]" -depth 8 "rgba:${f}_$n.ref"; done
    convert "gray_$n.psd[0]" -depth 8 "gray:gray_$n.ref"
    convert "bitmap_$n.psd[0]" -depth 8 "gray:bitmap_$n.ref"
    convert "cmyk_$n.psd[0]" -depth 8 "cmyk:cmyk_$n.ref"
done
convert "layers_rle.psd[0]" -depth 8 "rgba:layers_rle.ref"
convert "rgb16_rle.psd[0]" -depth 16 -endian MSB "rgb:rgb16_rle.ref"
convert "rgba16_rle.psd[0]" -depth 16 -endian MSB "rgba:rgba16_rle.ref"
convert "gray16_rle.psd[0]" -depth 16 -endian MSB "gray:gray16_rle.ref"
python3 make_blocks.py
convert -version | head -1 > imagemagick.version
