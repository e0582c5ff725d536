#!/bin/sh
# Writes the intra benchmark's stream to $1 (not committed; the benchmark runs this when
# the file is missing): 20 frames of noisy 1080p testsrc2, every one an IDR picture, coded
# by the x264 tool with CAVLC, the 8x8 transform and the deblocking filter off, at CRF 23.
set -eu
out=$1
ffmpeg -v error -nostdin -f lavfi -i "testsrc2=size=1920x1080:rate=25" -frames:v 20 \
    -vf "noise=alls=12:allf=t+u" -pix_fmt yuv420p -f yuv4mpegpipe - |
    x264 --quiet --demuxer y4m --threads 4 --keyint 1 --no-deblock --no-cabac --8x8dct --crf 23 -o "$out.tmp" - 2>/dev/null
mv "$out.tmp" "$out"
