#!/bin/sh
# Makes the Sorenson Video ('SVQ1') movies of the Sorenson tests with ffmpeg's svq1 encoder from its
# testsrc2 pattern:
#   testsrc2_64x48.mov   12 frames, a key frame every 6 (key and difference frames)
#   intra_48x32.mov      4 frames, every one a key frame
#   odd_70x50.mov        6 frames, a key frame every 3: a size that is no multiple of 4 or of 16
#   testsrc2_160x120.mov 10 frames, a key frame every 5: the 32-bit comparison's movie
# The golden checksums of their 4:1:0 planes are in tests/ref/sorenson (scripts/regen_refs.sh sorenson).
# No Debian tool writes SVQ3, so there is no SVQ3 movie here.
# Run from anywhere: ./make_fixtures.sh (Debian's ffmpeg).
set -eu
cd "$(dirname "$0")"

FF="ffmpeg -v error -y -nostdin"
EXACT="-map_metadata -1 -fflags +bitexact -flags:v +bitexact"

ffmpeg -version | head -1 | sed 's/ Copyright.*//' > ffmpeg.version

$FF -f lavfi -i testsrc2=size=64x48:rate=10 -frames:v 12 -g 6 -pix_fmt yuv410p -c:v svq1 $EXACT testsrc2_64x48.mov
$FF -f lavfi -i testsrc2=size=48x32:rate=10 -frames:v 4 -g 1 -pix_fmt yuv410p -c:v svq1 $EXACT intra_48x32.mov
$FF -f lavfi -i testsrc2=size=70x50:rate=10 -frames:v 6 -g 3 -pix_fmt yuv410p -c:v svq1 $EXACT odd_70x50.mov
$FF -f lavfi -i testsrc2=size=160x120:rate=10 -frames:v 10 -g 5 -pix_fmt yuv410p -c:v svq1 $EXACT \
    testsrc2_160x120.mov
