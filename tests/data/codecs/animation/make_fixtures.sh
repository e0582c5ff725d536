#!/bin/sh
# Makes the animation ('rle ') movies of the animation family's tests with ffmpeg's qtrle encoder, from
# ffmpeg's test patterns; then regenerate the references with scripts/regen_refs.sh animation
# (tests/ref/animation/cases.txt).
#   testsrc2_{rgb555be,rgb24,argb,gray}_64x48.mov  12 frames, a key frame every 6 (difference frames between)
#   edge_{1x1,10x7,641x3}_rgb24.mov                 sizes of one pixel, odd sizes and a wide image
#   edge_10x7_rgb555be.mov, edge_12x7_gray.mov
# Run from anywhere: ./make_fixtures.sh (Debian's ffmpeg).
set -eu
cd "$(dirname "$0")"

FF="ffmpeg -v error -y -nostdin"
EXACT="-map_metadata -1 -fflags +bitexact -flags:v +bitexact"

ffmpeg -version | head -1 | sed 's/ Copyright.*//' > ffmpeg.version

for fmt in rgb555be rgb24 argb gray; do
    $FF -f lavfi -i testsrc2=size=64x48:rate=10 -frames:v 12 -g 6 -pix_fmt $fmt -c:v qtrle $EXACT \
        testsrc2_${fmt}_64x48.mov
done
$FF -f lavfi -i testsrc2=size=16x16:rate=10 -vf format=rgb24,crop=1:1:7:7 -frames:v 3 -pix_fmt rgb24 -c:v qtrle $EXACT \
    edge_1x1_rgb24.mov
for fmt in rgb24 rgb555be; do
    $FF -f lavfi -i testsrc2=size=32x24:rate=10 -vf format=rgb24,crop=10:7:9:7 -frames:v 4 -g 2 -pix_fmt $fmt -c:v qtrle $EXACT \
        edge_10x7_${fmt}.mov
done
# (ffmpeg writes grey only for widths that are a multiple of 4.)
$FF -f lavfi -i testsrc2=size=32x24:rate=10 -vf format=rgb24,crop=12:7:9:7 -frames:v 4 -g 2 -pix_fmt gray -c:v qtrle $EXACT \
    edge_12x7_gray.mov
$FF -f lavfi -i testsrc2=size=700x32:rate=10 -vf format=rgb24,crop=641:3:0:9 -frames:v 3 -pix_fmt rgb24 -c:v qtrle $EXACT \
    edge_641x3_rgb24.mov
