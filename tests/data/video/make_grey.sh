#!/bin/sh
# A movie at a width that is not a multiple of 4, for vistrel decode --depth 8|40 --out, with ffmpeg's
# full-range grey of it (one byte a pixel), which an 8-bit grey world holds as 255 less the level:
#   grey66.mov   66 x 34, one frame of testsrc2 by libx264 (4:2:0)
#   grey66.gray  ffmpeg's gray decode of it
# Run from anywhere: sh tests/data/video/make_grey.sh
set -e
cd "$(dirname "$0")"
ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=66x34:rate=10 -frames:v 1 -pix_fmt yuv420p \
    -c:v libx264 -threads 1 -x264-params "bframes=0:keyint=10:scenecut=0" -map_metadata -1 -fflags +bitexact \
    grey66.mov
ffmpeg -hide_banner -loglevel error -y -i grey66.mov -f rawvideo -pix_fmt gray grey66.gray
ffmpeg -version | head -1 > ffmpeg.version
