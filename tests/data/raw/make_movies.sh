#!/bin/sh
# Makes the small uncompressed movies the raw codec's tests decode and compare with ffmpeg: three frames
# of ffmpeg's test pattern each, at odd sizes, in every layout ffmpeg's movie writer stores
# uncompressed: 'raw ' at 24 bits (rows padded to an even byte count), 32, 16 (5-5-5), 8 bits with a
# colour table in the sample description and 8-bit grey (depth 40), and the four-char formats '24BG',
# 'BGRA', 'RGBA' and 'ABGR'. ffmpeg writes no 1-, 2- or 4-bit movies (it refuses monow and monob); those
# depths are made by the raw compressor and read back by ffmpeg in the compression tests. Then, for each, ffmpeg's framemd5 of the frames as 32-bit ARGB
# (what the tests compare against). Run from anywhere: ./make_movies.sh (needs Debian's ffmpeg).
set -eu
cd "$(dirname "$0")"

FF="ffmpeg -v error -y -nostdin"
EXACT="-map_metadata -1 -fflags +bitexact -flags:v +bitexact"
src() { echo "-f lavfi -i testsrc=size=$1:rate=5:duration=0.6"; }

ffmpeg -version | head -1 | sed 's/ Copyright.*//' > ffmpeg.version

make() { # name size pix_fmt
    $FF $(src "$2") $EXACT -c:v rawvideo -pix_fmt "$3" "$1.mov"
    ffmpeg -v error -nostdin -i "$1.mov" -map 0:v:0 -fps_mode passthrough \
        -sws_flags +accurate_rnd+bitexact -pix_fmt argb -f framemd5 - |
        awk -F', *' '!/^#/ { print n++ " " $6 }' > "$1.argb.md5"
}

make rgb24_33x9 33x9 rgb24
make argb_31x7 31x7 argb
make rgb555_29x9 29x9 rgb555be
make pal8_27x11 27x11 pal8
make gray_35x9 35x9 gray
make bgr24_33x9 33x9 bgr24
make bgra_31x7 31x7 bgra
make rgba_31x7 31x7 rgba
make abgr_31x7 31x7 abgr
