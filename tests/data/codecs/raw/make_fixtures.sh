#!/bin/sh
# Makes the tiny uncompressed movies of the raw family's golden-frame cases
# (tests/ref/raw/cases.txt): five frames of ffmpeg's test pattern each, in '2vuy' and in
# 'raw ' at 16, 24 and 32 bits per pixel. Odd widths: ffmpeg pads each 24-bit row of
# 33 pixels (99 bytes) to 100 bytes, which the reader must take off again.
# Run from anywhere: ./make_fixtures.sh (needs Debian's ffmpeg); then regenerate the
# references with scripts/regen_refs.sh raw.
set -eu
cd "$(dirname "$0")"

FF="ffmpeg -v error -y -nostdin"
EXACT="-map_metadata -1 -fflags +bitexact -flags:v +bitexact"
src() { echo "-f lavfi -i testsrc=size=$1:rate=5:duration=1"; }

ffmpeg -version | head -1 | sed 's/ Copyright.*//' > ffmpeg.version

$FF $(src 34x9) $EXACT -c:v rawvideo -pix_fmt uyvy422 -tag:v 2vuy 2vuy_34x9.mov
$FF $(src 33x17) $EXACT -c:v rawvideo -pix_fmt rgb24 raw24_33x17.mov
$FF $(src 33x9) $EXACT -c:v rawvideo -pix_fmt rgb555be raw16_33x9.mov
$FF $(src 33x9) $EXACT -c:v rawvideo -pix_fmt argb raw32_33x9.mov
