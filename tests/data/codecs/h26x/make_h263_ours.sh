#!/bin/sh
# An H.263 stream written by our compressor (vistrel encode --codec h263, offline, so with
# unrestricted vectors), raw (picture start codes, no container), for the decoder's tests:
#   ours_pan_qcif_umv.h263    10 QCIF pictures of a crop panning 11 samples a picture over testsrc2
#                             at quality 512: vectors up to and past +-16 half samples, into the margins
#   ours_pan_qcif_umv.mvs.txt the vectors libavcodec exports for it (h263_mvdump.c; needs libavcodec-dev,
#                             libavutil-dev, pkg-config, cc)
# VISTREL names the tool (the Release tree's by default).
set -e
cd "$(dirname "$0")"
tool=${VISTREL:-$(pwd)/../../../../build/release/tools/vistrel}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
ffmpeg -v error -y -f lavfi -i "testsrc2=s=352x288:rate=25,crop=176:144:'n*11':'n*3'" -frames:v 10 \
  -c:v rawvideo -pix_fmt argb "$tmp/source.mov"
"$tool" encode "$tmp/source.mov" "$tmp/ours.mov" --codec h263 --quality 512 --temporal-quality 512
ffmpeg -v error -y -i "$tmp/ours.mov" -c:v copy -f h263 ours_pan_qcif_umv.h263
cc -O1 -o "$tmp/h263_mvdump" h263_mvdump.c $(pkg-config --cflags --libs libavcodec libavutil)
"$tmp/h263_mvdump" ours_pan_qcif_umv.h263 > ours_pan_qcif_umv.mvs.txt
