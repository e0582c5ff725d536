#!/bin/sh
# Makes the image compression manager's fixtures: two small movies with what ffprobe reports of them, and
# the frames ffmpeg decodes or converts, which the tests compare pixel for pixel.
# Run from anywhere: ./make_fixtures.sh  (needs Debian's ffmpeg/ffprobe).
set -eu
cd "$(dirname "$0")"

FF="ffmpeg -v error -y -nostdin"
EXACT="-map_metadata -1 -fflags +bitexact -flags:v +bitexact"
# Plain pixel shuffles: nearest sample, no dither, so a conversion between RGB layouts only drops bits.
PLAIN="-sws_flags neighbor -sws_dither none"

ffmpeg -version | head -1 | sed 's/ Copyright.*//' > ffmpeg.version

# '2vuy' (packed 4:2:2) with the field, pixel-aspect, clean-aperture, colour and gamma extensions.
$FF -f lavfi -i testsrc=size=32x16:rate=1:duration=2 $EXACT -vf setsar=10/11 -c:v rawvideo -pix_fmt uyvy422 \
    -field_order tt -color_primaries bt709 -color_trc gamma22 -colorspace bt709 \
    -movflags +write_colr+write_gama -f mov 2vuy.mov
ffprobe -v error -show_entries \
    stream=codec_tag_string,width,height,sample_aspect_ratio,color_space,color_transfer,color_primaries,field_order \
    -of json 2vuy.mov > 2vuy.probe.json
# The extension atoms the prober met in the sample description, with their sizes.
ffprobe -v trace 2vuy.mov 2>&1 | grep "parent:'stsd'" | sed "s/^.*type:'\(....\)' parent:'stsd' sz: \([0-9]*\) .*/\1 \2/" \
    > 2vuy.extensions.txt
$FF -i 2vuy.mov -f rawvideo -pix_fmt uyvy422 2vuy.uyvy

# 8-bit indexed 'raw ' with its colour table in the description; its frame as ARGB and as big-endian 5-5-5.
$FF -f lavfi -i testsrc=size=32x16:rate=1:duration=1 $EXACT \
    -filter_complex "split[a][b];[a]palettegen=max_colors=64:reserve_transparent=0[p];[b][p]paletteuse=dither=none" \
    -c:v rawvideo -pix_fmt pal8 -f mov pal8.mov
$FF -i pal8.mov -f rawvideo -pix_fmt argb pal8.argb
$FF -i pal8.mov -vf format=argb $PLAIN -f rawvideo -pix_fmt rgb555be pal8.rgb555be

# A 40 x 8 frame with an alpha ramp as B, G, R, A bytes, and the same frame as A, R, G, B and as B, G, R.
$FF -f lavfi -i "testsrc2=size=40x8:rate=1,format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='X*6'" \
    -frames:v 1 -f rawvideo -pix_fmt bgra frame.bgra
$FF -f rawvideo -pix_fmt bgra -s 40x8 -i frame.bgra $PLAIN -f rawvideo -pix_fmt argb frame.argb
$FF -f rawvideo -pix_fmt bgra -s 40x8 -i frame.bgra $PLAIN -f rawvideo -pix_fmt bgr24 frame.bgr24
