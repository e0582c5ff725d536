#!/bin/sh
# H.263 streams made with ffmpeg (Debian) for the picture layer and decoder tests:
#   testsrc2_qcif_q10.h263   3 QCIF pictures of the moving test pattern at a fixed quantiser of 10,
#                            as a raw H.263 stream (picture start codes, no container)
set -e
cd "$(dirname "$0")"
ffmpeg -v error -y -f lavfi -i "testsrc2=s=176x144:rate=25" -frames:v 3 -c:v h263 -qmin 10 -qmax 10 \
  -bitexact -f h263 testsrc2_qcif_q10.h263
