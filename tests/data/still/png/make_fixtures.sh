#!/bin/sh
# Writes the PNG decompressor's fixtures and ffmpeg's decodes of them:
#   ff_*.png     ffmpeg's encoder (testsrc2 cut to 37x21, an odd width, so sub-byte rows end mid-byte) in
#                rgb24, rgb48be, rgba, rgba64be, gray, gray16be, ya8, ya16be, pal8 and monob
#   im_*.png     ImageMagick: grey and palette images of 1, 2 and 4 bits, and Adam7-interlaced images of
#                1x1, 1x9, 7x7 and 33x17 (8-bit RGB, 16-bit RGBA, 2-bit grey, 4-bit palette)
#   key_*.png    transparency keys (grey 2, 8 and 16 bits, RGB 8 and 16 bits) and gamma chunks
#   gama_*.png   (45455 and 55556), added by make_chunks.py to the files above
#   NAME.md5     ffmpeg's framemd5 lines of NAME.png in argb (every file) and, for the 16-bit and grey ones,
#                in rgba64be, rgb48be, ya16be, gray16be or gray
#   NAME.rgba64  ffmpeg's decode of a 16-bit NAME.png as raw rgba64be (for the 8-bit outputs, which take the
#                high bytes); ff_gray16.gray16 the same in gray16be
#   key_*.argb   ffmpeg's decode of the keyed files as raw argb
# Run from anywhere: sh tests/data/still/png/make_fixtures.sh
set -e
cd "$(dirname "$0")"
CONVERT=${CONVERT:-convert-im6.q16}
src="testsrc2=size=40x24:rate=1,format=rgb24,crop=37:21:0:0"
ff() { # name pix_fmt
    ffmpeg -hide_banner -loglevel error -y -f lavfi -i "$src" -frames:v 1 -pix_fmt "$2" "$1.png"
}
ff ff_rgb24 rgb24
ff ff_rgb48 rgb48be
ff ff_rgba rgba
ff ff_rgba64 rgba64be
ff ff_gray gray
ff ff_gray16 gray16be
ff ff_ya8 ya8
ff ff_ya16 ya16be
ff ff_pal8 pal8
ff ff_monob monob
# ImageMagick writes no gAMA, cHRM or time chunks here, so that ffmpeg's pixels are the truth.
im() { # out options...
    out=$1
    shift
    "$CONVERT" "$@" -strip -define png:exclude-chunks=date,time "$out"
}
im im_gray1.png ff_gray.png -type Grayscale -depth 1
im im_gray2.png ff_gray.png -type Grayscale -depth 2
im im_gray4.png ff_gray.png -type Grayscale -depth 4
im im_pal1.png ff_rgb24.png -colors 2 -define png:bit-depth=1 -define png:color-type=3
im im_pal2.png ff_rgb24.png -colors 4 -define png:bit-depth=2 -define png:color-type=3
im im_pal4.png ff_rgb24.png -colors 16 -define png:bit-depth=4 -define png:color-type=3
im im_i1x1.png ff_rgb24.png -crop 1x1+5+5 +repage -interlace PNG -define png:color-type=2
im im_i1x9.png ff_rgb24.png -crop 1x9+5+5 +repage -interlace PNG -define png:color-type=2
im im_i7x7.png ff_rgb24.png -crop 7x7+3+2 +repage -interlace PNG -define png:color-type=2
im im_i33x17.png ff_rgb24.png -crop 33x17+2+2 +repage -interlace PNG -define png:color-type=2
im im_i33x17_16.png ff_rgba64.png -crop 33x17+2+2 +repage -interlace PNG -depth 16 -define png:color-type=6
im im_i33x17_g2.png im_gray2.png -crop 33x17+2+2 +repage -interlace PNG -type Grayscale -depth 2
im im_i33x17_p4.png im_pal4.png -crop 33x17+2+2 +repage -interlace PNG -define png:bit-depth=4 \
    -define png:color-type=3
python3 make_chunks.py
md5() { # name pix_fmt
    ffmpeg -hide_banner -loglevel error -i "$1.png" -f framemd5 -pix_fmt "$2" - | grep -v '^#' | \
        awk -v f="$2" '{print f, $NF}' >> "$1.md5"
}
for f in *.png; do
    n=${f%.png}
    case $n in bad_*) continue ;; esac
    rm -f "$n.md5"
    md5 "$n" argb
done
for n in ff_rgb48 ff_rgba64 ff_ya16 im_i33x17_16 key_rgb16; do
    md5 "$n" rgba64be
    ffmpeg -hide_banner -loglevel error -y -i "$n.png" -f rawvideo -pix_fmt rgba64be "$n.rgba64"
done
md5 ff_rgb48 rgb48be
md5 ff_ya16 ya16be
md5 key_gray16 ya16be
md5 ff_gray16 gray16be
md5 ff_gray16 gray
for n in ff_gray im_gray1 im_gray2 im_gray4 im_i33x17_g2; do md5 "$n" gray; done
ffmpeg -hide_banner -loglevel error -y -i ff_gray16.png -f rawvideo -pix_fmt gray16be ff_gray16.gray16
# Keyed pixels keep their colour in ffmpeg's decode beside alpha 0: the tests compare the raw pixels.
for n in key_gray2 key_gray8 key_gray16 key_rgb8 key_rgb16 key_pal1; do
    ffmpeg -hide_banner -loglevel error -y -i "$n.png" -f rawvideo -pix_fmt argb "$n.argb"
done
ffmpeg -version | head -1 > ffmpeg.version
"$CONVERT" -version | head -1 > imagemagick.version
