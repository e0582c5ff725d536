#!/bin/sh
# Makes the decompression-sequence fixtures: three frames of ffmpeg's test pattern as an uncompressed
# 'raw ' 32-bit movie, the frames ffmpeg decodes from it (ARGB), converts (big-endian 5-5-5) and scales
# twice by nearest pixel, and the same pattern as raw '2vuy' rows with ffmpeg's luma plane of them.
# The host draws 32-bit pixels into 5-5-5 by the nearest of the 32 levels; ffmpeg's converter drops the
# low bits, so each channel is first moved to its nearest level (lutrgb) and then packed by ffmpeg.
# Run from anywhere: ./make_sequence_fixtures.sh  (needs Debian's ffmpeg).
set -eu
cd "$(dirname "$0")"

FF="ffmpeg -v error -y -nostdin"
EXACT="-map_metadata -1 -fflags +bitexact -flags:v +bitexact"
PLAIN="-sws_flags neighbor -sws_dither none"
SRC="-f lavfi -i testsrc=size=32x24:rate=3:duration=1"

ffmpeg -version | head -1 | sed 's/ Copyright.*//' > ffmpeg.version

$FF $SRC $EXACT -c:v rawvideo -pix_fmt argb seq_raw32.mov
$FF -i seq_raw32.mov -f rawvideo -pix_fmt argb seq_raw32.argb
NEAREST="8*floor((val*31+127)/255)"
$FF -i seq_raw32.mov -vf "lutrgb=r=$NEAREST:g=$NEAREST:b=$NEAREST" $PLAIN -f rawvideo -pix_fmt rgb555be \
    seq_raw32.rgb555be
$FF -i seq_raw32.mov -vf scale=iw*2:ih*2:flags=neighbor -f rawvideo -pix_fmt argb seq_raw32_x2.argb

$FF $SRC $EXACT -f rawvideo -pix_fmt uyvy422 seq_2vuy.uyvy
$FF -f rawvideo -pix_fmt uyvy422 -s 32x24 -i seq_2vuy.uyvy -vf extractplanes=y -f rawvideo -pix_fmt gray seq_2vuy.y8
