#!/bin/sh
# Makes the fixtures of the packed 4:2:2 destinations test: short movies of codecs that draw a Y'CbCr
# format themselves (H.261 and H.263 'yuvu' and 'yuvs', Cinepak and SVQ1), and raw '2vuy' and 'yuvs'
# movies for the transfer codecs, each a few frames of testsrc2.
# Run from anywhere: ./make_packed_yuv_fixtures.sh  (needs Debian's ffmpeg).
# (ffmpeg.version beside it names the version that made them.)
set -eu
cd "$(dirname "$0")"

FF="ffmpeg -v error -y -nostdin"
EXACT="-map_metadata -1 -fflags +bitexact -flags:v +bitexact"
SRC="-f lavfi -i testsrc2=size=176x144:rate=15"

$FF $SRC -frames:v 4 $EXACT -c:v h261 packed_h261_176x144.mov
$FF -f lavfi -i testsrc2=size=128x96:rate=15 -frames:v 4 $EXACT -c:v h263 packed_h263_128x96.mov
$FF -f lavfi -i testsrc2=size=64x48:rate=15 -frames:v 3 $EXACT -c:v cinepak packed_cvid_64x48.mov
$FF -f lavfi -i testsrc2=size=66x34:rate=15 -frames:v 3 $EXACT -c:v svq1 packed_svq1_66x34.mov
$FF -f lavfi -i testsrc2=size=66x34:rate=15 -frames:v 2 $EXACT -c:v rawvideo -pix_fmt uyvy422 -tag:v 2vuy \
    packed_2vuy_66x34.mov
$FF -f lavfi -i testsrc2=size=66x34:rate=15 -frames:v 2 $EXACT -c:v rawvideo -pix_fmt yuyv422 -tag:v yuvs \
    packed_yuvs_66x34.mov
