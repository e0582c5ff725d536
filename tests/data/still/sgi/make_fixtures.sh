#!/bin/sh
# Writes the SGI decompressor's fixtures, each with ffmpeg's own decode of it as reference:
#   ff_FMT_rle0.sgi, ff_FMT_rle1.sgi  ffmpeg's encoder (testsrc2 cut to 37x21), verbatim and run-length, in
#                                     gray, rgb24 and rgba (alpha growing left to right)
#   im_FMT_rle0.sgi, im_FMT_rle1.sgi  ImageMagick's writer (-compress None / RLE) of the same pictures:
#                                     grey, rgb and rgba
#   im_rgb16.sgi                      ImageMagick, 16 bits a channel (which the codec does not draw)
#   NAME.ref    ffmpeg's decode of NAME.sgi as raw frames: gray for one channel, argb for three and four
# Run from anywhere: sh tests/data/still/sgi/make_fixtures.sh
set -e
cd "$(dirname "$0")"
rgb="testsrc2=size=40x24:rate=1,format=rgb24,crop=37:21:0:0"
rgba="testsrc2=size=40x24:rate=1,format=rgba,crop=37:21:0:0,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='X*7'"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
ffmpeg -hide_banner -loglevel error -y -f lavfi -i "$rgb" -frames:v 1 "$tmp/rgb.png"
ffmpeg -hide_banner -loglevel error -y -f lavfi -i "$rgba" -frames:v 1 "$tmp/rgba.png"
for r in 0 1; do
    ffmpeg -hide_banner -loglevel error -y -i "$tmp/rgb.png" -pix_fmt gray -rle $r "ff_gray_rle$r.sgi"
    ffmpeg -hide_banner -loglevel error -y -i "$tmp/rgb.png" -pix_fmt rgb24 -rle $r "ff_rgb24_rle$r.sgi"
    ffmpeg -hide_banner -loglevel error -y -i "$tmp/rgba.png" -pix_fmt rgba -rle $r "ff_rgba_rle$r.sgi"
done
for c in None:0 RLE:1; do
    m=${c%%:*}
    r=${c##*:}
    convert "$tmp/rgb.png" -colorspace gray -compress $m "im_gray_rle$r.sgi"
    convert "$tmp/rgb.png" -compress $m "im_rgb_rle$r.sgi"
    convert "$tmp/rgba.png" -compress $m "im_rgba_rle$r.sgi"
done
convert "$tmp/rgb.png" -depth 16 im_rgb16.sgi
for f in ff_gray_rle0 ff_gray_rle1 im_gray_rle0 im_gray_rle1; do
    ffmpeg -hide_banner -loglevel error -y -i "$f.sgi" -f rawvideo -pix_fmt gray "$f.ref"
done
for f in ff_rgb24_rle0 ff_rgb24_rle1 ff_rgba_rle0 ff_rgba_rle1 im_rgb_rle0 im_rgb_rle1 im_rgba_rle0 im_rgba_rle1; do
    ffmpeg -hide_banner -loglevel error -y -i "$f.sgi" -f rawvideo -pix_fmt argb "$f.ref"
done
ffmpeg -version | head -1 > ffmpeg.version
convert -version | head -1 > imagemagick.version
