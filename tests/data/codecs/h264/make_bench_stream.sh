#!/bin/sh
# Writes a benchmark's stream to $1 (not committed; the CAVLC and CABAC benchmarks run this
# when the file is missing): 60 frames of noisy 1080p testsrc2 at 25 frames a second, coded
# by the x264 tool at preset medium and about 8 Mb/s, with CAVLC, or with CABAC when $2 is
# "cabac".
set -eu
out=$1
entropy=--no-cabac
if [ "${2:-}" = cabac ]; then entropy=; fi
ffmpeg -v error -nostdin -f lavfi -i "testsrc2=size=1920x1080:rate=25" -frames:v 60 \
    -vf "noise=alls=12:allf=t+u" -pix_fmt yuv420p -f yuv4mpegpipe - |
    x264 --quiet --demuxer y4m --threads 4 --preset medium $entropy --bitrate 8000 --vbv-maxrate 8000 --vbv-bufsize 4000 -o "$out.tmp" - 2>/dev/null
mv "$out.tmp" "$out"
